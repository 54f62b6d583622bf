#pragma once

#include "analysis/PitchDetector.h"
#include "engine/KickAnalysis.h"

#include <cstdint>
#include <memory>
#include <vector>

/** The processor's analysis tool: a one-cycle sine template and three pitch detectors
    (detector 0 with the largest frame, 1 with half of it, 2 with a quarter). */
struct KickAnalyser
{
    static constexpr std::size_t templateLength = 17;
    static constexpr std::size_t detectorCount = 3;

    std::vector<float> cycleTemplate;
    std::vector<std::unique_ptr<PitchDetector>> detectors;

    KickAnalyser();
};

/** Analyses a kick of n samples per channel at rate r (left and right may point at the same channel).
    Never throws: any input, however degenerate, gives a usable analysis. Uses the analyser's
    detectors as scratch space, so one analyser runs one analysis at a time. */
std::unique_ptr<KickAnalysis> analyseKick(KickAnalyser& analyser, const float* left, const float* right,
                                          std::uint64_t n, double sampleRate) noexcept;
