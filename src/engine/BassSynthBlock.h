#pragma once

#include <cstring>

#include "engine/BassSynth.h"
#include "engine/VectorLanes.h"

// The bass synthesiser in block form: the same arithmetic as BassSynth::renderSample, in the same order for
// every partial, arranged so that the work spreads over vector lanes.
// - The partial smoothers' values live in one array per bank between beginBlock and endBlock, so that
//   neighbouring partials load and store as whole vectors.
// - Each lane does the IEEE operations of one partial in the scalar form's order; nothing is re-associated.
// - The output sum over the 32 partials keeps its order but is taken for eight engine samples at once, one
//   sample per lane (BassSumBatch), which takes the long chain of dependent additions off each sample.
// Samples the block form does not cover (a note's first sample after a reset, and the reset itself) go
// through renderSample on the smoothers themselves.

/** Eight engine samples' bass products, summed over the partials in index order one sample per lane. */
struct BassSumBatch
{
    static constexpr int lanes = 8;
    double products[lanes][BassSynth::numPartials] {}; // [sample][partial]
    bool direct[lanes] {};                               // the lane's sample came whole from renderSample
    float directSample[lanes] {};

    /** The samples (float) of the batch's lanes; the caller clears `direct` when it starts a batch. V is the
        vector of the caller's variant. */
    template <typename V = vector_lanes::BaselineLanes>
    ZARN_ALWAYS_INLINE void sum (float out[lanes]) const noexcept
    {
        bool allDirect = true;
        for (int j = 0; j < lanes; ++j)
            allDirect = allDirect && direct[j];
        if (! allDirect)
        {
            // Eight independent chains of additions, one per sample, each in partial order.
            double s[lanes];
#ifdef ZARN_VECTOR_LANES
            // A vector of the samples' sums takes each partial's products from the samples' rows: two partials
            // at a time, as pairs loaded whole and interleaved, instead of one element at a time.
            using namespace vector_lanes;
            typedef double Pair __attribute__ ((vector_size (16)));
            constexpr int width = laneCount<V>;
            const auto pair = [this] (int j, int k) noexcept
            {
                Pair v;
                std::memcpy (&v, &products[j][k], sizeof v);
                return v;
            };
            for (int first = 0; first < lanes; first += width)
            {
                V acc = splat<V> (0.0);
                for (int k = 0; k < BassSynth::numPartials; k += 2)
                {
                    if constexpr (width == 4)
                    {
                        // Rows first and first + 2 side by side, rows first + 1 and first + 3 side by side.
                        const V a = __builtin_shufflevector (pair (first, k), pair (first + 2, k), 0, 1, 2, 3);
                        const V b = __builtin_shufflevector (pair (first + 1, k), pair (first + 3, k), 0, 1, 2, 3);
                        acc += __builtin_shufflevector (a, b, 0, 4, 2, 6);
                        acc += __builtin_shufflevector (a, b, 1, 5, 3, 7);
                    }
                    else
                    {
                        const V a = pair (first, k);
                        const V b = pair (first + 1, k);
                        acc += __builtin_shufflevector (a, b, 0, 2);
                        acc += __builtin_shufflevector (a, b, 1, 3);
                    }
                }
                for (int j = 0; j < width; ++j)
                    s[first + j] = acc[j];
            }
#else
            for (int j = 0; j < lanes; ++j)
                s[j] = 0.0;
            for (int k = 0; k < BassSynth::numPartials; ++k)
                for (int j = 0; j < lanes; ++j)
                    s[j] += products[j][k];
#endif
            for (int j = 0; j < lanes; ++j)
                out[j] = (float) s[j];
        }
        for (int j = 0; j < lanes; ++j)
            if (direct[j])
                out[j] = directSample[j];
    }
};

inline void BassSynth::beginBlock() noexcept
{
    for (int k = 0; k < numTablePartials; ++k)
    {
        ampValue[k] = ampSm[k].value;
        targetValue[k] = targetSm[k].value;
        barkValue[k] = barkSm[k].value;
    }
    for (int k = 0; k < numPartials; ++k)
        incValue[k] = incSm[k].value;
}

inline void BassSynth::endBlock() noexcept
{
    for (int k = 0; k < numTablePartials; ++k)
    {
        ampSm[k].value = ampValue[k];
        targetSm[k].value = targetValue[k];
        barkSm[k].value = barkValue[k];
    }
    for (int k = 0; k < numPartials; ++k)
        incSm[k].value = incValue[k];
}

