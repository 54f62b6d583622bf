#pragma once

#include <vector>

/** One sample of an analysed kick. */
struct KickCycleRecord
{
    double cyclePos = -1.0; // cycle count at this sample (k at the k-th mark), -1 outside the marked cycles
    float left = 0.0f;
    float right = 0.0f;
    float envelope = 0.0f;
    float gain = 0.0f;      // per-cycle level correction; no playback code reads it
};

/** An analysed kick together with the state of its playback reader. */
struct KickAnalysis
{
    std::vector<KickCycleRecord> records;
    double rootFrequency = 0.0; // Hz; 0 when the analysis found none
    double sampleRate = 0.0;    // of the kick file

    // Reader state: stepped by the audio thread while this analysis is current.
    double position = -1.0;     // fractional index into records; -1 = ended
    double cyclePos = 0.0;
    double prevCyclePos = -1.0;
    double envelope = 0.0;

    double firstMark = 0.0;
    double lastMark = 0.0;
    double rootMark = 0.0;
};
