#include "engine/BassSynth.h"

BassSynth::BassSynth (const ParamSmoother* params_, const double* rate_, KickPlayer* kickPlayer_)
    : params (params_), rate (rate_), kickPlayer (kickPlayer_), table (std::make_unique<HarmonicTable>())
{
    buildHarmonicTable (*table, params);
    cycleCounter = 256;
    for (int m = 1; m <= 8; ++m)
    {
        tailDecay[m - 1] = std::pow (0.57, (double) m);
        tailDecayPairs[2 * m - 2] = tailDecay[m - 1];
        tailDecayPairs[2 * m - 1] = tailDecay[m - 1];
    }
}

// Out of line: it runs once per update, and its calls into the table and the C library then need no
// transition from a wide variant's loop.
void BassSynth::updateAmplitudes (double gain, double fv) noexcept
{
    lookupHarmonics (*table, (double) params[ParamIndex::brightness].value,
                     (double) params[ParamIndex::revealHipass].value, fv, lookup);
    for (int k = 0; k < numTablePartials; ++k)
        target[k] = lookup[k];
    for (int k = 0; k < numTablePartials; ++k)
        amp[k] = partialLoudnessWeight (freq[k]) * target[k];
    normaliseToSum (amp, 0.3 * gain);

    const double y = std::min (1.0, gain) + 1e-5;
    const double logY = std::log10 (y);
    for (int k = 0; k < numTablePartials; ++k)
    {
        const double a = amp[k];
        const double f = freq[k];
        const double d = std::pow (1.0 - a, 15.0);
        const double f2 = f * f;
        // 20.6^2 and 12194^2: the reciprocal of the C-weighting response without its 1 kHz normalisation.
        const double kw = (f2 + 424.36000000000007) * (f2 + 148693636.0) / (148693636.0 * f2);
        const double l = f == 0.0 ? 1.0 : 1.0 + 0.2 * logY * (1.0 - std::sqrt (f2 + 25122.25) / f);
        amp[k] = d > 0.0 ? (1.0 / d - 1.0) * kw * l : 0.0;
    }
    normaliseToSum (amp, 1.0);
}