// The partial sines of the current phases, into one lane of the batch. They depend on the phases alone, so
// the loop computes them before the kick masking, whose inputs come at the end of a long chain of dependent
// operations (the kick reader's position, its cycle rate, the Bark rate's division): the sines' arithmetic
// fills the time the masking waits.
template <typename V>
ZARN_ALWAYS_INLINE void BassSynth::blockSines (BassSumBatch& batch, int lane) const noexcept
{
    double* const out = batch.products[lane];
#ifdef ZARN_VECTOR_LANES
    using namespace vector_lanes;
    const V half = splat<V> (0.5);
    const V one = splat<V> (1.0);
    // -x directly: a product's rounding is the same for either sign, so -(2 pi y) is (-2 pi) y exactly, and
    // (-x)(-x) is x x.
    const V minusTwoPi = splat<V> (-2.0 * 3.141592653589793);
    for (int k = 0; k < numPartials; k += laneCount<V>)
    {
        const V p = load<V> (phase + k);
        const V minusX = minusTwoPi * select (p < half, p, p - one);
        const V x2 = minusX * minusX;
        const V num = ((splat<V> (479249.0) * x2 - splat<V> (52785432.0)) * x2 + splat<V> (1640635920.0)) * x2
                      - splat<V> (11511339840.0);
        const V den = ((splat<V> (18361.0) * x2 + splat<V> (3177720.0)) * x2 + splat<V> (277920720.0)) * x2
                      + splat<V> (11511339840.0);
        store (out + k, minusX * num / den);
    }
#else
    for (int k = 0; k < numPartials; ++k)
        out[k] = partialSine (phase[k]);
#endif
}

// The sines of blockSines times the partials' amplitudes, in place: the products of the lane.
template <typename V>
ZARN_ALWAYS_INLINE void BassSynth::blockScale (BassSumBatch& batch, int lane) const noexcept
{
    double* const out = batch.products[lane];
#ifdef ZARN_VECTOR_LANES
    using namespace vector_lanes;
    // Partials 17 to 32 take partial 15's and 16's amplitudes in turn, each times 0.57^m.
    V tailPair;
    for (int j = 0; j < laneCount<V>; ++j)
        tailPair[j] = ampValue[14 + j % 2];
    for (int k = 0; k < numPartials; k += laneCount<V>)
    {
        const V a = k < numTablePartials ? load<V> (ampValue + k)
                                         : tailPair * load<V> (tailDecayPairs + k - numTablePartials);
        store (out + k, a * load<V> (out + k));
    }
#else
    for (int k = 0; k < numPartials; ++k)
    {
        const double a = k < numTablePartials ? ampValue[k] : ampValue[14 + k % 2] * tailDecayPairs[k - numTablePartials];
        out[k] = a * out[k];
    }
#endif
}

// Kick masking of the 16 table partials on the working values (the partial smoothers are primed).
template <typename V>
ZARN_ALWAYS_INLINE void BassSynth::blockMask (double g, double barkOfKick, double o, double gain) noexcept
{
#ifdef ZARN_VECTOR_LANES
    using namespace vector_lanes;
    const V zero = splat<V> (0.0);
    const V one = splat<V> (1.0);
    const V kickBark = splat<V> (barkOfKick);
    const V level = splat<V> (o);
    const V vGain = splat<V> (gain);
    const bool noKickRate = g == 0.0;
    // A finite kick Bark rate gives the partials at 0 Hz their weight 1 through their infinite mask Bark rate.
    const bool finiteKickBark = std::fabs (barkOfKick) <= 1.7976931348623157e308;
    for (int k = 0; k < numTablePartials; k += laneCount<V>)
    {
        // std::clamp (v, 0, 1): v < 0 gives 0, 1 < v gives 1, else v itself (NaN and -0 included): 1 where
        // 1 < v, else v, then 0 where 0 > that.
        const V v = (absolute (load<V> (maskBarkOfPartial + k) - kickBark) - splat<V> (0.9)) * splat<V> (barkWeightSlope);
        V weight = greaterOr (zero, lessOr (one, v));
        if (! finiteKickBark)
            weight = select (load<V> (freq + k) == zero, one, weight);
        weight = noKickRate ? one : weight;

        const V keepK = load<V> (keep + k);
        const V c = load<V> (coefficient + k);
        const V b = keepK * load<V> (barkValue + k) + c * weight;
        store (barkValue + k, b);
        // std::max (0.0, x): x when 0 < x, else 0.
        const V mixed = (one - b) * (one - level) + b;
        const V factor = greaterOr (mixed, zero);
        store (ampValue + k, keepK * load<V> (ampValue + k) + c * (factor * load<V> (amp + k) * vGain));
        store (targetValue + k, keepK * load<V> (targetValue + k) + c * (factor * load<V> (target + k)));
    }
#else
    for (int k = 0; k < numTablePartials; ++k)
    {
        const double f = freq[k];
        double weight = 1.0;
        if (! (f == 0.0 || g == 0.0))
            weight = std::clamp ((std::fabs (barkOfPartial[k] - barkOfKick) - 0.9) * barkWeightSlope, 0.0, 1.0);
        const double b = keep[k] * barkValue[k] + coefficient[k] * weight;
        barkValue[k] = b;
        const double factor = kickMaskFactor (b, o);
        ampValue[k] = keep[k] * ampValue[k] + coefficient[k] * (factor * amp[k] * gain);
        targetValue[k] = keep[k] * targetValue[k] + coefficient[k] * (factor * target[k]);
    }
#endif
}

