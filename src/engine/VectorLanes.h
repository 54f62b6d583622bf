#pragma once

#include <cstring>

// Vectors of doubles (and eight floats) for the engine's block forms, written with the compiler's vector extensions where
// there are any (GCC and Clang on x86). Each lane does exactly the IEEE operation the scalar code does; the
// compiler maps the vectors onto the widest registers of the function they are inlined into. Elsewhere the
// block forms use their scalar loops.

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define ZARN_VECTOR_LANES 1
#endif

// Block processing's per-sample pieces are inlined into each variant of its engine loop, which compiles them
// for its own instruction set.
#if defined(__GNUC__)
#define ZARN_ALWAYS_INLINE inline __attribute__ ((always_inline))
#elif defined(_MSC_VER)
#define ZARN_ALWAYS_INLINE __forceinline
#else
#define ZARN_ALWAYS_INLINE inline
#endif


// GCC notes that AVX-sized vectors passed by value would change the calling convention; the helpers are
// always inlined, so none ever is. (The note is emitted late, at the end of each file that uses them, so it is
// switched off for the rest of the file.)
#if defined(__GNUC__) && ! defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace vector_lanes
{
#ifdef ZARN_VECTOR_LANES
// Two doubles for the baseline (SSE2), four for the AVX2 variant: each variant uses its own registers' width,
// since a wider vector's comparisons would be split into scalar branches.
typedef double Double2 __attribute__ ((vector_size (16)));
typedef double Double4 __attribute__ ((vector_size (32)));
using BaselineLanes = Double2;
using WideLanes = Double4;

template <typename V>
constexpr int laneCount = (int) (sizeof (V) / sizeof (double));

template <typename V>
ZARN_ALWAYS_INLINE V load (const double* p) noexcept
{
    V v;
    std::memcpy (&v, p, sizeof v);
    return v;
}

template <typename V>
ZARN_ALWAYS_INLINE void store (double* p, V v) noexcept
{
    std::memcpy (p, &v, sizeof v);
}

template <typename V>
ZARN_ALWAYS_INLINE V splat (double x) noexcept
{
    V v;
    for (int j = 0; j < laneCount<V>; ++j)
        v[j] = x;
    return v;
}

// mask ? a : b lane by lane, as bit operations.
template <typename V, typename M>
ZARN_ALWAYS_INLINE V select (M mask, V a, V b) noexcept
{
    return (V) ((mask & (M) a) | (~mask & (M) b));
}

// The x86 maximum and minimum, lane by lane: a where a > b (a < b), else b; so b where either is NaN, and b for
// zeros of either sign. Each is the select of its comparison in one instruction, with the same result. (The
// wide form is only ever inlined into a function compiled for AVX.)
template <typename V>
ZARN_ALWAYS_INLINE V greaterOr (V a, V b) noexcept
{
#if defined(__clang__)
    // Clang checks a builtin against the instruction set of this function, not of the one it is inlined
    // into; the select gives the same lanes.
    return select (a > b, a, b);
#else
    if constexpr (sizeof (V) > 16)
        return __builtin_ia32_maxpd256 (a, b);
    else
        return __builtin_ia32_maxpd (a, b);
#endif
}

template <typename V>
ZARN_ALWAYS_INLINE V lessOr (V a, V b) noexcept
{
#if defined(__clang__)
    // Clang checks a builtin against the instruction set of this function, not of the one it is inlined
    // into; the select gives the same lanes.
    return select (a < b, a, b);
#else
    if constexpr (sizeof (V) > 16)
        return __builtin_ia32_minpd256 (a, b);
    else
        return __builtin_ia32_minpd (a, b);
#endif
}

template <typename V>
ZARN_ALWAYS_INLINE V absolute (V x) noexcept
{
    using M = decltype (x < x);
    M noSign;
    for (int j = 0; j < laneCount<V>; ++j)
        noSign[j] = 0x7fffffffffffffffLL;
    return (V) ((M) x & noSign);
}

/** Called before an out-of-line call (the C library's maths, the framework, the baseline's own functions)
    from a loop compiled for V: a wide variant clears the upper halves of its registers first. Legacy-SSE code
    that runs while they are dirty costs Intel cores a state transition on the way in and out (AMD cores
    charge nothing, and vzeroupper is cheap on both); the compiler's own insertion misses paths of a loop
    this large. Every xmm register counts as clobbered, so no value lives across it in a register. */
template <typename V>
ZARN_ALWAYS_INLINE void leaveWideState() noexcept
{
    if constexpr (sizeof (V) > 16)
    {
#if defined(__x86_64__)
        asm volatile ("vzeroupper" ::: "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8",
                      "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
#else
        asm volatile ("vzeroupper" ::: "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7");
#endif
    }
}

// Eight floats, for the down-sampling filter (adds and multiplies only, which split cleanly into halves).
typedef float Float8 __attribute__ ((vector_size (32)));

ZARN_ALWAYS_INLINE Float8 load8 (const float* p) noexcept
{
    Float8 v;
    std::memcpy (&v, p, sizeof v);
    return v;
}

ZARN_ALWAYS_INLINE Float8 splat8 (float x) noexcept
{
    return Float8 { x, x, x, x, x, x, x, x };
}
#else
struct ScalarLanes
{
};
using BaselineLanes = ScalarLanes;

template <typename V>
inline void leaveWideState() noexcept
{
}
#endif
} // namespace vector_lanes
