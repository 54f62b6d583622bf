#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include "engine/HarmonicTable.h"
#include "engine/KickPlayer.h"
#include "engine/ParamSmoother.h"
#include "engine/VectorLanes.h"
#include "engine/VoiceOutput.h"
#include "shared/ParameterTables.h"

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define ZARN_BASS_SSE2 1
#endif

/** One-pole low-pass in double precision; the first step after construction or a reset takes its input as is. */
struct OnePoleSmoother
{
    uint8_t primed = 0;
    double coefficient = 1.0;
    double value = 0.0;

    /** value = (1 - coefficient) x value + coefficient x x once primed; returns the new value. */
    double step (double x) noexcept
    {
        if (primed != 0)
            value = (1.0 - coefficient) * value + coefficient * x;
        else
            value = x;
        primed = 1;
        return value;
    }
};

/** One engine sample of the bass: the sample before the volume and two values for the scope. */
struct BassSynthOutput
{
    float sample = 0.0f;
    float lfoView = 0.0f;
    float detuneView = 0.0f;
};

/** Critical-band rate (Bark) of a frequency in Hz. */
inline double barkRate (double x) noexcept
{
    return 26.81 * x / (1960.0 + x) - 0.53;
}

// 10/3 rounded up in the last place, the slope of the weight between 0.9 and 1.2 Bark.
constexpr double barkWeightSlope = 3.333333333333334;

/** 0 within 0.9 Bark of the kick's cycle rate g, 1 from 1.2 Bark on, and 1 when either frequency is 0. */
inline double barkDistanceWeight (double f, double g) noexcept
{
    if (f == 0.0 || g == 0.0)
        return 1.0;
    return std::clamp ((std::fabs (barkRate (f) - barkRate (g)) - 0.9) * barkWeightSlope, 0.0, 1.0);
}

/** Gain of a partial with Bark weight b while the kick sounds at level o. */
inline double kickMaskFactor (double b, double o) noexcept
{
    return std::max (0.0, (1.0 - b) * (1.0 - o) + b);
}

/** Frequency ratio of an interval in semitones, rounded to float. */
inline double semitoneRatio (double semitones) noexcept
{
    return (double) (float) std::pow (2.0, semitones / 12.0);
}

/** Loudness weighting of a partial's table strength: rises away from 700 Hz, 0 from 20 kHz on. */
inline double partialLoudnessWeight (double f) noexcept
{
    if (! (f < 20000.0))
        return 0.0;
    const double d = f / 700.0 - 700.0 / f;
    return std::sqrt (1.0 + 0.07 * (d * d));
}

/** Rational approximation of sin (2 pi p) for a phase p in (-1, 1). */
inline double partialSine (double p) noexcept
{
    const double x = 2.0 * 3.141592653589793 * (p < 0.5 ? p : p - 1.0);
    const double x2 = x * x;
    const double num = ((479249.0 * x2 - 52785432.0) * x2 + 1640635920.0) * x2 - 11511339840.0;
    const double den = ((18361.0 * x2 + 3177720.0) * x2 + 277920720.0) * x2 + 11511339840.0;
    return -x * num / den;
}

/** True when two values are the same bit pattern (unlike ==, tells -0 from +0 and matches NaN to itself). */
template <typename T>
inline bool sameBits (T a, T b) noexcept
{
    return std::memcmp (&a, &b, sizeof (T)) == 0;
}

/** A count from a non-negative double, truncated; NaN and negatives give 0, values past 2^64 saturate. */
inline uint64_t truncateToCount (double x) noexcept
{
    if (! (x >= 0.0))
        return 0;
    if (x >= 18446744073709551616.0)
        return UINT64_MAX;
    return (uint64_t) x;
}

struct BassSumBatch;

/** The additive bass: 32 sine partials whose first 16 follow the harmonic table, masked around the kick and
    pulled toward its phase. */
struct BassSynth
{
    static constexpr int numPartials = 32;
    static constexpr int numTablePartials = 16;

    BassSynth (const ParamSmoother* params, const double* rate, KickPlayer* kickPlayer);