// Every partial's increment smoothed toward its target and added to its phase, which is wrapped as
// wrapPhases would wrap it; the smoothers are primed and `keep` and `coefficient` hold their coefficients.
// Returns the sync partial's phase before the wrap (the same operations on the same values as its lane).
template <typename V>
ZARN_ALWAYS_INLINE double BassSynth::blockAdvance() noexcept
{
    const auto sp = (std::size_t) syncPartial;
    const double syncPhase = phase[sp] + (keep[sp] * incValue[sp] + coefficient[sp] * incTarget[sp]);
#ifdef ZARN_VECTOR_LANES
    using namespace vector_lanes;
    for (int k = 0; k < numPartials; k += laneCount<V>)
    {
        const V inc = load<V> (keep + k) * load<V> (incValue + k) + load<V> (coefficient + k) * load<V> (incTarget + k);
        store (incValue + k, inc);
        const V p = load<V> (phase + k) + inc;
        V whole;
        for (int j = 0; j < laneCount<V>; ++j)
            whole[j] = (double) (int) p[j];
        store (phase + k, p - whole);
    }
#else
    for (int k = 0; k < numPartials; ++k)
    {
        incValue[k] = keep[k] * incValue[k] + coefficient[k] * incTarget[k];
        phase[k] += incValue[k];
    }
    wrapPhases (phase);
#endif
    return syncPhase;
}

// The tail of a note: amplitudes smoothed toward 0 and phases advanced with the smoothers' own coefficients,
// which the note left behind (they may differ from `keep` and `coefficient`).
template <typename V>
ZARN_ALWAYS_INLINE void BassSynth::blockDecay (BassSumBatch& batch, int lane) noexcept
{
    for (int k = 0; k < numTablePartials; ++k)
        ampValue[k] = ampSm[k].primed != 0 ? (1.0 - ampSm[k].coefficient) * ampValue[k] + ampSm[k].coefficient * 0.0
                                           : 0.0;
    for (int k = 0; k < numTablePartials; ++k)
        ampSm[k].primed = 1;
    blockSines<V> (batch, lane);
    blockScale<V> (batch, lane);
    for (int k = 0; k < numPartials; ++k)
    {
        auto& s = incSm[k];
        incValue[k] = s.primed != 0 ? (1.0 - s.coefficient) * incValue[k] + s.coefficient * incTarget[k] : incTarget[k];
        s.primed = 1;
        phase[k] += incValue[k];
    }
    wrapPhases (phase);
}

template <typename V>
ZARN_ALWAYS_INLINE BassSynthOutput BassSynth::renderSampleInto (const VoiceOutput& in, double frequency,
                                                                BassSumBatch& batch, int lane) noexcept
{
    const float detuneParam = params[ParamIndex::detune].value;
    BassSynthOutput out;
    out.detuneView = std::sqrt (std::fabs (detuneParam));

    if (frequency <= 0.0)
    {
        bool audible = false;
        for (int k = 0; k < numTablePartials; ++k)
            audible = audible || ampValue[k] > 1e-5;
        if (audible)
        {
            blockDecay<V> (batch, lane);
            return out;
        }
        if (active != 0)
        {
            vector_lanes::leaveWideState<V>();
            return renderSampleThroughSmoothers (in, frequency, batch, lane);
        }
        batch.direct[lane] = true; // nothing sounds: the sample is 0
        batch.directSample[lane] = 0.0f;
        return out;
    }
    if (! partialsPrimed)
    {
        vector_lanes::leaveWideState<V>();
        return renderSampleThroughSmoothers (in, frequency, batch, lane);
    }

    blockSines<V> (batch, lane);
    const SampleStart st = startSample<V> (in, frequency);
    if (st.update)
    {
        vector_lanes::leaveWideState<V>();
        updateAmplitudes (st.gain, st.fv);
    }

    if (! sameBits (st.g, cachedKickRate))
    {
        cachedKickRate = st.g;
        cachedKickBark = barkRate (st.g);
    }
    const double barkOfKick = cachedKickBark;
    blockMask<V> (st.g, barkOfKick, st.o, st.gain);

    blockScale<V> (batch, lane);

    if (st.update)
        setIncrementTargets (st, barkOfKick, [this] (int k) { return targetValue[k]; },
                             [this] (int k) { return ampValue[k]; });

    const double syncPhase = blockAdvance<V>();
    finishSampleCounting (st, syncPhase);

    active = 1;
    out.lfoView = st.lfo == 0.0 ? 0.0f : (float) std::sqrt (std::fabs (st.lfo) * 0.5);
    return out;
}

// renderSample itself, on the smoothers: the working values go back before and come again after.
inline BassSynthOutput BassSynth::renderSampleThroughSmoothers (const VoiceOutput& in, double frequency,
                                                                BassSumBatch& batch, int lane) noexcept
{
    endBlock();
    VoiceOutput tuned = in;
    tuned.frequency = frequency;
    const BassSynthOutput out = renderSample (tuned);
    beginBlock();
    batch.direct[lane] = true;
    batch.directSample[lane] = out.sample;
    return { 0.0f, out.lfoView, out.detuneView };
}
