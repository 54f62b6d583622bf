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
