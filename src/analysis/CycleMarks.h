#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct KickAnalyser;

/** Returned by findStartMark when there is no start mark. */
constexpr std::uint64_t noCycleMark = ~std::uint64_t{0};

/** One mark per oscillation cycle of x (n samples at rate r), at upward zero crossings, strictly increasing.
    Empty when the kick shows no pitch, is not longer than the analysis frame, or r is below 100 Hz or not finite. */
std::vector<std::uint64_t> trackCycleMarks(KickAnalyser& analyser, const float* x, std::size_t n, double r);

/** The first mark, searched in the frame [start, start + frameSize); noCycleMark when there is none. */
std::uint64_t findStartMark(KickAnalyser& analyser, const float* x, std::uint64_t end, std::uint64_t start,
                            std::uint64_t frameSize, double period);

/** How much the samples p[0..span] look like one sine cycle that starts at p[0]. */
double cycleTemplateScore(const KickAnalyser& analyser, const float* p, unsigned span);

/** Drops marks whose spacing strays too far from the local mean and refills the gaps with old or
    synthetic marks. Always ends, and leaves the marks strictly increasing. */
void cleanCycleMarks(std::vector<std::uint64_t>& marks);

/** Geometric mean of the mean mark spacing over w marks before and w marks after mark i. */
float localMeanPeriod(const std::vector<std::uint64_t>& marks, std::size_t i, std::size_t w);