    const ParamSmoother* params = nullptr;
    double phase[numPartials] {};
    double amp[numTablePartials] {};
    double incTarget[numPartials] {};
    double target[numTablePartials] {};
    double lookup[numTablePartials] {};
    double lfoPhase = 0.0;
    OnePoleSmoother ampSm[numTablePartials];
    OnePoleSmoother incSm[numPartials];
    OnePoleSmoother targetSm[numTablePartials];
    OnePoleSmoother freqSm;
    OnePoleSmoother velSm;
    OnePoleSmoother kickLevelSm;
    OnePoleSmoother barkSm[numTablePartials];
    const double* rate = nullptr;
    KickPlayer* kickPlayer = nullptr;
    uint8_t active = 0;
    std::unique_ptr<HarmonicTable> table;
    uint64_t syncPartial = 0;
    uint64_t updatePeriod = 1;
    uint64_t cycleCounter = 256;

    // Values that renderSample reuses while their inputs stay the same. Each is recomputed from exactly the
    // inputs that determine it, so the results equal a full recomputation bit for bit.
    uint64_t cachedSpan = 0;             // b the per-partial coefficients were set for; 0 = none
    double keep[numPartials] {};         // 1 - coefficient of each partial's smoothers
    double coefficient[numPartials] {};  // coefficient of each partial's smoothers
    uint32_t cachedDetuneBits = 0;
    bool detuneValid = false;
    double ratioUp = 1.0;
    double ratioDown = 1.0;
    double cachedFv = -1.0;
    double cachedFUp = -1.0;
    double cachedFDn = -1.0;
    double freq[numPartials] {};         // partial frequencies for the cached fv, fUp and fDn
    double barkOfPartial[numTablePartials] {};
    // The same, but +infinity for a partial at 0 Hz: its distance from any finite kick Bark rate is then
    // infinite, which the masking's clamp takes to the weight 1 such a partial gets anyway.
    double maskBarkOfPartial[numTablePartials] { HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL,
                                                 HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL,
                                                 HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL };
    double tailDecay[8] {};              // 0.57^m for the derived partials 17..32
    double tailDecayPairs[16] {};        // the same, each twice: the factor of partial 17 + i is entry i
    bool partialsPrimed = false;         // every ampSm, targetSm, barkSm and incSm is primed
    double cachedFs = -1.0;              // fs and rate that syncPartial, updatePeriod and cachedTimingSpan are for
    double cachedTimingRate = -1.0;
    uint64_t cachedTimingSpan = 0;
    float cachedLfoFreq = -1.0f;         // lfoFreq and rate that lfoStep is for
    double cachedLfoRate = -1.0;
    double lfoStep = 0.0;
    double cachedKickRate = 0.0;         // g that cachedKickBark is the Bark rate of
    double cachedKickBark = barkRate (0.0);

    // The block form's working values of the partial smoothers (BassSynthBlock.h), one array per bank;
    // they stand in for the smoothers' `value` from beginBlock to endBlock.
    double ampValue[numTablePartials] {};
    double targetValue[numTablePartials] {};
    double barkValue[numTablePartials] {};
    double incValue[numPartials] {};

    /** Renders one engine sample for the bass voice's output `in`. */
    BassSynthOutput renderSample (const VoiceOutput& in) noexcept;

    /** Block form (BassSynthBlock.h): takes the partial smoothers' values into the working arrays. */
    void beginBlock() noexcept;

    /** Block form: renderSample for `in` at `frequency` (in place of in.frequency), except that the sample is
        left in lane `lane` of `batch`, whose sum gives it; between beginBlock and endBlock. `Lanes` is the
        vector type of vector_lanes (VectorLanes.h) that the partials are spread over. */
    template <typename Lanes>
    BassSynthOutput renderSampleInto (const VoiceOutput& in, double frequency, BassSumBatch& batch, int lane) noexcept;

    /** Block form: gives the working values back to the smoothers. */
    void endBlock() noexcept;

    /** The output sample: 32 approximated sines weighted by the smoothed amplitudes. */
    double sumPartials() const noexcept;

    /** Phase increment of a partial at f and phase p, pulled by `pull` toward the kick's phase h at cycle rate g. */
    double phaseIncrement (double f, double p, double g, double h, double pull) const noexcept;

    /** Frequency of partial k (1..32): k fv for k = 1, k fUp for odd k, k fDn for even k. */
    static double partialFrequency (int k, double fv, double fUp, double fDn) noexcept
    {
        if (k == 1)
            return (double) k * fv;
        return (double) k * ((k % 2) == 1 ? fUp : fDn);
    }

