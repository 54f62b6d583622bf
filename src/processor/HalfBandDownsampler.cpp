#include "processor/HalfBandDownsampler.h"

#include <algorithm>

namespace
{
struct HalfBandDesign
{
    int order = 0;
    float pairTap[20] {};
    float centreTap = 0.0f;
};

// The down-sampling filter of a maximum-quality, one-stage equiripple oversampler, designed as the framework
// designs it: transition width 0.12 x 0.5 and -75 dB in the stop band. The same for every instance, so it is
// designed once per process (thread-safe static initialisation).
const HalfBandDesign& sharedDesign()
{
    static const HalfBandDesign design = [] {
        HalfBandDesign d;
        const auto coefficients =
            juce::dsp::FilterDesign<float>::designFIRLowpassHalfBandEquirippleMethod (0.12f * 0.5f, -75.0f);
        d.order = (int) coefficients->getFilterOrder();
        if (d.order == 78)
        {
            const float* fir = coefficients->getRawCoefficients();
            for (int t = 0; t < 20; ++t)
                d.pairTap[t] = fir[2 * t];
            d.centreTap = fir[39];
        }
        return d;
    }();
    return design;
}
} // namespace

bool HalfBandDownsampler::prepare (int maxBlock, const juce::dsp::Oversampling<float>& oversampler)
{
    const auto& design = sharedDesign();
    std::copy (design.pairTap, design.pairTap + numPairs, pairTap);
    centreTap = design.centreTap;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        even[(size_t) ch].assign ((size_t) (evenHistory + maxBlock), 0.0f);
        odd[(size_t) ch].assign ((size_t) (oddHistory + maxBlock), 0.0f);
    }
    // Up 118 and down 78: 49 host samples, whole, so no fractional delay follows the filter.
    return design.order == numTaps - 1 && oversampler.getLatencyInSamples() == 49.0f;
}

void HalfBandDownsampler::reset() noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
    {
        std::fill (even[(size_t) ch].begin(), even[(size_t) ch].end(), 0.0f);
        std::fill (odd[(size_t) ch].begin(), odd[(size_t) ch].end(), 0.0f);
    }
}

bool HalfBandDownsampler::historySilent() const noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
    {
        for (int k = 0; k < evenHistory; ++k)
            if (even[(size_t) ch][(size_t) k] != 0.0f)
                return false;
        for (int k = 0; k < oddHistory; ++k)
            if (odd[(size_t) ch][(size_t) k] != 0.0f)
                return false;
    }
    return true;
}
