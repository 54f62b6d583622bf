#pragma once

#include <algorithm>
#include <cmath>

/** One host sample of the kick for the scope: the kick's output pair and how well its pitch matches. */
struct KickScopeEntry
{
    float left = 0.0f;
    float right = 0.0f;
    float pitchMatch = -1.0f; // 1 at the played pitch, 0 at half an octave off or more, -1 unknown
};

/** How well a sounding cycle rate a matches the played frequency f: 1 - sqrt(min(1, 2 |log2(a / f)|)),
    or -1 when either is 0. */
inline float pitchMatchOf (float cycleRate, float frequency) noexcept
{
    if (cycleRate == 0.0f || frequency == 0.0f)
        return -1.0f;

    // The ratio and its logarithm stay in float; the doubling, the limit and the root run in double.
    const float octaves = std::fabs (std::log2 (cycleRate / frequency));
    const double distance = std::sqrt (std::min (1.0, 2.0 * (double) octaves));
    return 1.0f - (float) distance;
}

/** A kick scope entry from the kick's output pair, its cycle rate and the played frequency. */
inline KickScopeEntry makeKickScopeEntry (float left, float right, float cycleRate, float frequency) noexcept
{
    return { left, right, pitchMatchOf (cycleRate, frequency) };
}

/** One host sample of the bass for the scope. */
struct BassScopeEntry
{
    float sample = 0.0f;
    float lfo = 0.0f;
    float detune = 0.0f;
};