    /** Sync partial and update period for the smoothed frequency fs; returns b, a third of its period in samples. */
    uint64_t configureTiming (double fs) noexcept;

    /** configureTiming plus the velocity and per-partial smoothing coefficients for b. */
    void configureForFrequency (double fs) noexcept;

    /** Unprimes every smoother and restarts phases, LFO and update counter. */
    void reset() noexcept;

private:
    /** What one sounding engine sample works from, taken before the partials are touched. */
    struct SampleStart
    {
        bool update;      // the amplitudes and increment targets are due this sample
        double r;         // engine rate
        double o;         // smoothed kick level, at most 1
        double g;         // the kick's cycle rate
        double h;         // the kick's cycle position (-1 without a kick)
        double lfo;       // vibrato in semitones
        double fv;        // the fundamental with vibrato
        double gain;      // bass gain times envelope times smoothed velocity, at most the gain
    };

    /** Steps the frequency, kick level and velocity smoothers at `frequency` and refreshes the timing, the
        detune ratios and the partial frequencies where their inputs changed. */
    template <typename Lanes = vector_lanes::BaselineLanes>
    ZARN_ALWAYS_INLINE SampleStart startSample (const VoiceOutput& in, double frequency) noexcept;

    /** The partials' increment targets, each pulled toward the kick's phase within the magnetics cap;
        `targetAt (k)` and `ampAt (k)` give partial k's current smoothed target and amplitude. */
    template <typename TargetAt, typename AmpAt>
    void setIncrementTargets (const SampleStart& s, double barkOfKick, TargetAt targetAt, AmpAt ampAt) noexcept;

    /** Advances the LFO and the update counter and wraps the phases, after the phases have moved. */
    void finishSample (const SampleStart& s) noexcept;

    /** finishSample without the wrap, for phases already wrapped; `syncPhase` is the sync partial's phase
        before its wrap. */
    void finishSampleCounting (const SampleStart& s, double syncPhase) noexcept;

    double sumPartialsFast() const noexcept;
    void setPartialCoefficients (uint64_t b) noexcept;
    void updateAmplitudes (double gain, double fv) noexcept;
    void decayTail() noexcept;
    void maskAroundKick (double g, double barkOfKick, double o, double gain) noexcept;
    void advancePhases() noexcept;
    static void wrapPhases (double* phases) noexcept;
    template <typename Lanes>
    void blockSines (BassSumBatch& batch, int lane) const noexcept;
    template <typename Lanes>
    void blockScale (BassSumBatch& batch, int lane) const noexcept;
    template <typename Lanes>
    void blockMask (double g, double barkOfKick, double o, double gain) noexcept;
    template <typename Lanes>
    double blockAdvance() noexcept;
    template <typename Lanes>
    void blockDecay (BassSumBatch& batch, int lane) noexcept;
    BassSynthOutput renderSampleThroughSmoothers (const VoiceOutput& in, double frequency, BassSumBatch& batch,
                                                  int lane) noexcept;
};

/** Start-of-processing: 1 ms smoothing of frequency and kick level at the new rate; clears `active` only. */
inline void prepareBassSynth (BassSynth& s) noexcept
{
    const double c = 2.0 / (double) (truncateToCount (*s.rate * 0.001) + 1);
    s.freqSm.coefficient = c;
    s.kickLevelSm.coefficient = c;
    s.active = 0;
}

inline double BassSynth::phaseIncrement (double f, double p, double g, double h, double pull) const noexcept
{
    const double r = *rate;
    const double inc = f / r;
    if (h < 0.0 || g == 0.0 || pull == 0.0)
        return inc;
    double t = h - (double) (int) h + 0.75; // the kick's phase in its cycle, 0.75 cycles ahead
    const double n = f * 0.75 / g + p;      // this partial's own phase by then
    if (t > n)
        t -= 1.0;
    if (! (t > p && (t + 1.0 - n) > (n - t)))
        t = t + 1.0;
    return ((t - p) / ((0.75 / g) * r) - inc) * pull + inc;
}

inline double BassSynth::sumPartials() const noexcept
{
    double s = 0.0;
    for (int k = 0; k < numTablePartials; ++k)
        s += ampSm[k].value * partialSine (phase[k]);
    for (int m = 1; m <= 8; ++m)
    {
        const double decay = std::pow (0.57, (double) m);
        s += ampSm[14].value * decay * partialSine (phase[14 + 2 * m]);
        s += ampSm[15].value * decay * partialSine (phase[15 + 2 * m]);
    }
    return s;
}

