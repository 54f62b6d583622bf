#pragma once

#include <cstring>
#include <vector>

#include <juce_dsp/juce_dsp.h>

#include "engine/VectorLanes.h"


/**
 * The oversampler's way down, in block form: the framework's half-band equiripple FIR stage of
 * `juce::dsp::Oversampling<float>` (factor 2, maximum quality, the design the processor's oversampler makes)
 * computed with the same float operations in the same order for every output sample, bit for bit.
 *
 * The framework's stage keeps its input in a line that it shifts by two samples for each output sample. Here
 * the engine writes its even and odd samples straight into two arrays per channel that follow the history
 * the filter needs, the outputs are computed eight at a time (one output per vector lane, each lane summing
 * its taps in the framework's order), and the history moves once per block.
 *
 * With the framework's design the filter's latency is a whole number of host samples, so the oversampler
 * adds no fractional delay after this stage (checked against the oversampler in prepare).
 */
class HalfBandDownsampler
{
public:
    static constexpr int numChannels = 3;

    /** Designs the filter (once per process) and sizes the arrays for blocks of up to maxBlock host samples;
        the history is cleared. Returns false when the framework's stage is not the one this class reproduces. */
    bool prepare (int maxBlock, const juce::dsp::Oversampling<float>& oversampler);

    /** Clears the filter's history. */
    void reset() noexcept;

    /** Where the engine writes the even (sub-sample 0) and odd engine samples of a block of the channel. */
    float* evenSamples (int channel) noexcept { return even[(size_t) channel].data() + evenHistory; }
    float* oddSamples (int channel) noexcept { return odd[(size_t) channel].data() + oddHistory; }

    /** Whether every value the filter still remembers is 0, so that silence in gives silence out. */
    bool historySilent() const noexcept;

    /** Filters the n host samples of the block the engine wrote into out[channel][0 .. n - 1]. */
    ZARN_ALWAYS_INLINE void process (int n, float* const* out) noexcept
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            float* e = even[(size_t) ch].data();
            float* o = odd[(size_t) ch].data();
            filterChannel (e, o, n, out[ch]);
            std::memmove (e, e + n, sizeof (float) * (size_t) evenHistory);
            std::memmove (o, o + n, sizeof (float) * (size_t) oddHistory);
        }
    }

private:
    // The framework's stage for N = 79 taps: 20 symmetric pairs of even taps and the centre tap, a line of
    // 39 even samples behind the newest and 20 odd samples behind it.
    static constexpr int numTaps = 79;
    static constexpr int numPairs = 20;
    static constexpr int evenHistory = (numTaps - 1) / 2;
    static constexpr int oddHistory = numTaps / 4 + 1;

    float pairTap[numPairs] {};
    float centreTap = 0.0f;
    std::vector<float> even[numChannels];
    std::vector<float> odd[numChannels];

    // out[i] = sum over t of (e[i + t] + e[i + 39 - t]) x pairTap[t], in t order from 0, then + o[i] x centre.
    ZARN_ALWAYS_INLINE void filterChannel (const float* e, const float* o, int n, float* out) const noexcept
    {
        int i = 0;
#ifdef ZARN_VECTOR_LANES
        using namespace vector_lanes;
        // Runs of eight outputs side by side: each output's sum keeps its order, and the runs' chains of
        // dependent additions overlap.
        constexpr int runs = 4;
        for (; i + 8 * runs <= n; i += 8 * runs)
        {
            Float8 acc[runs];
            for (int r = 0; r < runs; ++r)
                acc[r] = splat8 (0.0f);
            for (int t = 0; t < numPairs; ++t)
            {
                const Float8 tap = splat8 (pairTap[t]);
                for (int r = 0; r < runs; ++r)
                    acc[r] += (load8 (e + i + 8 * r + t) + load8 (e + i + 8 * r + evenHistory - t)) * tap;
            }
            for (int r = 0; r < runs; ++r)
            {
                acc[r] += load8 (o + i + 8 * r) * splat8 (centreTap);
                std::memcpy (out + i + 8 * r, &acc[r], sizeof acc[r]);
            }
        }
        for (; i + 8 <= n; i += 8)
        {
            Float8 acc = splat8 (0.0f);
            for (int t = 0; t < numPairs; ++t)
                acc += (load8 (e + i + t) + load8 (e + i + evenHistory - t)) * splat8 (pairTap[t]);
            acc += load8 (o + i) * splat8 (centreTap);
            std::memcpy (out + i, &acc, sizeof acc);
        }
#endif
        for (; i < n; ++i)
        {
            float acc = 0.0f;
            for (int t = 0; t < numPairs; ++t)
                acc += (e[i + t] + e[i + evenHistory - t]) * pairTap[t];
            acc += o[i] * centreTap;
            out[i] = acc;
        }
    }
};
