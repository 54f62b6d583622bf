#pragma once

#include <cstddef>

/** One cycle of a kick between two consecutive marks. */
struct CycleEntry
{
    float pitch = 0.0f; // 12 log2 of the cycle's frequency in Hz
    float rms = 0.0f;
};

/** The chosen cycle's pitch and index; index -1 when none was chosen. */
struct DominantPitch
{
    float pitch = 0.0f;
    int index = -1;
};

/** Start of the longest, loudest run of cycles whose pitches stay within the tolerance of its first one. */
DominantPitch pickDominantPitch(const CycleEntry* cycles, const float* weights, std::size_t count,
                                unsigned window, float decay, float tolerance);