inline uint64_t BassSynth::configureTiming (double fs) noexcept
{
    const uint64_t b = std::max<uint64_t> (1, truncateToCount (*rate / (fs * 3.0)));
    cachedFs = -1.0; // renderSample's copy of the timing no longer applies
    syncPartial = 0;
    updatePeriod = 1;
    if (0.01 < fs && fs < 987.77)
        syncPartial = std::min<uint64_t> (15, truncateToCount (987.77 / fs));
    else if (fs >= 987.77)
        updatePeriod = std::min<uint64_t> (32, std::max<uint64_t> (1, truncateToCount (fs / 987.77)));
    return b;
}

inline void BassSynth::configureForFrequency (double fs) noexcept
{
    const uint64_t b = configureTiming (fs);
    cachedSpan = 0; // renderSample's copies of the coefficients no longer apply
    velSm.coefficient = 2.0 / (double) (b + 1);
    for (int k = 1; k <= numPartials; ++k)
    {
        const double c = 2.0 / (double) (std::max<uint64_t> (1, b / (uint64_t) k) + 1);
        incSm[k - 1].coefficient = c;
        if (k <= numTablePartials)
        {
            ampSm[k - 1].coefficient = c;
            targetSm[k - 1].coefficient = c;
            barkSm[k - 1].coefficient = c;
        }
    }
}

inline void BassSynth::reset() noexcept
{
    for (auto& s : ampSm)
        s.primed = 0;
    for (auto& s : targetSm)
        s.primed = 0;
    for (auto& s : incSm)
        s.primed = 0;
    for (auto& s : barkSm)
        s.primed = 0;
    freqSm.primed = 0;
    velSm.primed = 0;
    kickLevelSm.primed = 0;
    lfoPhase = 0.0;
    cycleCounter = 256;
    for (auto& p : phase)
        p = 0.0;
    active = 0;
    partialsPrimed = false;
}

inline void BassSynth::wrapPhases (double* phases) noexcept
{
    // Truncation toward zero keeps every phase in (-1, 1).
    for (int k = 0; k < numPartials; ++k)
        phases[k] -= (double) (int) phases[k];
}

inline void BassSynth::setPartialCoefficients (uint64_t b) noexcept
{
    velSm.coefficient = 2.0 / (double) (b + 1);
    for (int k = 1; k <= numPartials; ++k)
    {
        const double c = 2.0 / (double) (std::max<uint64_t> (1, b / (uint64_t) k) + 1);
        coefficient[k - 1] = c;
        keep[k - 1] = 1.0 - c;
        incSm[k - 1].coefficient = c;
        if (k <= numTablePartials)
        {
            ampSm[k - 1].coefficient = c;
            targetSm[k - 1].coefficient = c;
            barkSm[k - 1].coefficient = c;
        }
    }
    cachedSpan = b;
}

inline double BassSynth::sumPartialsFast() const noexcept
{
    double sines[numPartials];
#ifdef ZARN_BASS_SSE2
    // partialSine two lanes at a time: the same operations in the same order, selected lane by lane.
    const __m128d half = _mm_set1_pd (0.5);
    const __m128d one = _mm_set1_pd (1.0);
    const __m128d twoPi = _mm_set1_pd (2.0 * 3.141592653589793);
    const __m128d signBit = _mm_set1_pd (-0.0);
    for (int k = 0; k < numPartials; k += 2)
    {
        const __m128d p = _mm_loadu_pd (phase + k);
        const __m128d low = _mm_cmplt_pd (p, half);
        const __m128d folded = _mm_or_pd (_mm_and_pd (low, p), _mm_andnot_pd (low, _mm_sub_pd (p, one)));
        const __m128d x = _mm_mul_pd (twoPi, folded);
        const __m128d x2 = _mm_mul_pd (x, x);
        __m128d num = _mm_sub_pd (_mm_mul_pd (_mm_set1_pd (479249.0), x2), _mm_set1_pd (52785432.0));
        num = _mm_add_pd (_mm_mul_pd (num, x2), _mm_set1_pd (1640635920.0));
        num = _mm_sub_pd (_mm_mul_pd (num, x2), _mm_set1_pd (11511339840.0));
        __m128d den = _mm_add_pd (_mm_mul_pd (_mm_set1_pd (18361.0), x2), _mm_set1_pd (3177720.0));
        den = _mm_add_pd (_mm_mul_pd (den, x2), _mm_set1_pd (277920720.0));
        den = _mm_add_pd (_mm_mul_pd (den, x2), _mm_set1_pd (11511339840.0));
        _mm_storeu_pd (sines + k, _mm_div_pd (_mm_mul_pd (_mm_xor_pd (x, signBit), num), den));
    }
#else
    for (int k = 0; k < numPartials; ++k)
        sines[k] = partialSine (phase[k]);
#endif
    double s = 0.0;
    for (int k = 0; k < numTablePartials; ++k)
        s += ampSm[k].value * sines[k];
    const double a15 = ampSm[14].value;
    const double a16 = ampSm[15].value;
    for (int m = 1; m <= 8; ++m)
    {
        s += a15 * tailDecay[m - 1] * sines[14 + 2 * m];
        s += a16 * tailDecay[m - 1] * sines[15 + 2 * m];
    }
    return s;
}

