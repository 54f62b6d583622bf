#pragma once

#include "analysis/ClampedPchip.h"

#include <cstddef>
#include <cstdint>
#include <vector>

/** A knot of the envelope curve. */
struct EnvelopePoint
{
    double x = 0.0;
    double y = 0.0;
};

/** An end of a segment searched for peaks. */
struct PeakEnd
{
    std::uint64_t position = 0;
    double value = 0.0;
};

/** Amplitude envelope of x (n samples): 0 just outside both ends, through recursively chosen peaks of |x|
    that lie at least w samples apart. */
ClampedPchip peakEnvelope(const float* x, std::size_t n, std::size_t w);

/** Adds the loudest sample of the middle half of (a, b) when it is at least as loud as the quieter end,
    then recurses on both halves. */
void splitPeaks(const float* x, PeakEnd a, PeakEnd b, std::size_t w, std::vector<EnvelopePoint>& points);
