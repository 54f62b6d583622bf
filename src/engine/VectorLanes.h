#pragma once

#include <cstring>

// Vectors of four doubles (and eight floats) for the engine's block forms, written with the compiler's vector extensions where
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


namespace vector_lanes
{
#ifdef ZARN_VECTOR_LANES
// Four doubles; the compiler maps them onto the widest vectors of the function they are inlined into (two
// SSE2 registers in the baseline, one AVX register in the AVX2 variant of block processing).
typedef double Double4 __attribute__ ((vector_size (32)));
typedef long long Mask4 __attribute__ ((vector_size (32)));

ZARN_ALWAYS_INLINE Double4 load4 (const double* p) noexcept
{
    Double4 v;
    std::memcpy (&v, p, sizeof v);
    return v;
}

ZARN_ALWAYS_INLINE void store4 (double* p, Double4 v) noexcept
{
    std::memcpy (p, &v, sizeof v);
}

ZARN_ALWAYS_INLINE Double4 splat (double x) noexcept
{
    return Double4 { x, x, x, x };
}

// mask ? a : b lane by lane (a blend, where the instruction set has one).
ZARN_ALWAYS_INLINE Double4 select (Mask4 mask, Double4 a, Double4 b) noexcept
{
    return mask ? a : b;
}

// Eight floats, for the down-sampling filter.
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

ZARN_ALWAYS_INLINE Double4 absolute (Double4 x) noexcept
{
    const Mask4 noSign = { 0x7fffffffffffffffLL, 0x7fffffffffffffffLL, 0x7fffffffffffffffLL, 0x7fffffffffffffffLL };
    return (Double4) ((Mask4) x & noSign);
}
#endif
} // namespace vector_lanes