inline void BassSynth::decayTail() noexcept
{
    for (int k = 0; k < numTablePartials; ++k)
        ampSm[k].step (0.0);
    // Frequency and coefficients stay as the note left them: the partials ring on while they fade.
}

#ifdef ZARN_BASS_SSE2
namespace bass_detail
{
// The values of two neighbouring smoothers as one pair of lanes.
inline __m128d loadValues (const OnePoleSmoother* s) noexcept
{
    return _mm_loadh_pd (_mm_load_sd (&s[0].value), &s[1].value);
}

inline void storeValues (OnePoleSmoother* s, __m128d v) noexcept
{
    _mm_storel_pd (&s[0].value, v);
    _mm_storeh_pd (&s[1].value, v);
}

// One primed step, (1 - c) x value + c x x, for two smoothers.
inline __m128d stepPair (OnePoleSmoother* s, __m128d keep, __m128d c, __m128d x) noexcept
{
    const __m128d v = _mm_add_pd (_mm_mul_pd (keep, loadValues (s)), _mm_mul_pd (c, x));
    storeValues (s, v);
    return v;
}

// a where mask is set, else b.
inline __m128d select (__m128d mask, __m128d a, __m128d b) noexcept
{
    return _mm_or_pd (_mm_and_pd (mask, a), _mm_andnot_pd (mask, b));
}
} // namespace bass_detail
#endif

inline void BassSynth::maskAroundKick (double g, double barkOfKick, double o, double gain) noexcept
{
#ifdef ZARN_BASS_SSE2
    if (partialsPrimed)
    {
        using namespace bass_detail;
        const __m128d zero = _mm_setzero_pd();
        const __m128d one = _mm_set1_pd (1.0);
        const __m128d signBit = _mm_set1_pd (-0.0);
        const __m128d kickBark = _mm_set1_pd (barkOfKick);
        const __m128d level = _mm_set1_pd (o);
        const __m128d vGain = _mm_set1_pd (gain);
        const bool noKickRate = g == 0.0;
        for (int k = 0; k < numTablePartials; k += 2)
        {
            const __m128d f = _mm_loadu_pd (freq + k);
            // std::clamp (v, 0, 1): v < 0 gives 0, 1 < v gives 1, else v itself.
            const __m128d v = _mm_mul_pd (_mm_sub_pd (_mm_andnot_pd (signBit, _mm_sub_pd (_mm_loadu_pd (barkOfPartial + k),
                                                                                          kickBark)),
                                                      _mm_set1_pd (0.9)),
                                          _mm_set1_pd (barkWeightSlope));
            __m128d weight = select (_mm_cmplt_pd (v, zero), zero, select (_mm_cmplt_pd (one, v), one, v));
            weight = noKickRate ? one : select (_mm_cmpeq_pd (f, zero), one, weight);

            const __m128d keepK = _mm_loadu_pd (keep + k);
            const __m128d c = _mm_loadu_pd (coefficient + k);
            const __m128d b = stepPair (barkSm + k, keepK, c, weight);
            const __m128d factor =
                _mm_max_pd (_mm_add_pd (_mm_mul_pd (_mm_sub_pd (one, b), _mm_sub_pd (one, level)), b), zero);
            stepPair (ampSm + k, keepK, c, _mm_mul_pd (_mm_mul_pd (factor, _mm_loadu_pd (amp + k)), vGain));
            stepPair (targetSm + k, keepK, c, _mm_mul_pd (factor, _mm_loadu_pd (target + k)));
        }
        return;
    }
#endif
    for (int k = 0; k < numTablePartials; ++k)
    {
        const double f = freq[k];
        double weight = 1.0;
        if (! (f == 0.0 || g == 0.0))
            weight = std::clamp ((std::fabs (barkOfPartial[k] - barkOfKick) - 0.9) * barkWeightSlope, 0.0, 1.0);
        const double b = barkSm[k].step (weight);
        const double factor = kickMaskFactor (b, o);
        ampSm[k].step (factor * amp[k] * gain);
        targetSm[k].step (factor * target[k]);
    }
}

