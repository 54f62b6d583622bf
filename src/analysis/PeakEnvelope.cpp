/*
 * Builds an amplitude envelope for a sample buffer. peakEnvelope places zero knots just outside
 * both ends, and splitPeaks recursively adds knots at the loudest |x| between two known knots. The
 * knots are then sorted and handed to a clamped PCHIP curve.
 */
#include "analysis/PeakEnvelope.h"

#include <algorithm>
#include <cmath>
#include <limits>

void splitPeaks(const float* x, PeakEnd a, PeakEnd b, std::size_t w, std::vector<EnvelopePoint>& points)
{
    // The recursion shrinks every segment by at least a quarter, so its depth stays logarithmic.
    if (a.position >= b.position || b.position - a.position <= w || b.position - a.position < 4)
        return;
    // Subtracting epsilon lets a peak exactly as loud as the quieter end pass. On the first call
    // both ends are 0, so any level passes there.
    const double threshold = std::min(a.value, b.value) - std::numeric_limits<double>::epsilon();
    // Only the middle half is scanned. For a = 0 and b = 99, q is 24 and indices 24 to 74 are
    // searched.
    const std::uint64_t q = (b.position - a.position) / 4;
    std::uint64_t peak = a.position + q;
    float loudest = std::fabs(x[peak]);
    for (std::uint64_t i = peak + 1; i < b.position - q; ++i)
    {
        const float level = std::fabs(x[i]);
        if (level > loudest)
        {
            loudest = level;
            peak = i;
        }
    }
    const auto level = static_cast<double>(loudest);
    if (!(level > threshold))
        return;
    points.push_back({static_cast<double>(peak), level});
    splitPeaks(x, {a.position + 1, a.value}, {peak, level}, w, points);
    splitPeaks(x, {peak, level}, {b.position - 1, b.value}, w, points);
}

ClampedPchip peakEnvelope(const float* x, std::size_t n, std::size_t w)
{
    std::vector<EnvelopePoint> points{{-1.0, 0.0}, {static_cast<double>(n), 0.0}};
    if (n > 0)
        splitPeaks(x, {0, 0.0}, {n - 1, 0.0}, w, points);
    // The recursion appends knots in depth-first order, not by position, so they must be sorted
    // before fitting.
    std::sort(points.begin(), points.end(), [](const EnvelopePoint& p, const EnvelopePoint& q) { return p.x < q.x; });
    // With no peak added (n below 5, or w at least n - 1), only the two outer knots exist. Zero
    // knots one apart are appended, so n = 0 gives x = -1, 0, 1, 2.
    while (points.size() < 4)
        points.push_back({points.back().x + 1.0, 0.0});

    std::vector<double> xs(points.size());
    std::vector<double> ys(points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
    {
        xs[i] = points[i].x;
        ys[i] = points[i].y;
    }
    return ClampedPchip(std::move(xs), std::move(ys));
}