inline void BassSynth::advancePhases() noexcept
{
#ifdef ZARN_BASS_SSE2
    if (partialsPrimed)
    {
        using namespace bass_detail;
        for (int k = 0; k < numPartials; k += 2)
        {
            const __m128d inc = stepPair (incSm + k, _mm_loadu_pd (keep + k), _mm_loadu_pd (coefficient + k),
                                          _mm_loadu_pd (incTarget + k));
            _mm_storeu_pd (phase + k, _mm_add_pd (_mm_loadu_pd (phase + k), inc));
        }
        return;
    }
#endif
    for (int k = 0; k < numPartials; ++k)
        phase[k] += incSm[k].step (incTarget[k]);
}

inline BassSynthOutput BassSynth::renderSample (const VoiceOutput& in) noexcept
{
    bool audible = false;
    for (int k = 0; k < numTablePartials; ++k)
        if (ampSm[k].value > 1e-5)
        {
            audible = true;
            break;
        }

    const float detuneParam = params[ParamIndex::detune].value;
    BassSynthOutput out;
    out.detuneView = std::sqrt (std::fabs (detuneParam));

    if (in.frequency <= 0.0)
    {
        if (audible)
        {
            decayTail();
            out.sample = (float) sumPartialsFast();
            for (int k = 0; k < numPartials; ++k)
                phase[k] += incSm[k].step (incTarget[k]);
            wrapPhases (phase);
        }
        else if (active != 0)
        {
            reset();
        }
        out.lfoView = 0.0f;
        return out;
    }

    const SampleStart st = startSample (in, in.frequency);
    if (st.update)
        updateAmplitudes (st.gain, st.fv);

    // Masking around the kick, every sample.
    const double barkOfKick = barkRate (st.g);
    maskAroundKick (st.g, barkOfKick, st.o, st.gain);

    out.sample = (float) sumPartialsFast();

    if (st.update)
        setIncrementTargets (st, barkOfKick, [this] (int k) { return targetSm[k].value; },
                             [this] (int k) { return ampSm[k].value; });

    advancePhases();
    finishSample (st);

    active = 1;
    partialsPrimed = true; // every partial smoother has now taken a step
    out.lfoView = (float) std::sqrt (std::fabs (st.lfo) * 0.5);
    return out;
}

// The C library's maths below runs after leaveWideState: the caller may be a wide variant's loop.
template <typename Lanes>
ZARN_ALWAYS_INLINE BassSynth::SampleStart BassSynth::startSample (const VoiceOutput& in, double frequency) noexcept
{
    SampleStart st;
    st.update = cycleCounter >= updatePeriod;
    st.r = *rate;

    const double fs = freqSm.step (frequency);
    st.o = std::min (1.0, kickLevelSm.step (kickPlayer->level));
    st.g = kickPlayer->cycleRate;
    st.h = kickPlayer->current != nullptr ? kickPlayer->current->cyclePos : -1.0;

    if (! sameBits (fs, cachedFs) || ! sameBits (st.r, cachedTimingRate))
    {
        cachedTimingSpan = configureTiming (fs);
        cachedFs = fs;
        cachedTimingRate = st.r;
    }
    const uint64_t b = cachedTimingSpan;
    if (b != cachedSpan)
        setPartialCoefficients (b);

    const double lfoAmp = (double) params[ParamIndex::lfoAmp].value;
    // With no depth the vibrato is +-0 semitones, whose ratio is exactly 1.
    st.lfo = 0.0;
    st.fv = fs;
    if (lfoAmp != 0.0)
    {
        vector_lanes::leaveWideState<Lanes>();
        st.lfo = std::sin (2.0 * lfoPhase * 3.141592653589793) * lfoAmp;
        if (st.lfo != 0.0)
            st.fv = fs * semitoneRatio (st.lfo);
    }

    const float detuneParam = params[ParamIndex::detune].value;
    uint32_t detuneBits;
    std::memcpy (&detuneBits, &detuneParam, sizeof detuneBits);
    if (! detuneValid || detuneBits != cachedDetuneBits)
    {
        vector_lanes::leaveWideState<Lanes>();
        ratioUp = semitoneRatio ((double) detuneParam);
        ratioDown = semitoneRatio (-(double) detuneParam);
        cachedDetuneBits = detuneBits;
        detuneValid = true;
    }
    const double fUp = ratioUp * st.fv;
    const double fDn = ratioDown * st.fv;
    if (! sameBits (st.fv, cachedFv) || ! sameBits (fUp, cachedFUp) || ! sameBits (fDn, cachedFDn))
    {
        for (int k = 1; k <= numPartials; ++k)
            freq[k - 1] = partialFrequency (k, st.fv, fUp, fDn);
        for (int k = 0; k < numTablePartials; ++k)
        {
            barkOfPartial[k] = barkRate (freq[k]);
            maskBarkOfPartial[k] = freq[k] == 0.0 ? HUGE_VAL : barkOfPartial[k];
        }
        cachedFv = st.fv;
        cachedFUp = fUp;
        cachedFDn = fDn;
    }

    const double v = velSm.step ((double) in.velocity);
    st.gain = (double) params[ParamIndex::bassGain].value * std::min (1.0, (double) in.envelope * v);
    return st;
}

template <typename TargetAt, typename AmpAt>
ZARN_ALWAYS_INLINE void BassSynth::setIncrementTargets (const SampleStart& st, double barkOfKick, TargetAt targetAt,
                                            AmpAt ampAt) noexcept
{
    const double magnetics = (double) params[ParamIndex::magnetics].value;
    const double cap = std::min (0.95, 2.0 * std::sqrt (st.o) * magnetics);
    double total = 0.0;
    for (int k = 0; k < numTablePartials; ++k)
        total += targetAt (k);
    const double t = cap * total;
    const double hCap = 2.0 / (cap + 0.15);
    double run = 0.0;
    for (int k = 1; k <= numTablePartials; ++k)
    {
        const double f = freq[k - 1];
        const double dz = st.g == 0.0 ? 1000.0 : std::fabs (barkOfPartial[k - 1] - barkOfKick);
        const double w = std::min (1.0, dz * hCap);
        double pull = 0.0;
        const double ts = targetAt (k - 1);
        if (cap != 0.0 && t > ts * w + run)
        {
            const double as = ampAt (k - 1);
            pull = (as > 0.0 ? std::min (1.0, st.o / as) : 0.0) * (1.0 - w);
            if (pull != 0.0)
                run += ts;
        }
        incTarget[k - 1] = phaseIncrement (f, phase[k - 1], st.g, st.h, std::clamp (pull / (double) k, 0.0, 1.0));
    }
    for (int k = numTablePartials; k < numPartials; ++k)
        incTarget[k] = freq[k] / st.r;
}

ZARN_ALWAYS_INLINE void BassSynth::finishSampleCounting (const SampleStart& st, double syncPhase) noexcept
{
    const float lfoFreq = params[ParamIndex::lfoFreq].value;
    if (! sameBits (lfoFreq, cachedLfoFreq) || ! sameBits (st.r, cachedLfoRate))
    {
        lfoStep = (double) lfoFreq / st.r;
        cachedLfoFreq = lfoFreq;
        cachedLfoRate = st.r;
    }
    lfoPhase += lfoStep;
    if (st.update)
        cycleCounter = 0;
    if (syncPhase >= 1.0)
        cycleCounter += (uint64_t) (int) syncPhase;
}

ZARN_ALWAYS_INLINE void BassSynth::finishSample (const SampleStart& st) noexcept
{
    finishSampleCounting (st, phase[syncPartial]);
    wrapPhases (phase);
}
