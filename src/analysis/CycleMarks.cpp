/*
 * Finds one mark per oscillation cycle of a mono kick, then tidies the marks. trackCycleMarks runs
 * the analyser's pitch detectors hop by hop over the signal and turns the voiced hops into a
 * period curve. findStartMark then picks a first mark in the first voiced frame by matching the
 * analyser's sine template. From there bestCrossing walks backward and then forward, each step
 * taking the template-best upward zero crossing about one period away. cleanCycleMarks drops marks
 * whose spacings stray from the local mean and refills the gaps. The detectors are resized by
 * trackCycleMarks, so they keep that call's frame sizes afterwards.
 */
#include "analysis/CycleMarks.h"

#include "analysis/ClampedPchip.h"
#include "analysis/KickAnalyser.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
using Mark = std::uint64_t;

// Below this the 10 ms hop would be 0 samples and the pitch track would never advance.
constexpr double minimumRate = 100.0;
// Above this the frame and hop sizes no longer fit the integer types they are truncated to.
constexpr double maximumRate = 1.0e18;

/** A curve through (hop start, period in samples) for every valid hop, extended to the end of the kick. */
ClampedPchip buildPeriodCurve(const std::vector<float>& track, std::size_t first, std::size_t last,
                              std::size_t hop, std::size_t n, double r)
{
    // xs holds hop start positions in samples and ys the period in samples (r over the detected
    // frequency). Hops without a pitch are skipped, so the knots may be unevenly spaced.
    std::vector<double> xs;
    std::vector<double> ys;
    for (std::size_t i = first; i <= last; ++i)
    {
        if (track[i] > 0.0f)
        {
            xs.push_back(static_cast<double>(i * hop));
            ys.push_back(r / static_cast<double>(track[i]));
        }
    }
    // The caller builds this curve only when some hop in [first, last] is valid, so ys is not
    // empty. Every hop start lies below n - frameSize, so the knot at n is strictly past the last
    // one and holds the last period flat to the end.
    const double lastPeriod = ys.back();
    xs.push_back(static_cast<double>(n));
    ys.push_back(lastPeriod);
    // ClampedPchip needs four knots. With one valid hop at 0 and n = 2000, the knots become 0,
    // 2000, 2001 and 2002, all with the same period.
    while (xs.size() < 4)
    {
        xs.push_back(xs.back() + 1.0);
        ys.push_back(lastPeriod);
    }
    return ClampedPchip(std::move(xs), std::move(ys));
}

/** The upward zero crossing near t whose cycle best fits the template: the first non-negative sample
    after the crossing, or noCycleMark when none lies within 15/16 of the period. */
Mark bestCrossing(const KickAnalyser& analyser, const float* x, std::int64_t end, std::int64_t e,
                  std::int64_t t, std::int64_t period, bool backward)
{
    // The search reaches 15/16 of a period on each side of the predicted t. Period 100 gives w =
    // 93 and candidates in [t - 93, t + 93), clipped to [1, end) so that x[j - 1] stays in range.
    const std::int64_t w = (15 * period) / 16;
    const std::int64_t from = std::max<std::int64_t>(1, t - w);
    const std::int64_t to = std::min(end, t + w);
    Mark winner = noCycleMark;
    double bestScore = 0.0;
    for (std::int64_t j = from; j < to; ++j)
    {
        // j is the first non-negative sample after a negative one.
        if (!(x[j - 1] < 0.0f && x[j] >= 0.0f))
            continue;
        // The template spans the cycle between the candidate and the last mark, whichever comes first.
        const float* cycleStart = backward ? x + j : x + e;
        // The span is the distance to the previous mark e, so the template is stretched over
        // exactly the candidate cycle.
        const double score = cycleTemplateScore(analyser, cycleStart, static_cast<unsigned>(std::llabs(j - e)));
        // The first crossing is taken even with a negative score. Later crossings replace it only
        // with a strictly higher score, so ties keep the earliest.
        if (winner == noCycleMark || score > bestScore)
        {
            winner = static_cast<Mark>(j);
            bestScore = score;
        }
    }
    return winner;
}
} // namespace

double cycleTemplateScore(const KickAnalyser& analyser, const float* p, unsigned span)
{
    // The 17 template entries read offsets trunc(j * span / 16), so the last one reads p[span];
    // span 32 reads p[0], p[2], ..., p[32]. The dot product is largest when the stretch rises and
    // falls like one sine cycle starting at p[0].
    const double step = static_cast<double>(span) / 16.0;
    double sum = 0.0;
    for (std::size_t j = 0; j < KickAnalyser::templateLength; ++j)
    {
        const auto offset = static_cast<std::size_t>(static_cast<double>(j) * step);
        sum += static_cast<double>(p[offset] * analyser.cycleTemplate[j]);
    }
    return sum;
}

Mark findStartMark(KickAnalyser& analyser, const float* x, Mark end, Mark start, Mark frameSize, double period)
{
    // The negated test also rejects NaN. A period of at least frameSize leaves no room to slide
    // one cycle through the frame.
    if (!(period >= 0.0 && period < static_cast<double>(frameSize)))
        return noCycleMark;
    const auto p = static_cast<Mark>(period);
    if (p >= frameSize)
        return noCycleMark;

    // Each offset in [0, frameSize - p) is scored as the start of a p-sample cycle. best is the
    // highest-scoring offset, the earliest one on ties.
    const Mark count = frameSize - p;
    std::vector<double> scores(count);
    Mark best = start;
    for (Mark i = 0; i < count; ++i)
    {
        scores[i] = cycleTemplateScore(analyser, x + start + i, static_cast<unsigned>(p));
        if (scores[i] > scores[best - start])
            best = start + i;
    }

    // w is a tenth of the period, at least 2. The scan takes the leftmost offset that is a local
    // maximum against its neighbours at distances 1 and w and reaches half the best score; when
    // none does, s stays at the global best. With period 200, w = 20, so offsets within 20 of
    // either end are never candidates.
    const auto w = std::max<std::int64_t>(2, static_cast<std::int64_t>(0.1 * period));
    const auto score = [&](std::int64_t s) { return scores[static_cast<std::size_t>(s - static_cast<std::int64_t>(start))]; };
    const double floor = 0.5 * scores[best - start];
    std::int64_t s = static_cast<std::int64_t>(best);
    const auto from = static_cast<std::int64_t>(start) + w;
    const auto to = static_cast<std::int64_t>(start + count) - w;
    for (std::int64_t i = from; i < to; ++i)
    {
        const double v = score(i);
        if (v >= score(i - 1) && v >= score(i + 1) && v >= score(i - w) && v >= score(i + w) && v >= floor)
        {
            s = i;
            break;
        }
    }

    // Snap to the nearest upward zero crossing; at equal distance the one on the left wins.
    const auto h = static_cast<std::int64_t>(p / 2);
    // Periods of 0 or 1 sample give no snapping radius and so no mark.
    if (h == 0)
        return noCycleMark;
    const auto e = static_cast<std::int64_t>(end);
    // Searches outward up to h - 1 samples, testing the left side first at each distance; the mark
    // returned is the last non-positive sample before the rise. When no crossing lies in reach,
    // the score peak s is returned as it is.
    for (std::int64_t d = 1; d < h; ++d)
    {
        if (d <= s && x[s - d] <= 0.0f && x[s - d + 1] > 0.0f)
            return static_cast<Mark>(s - d);
        if (s + d < e && x[s + d - 1] <= 0.0f && x[s + d] > 0.0f)
            return static_cast<Mark>(s + d - 1);
    }
    return static_cast<Mark>(s);
}

std::vector<Mark> trackCycleMarks(KickAnalyser& analyser, const float* x, std::size_t n, double r)
{
    std::vector<Mark> marks;
    // The negated test rejects NaN and infinity as well as out-of-range rates.
    if (!(r >= minimumRate && r <= maximumRate))
        return marks;

    // At 48 kHz the hop is 480 samples and minFrame is 4800. The frame doubles up to 8192 when n
    // exceeds 8192; with n = 5000 it stops at 4096.
    const auto hop = static_cast<std::size_t>(r * 0.01);
    const auto minFrame = static_cast<std::size_t>(r * 0.1);
    std::size_t frameSize = 512;
    while (frameSize < minFrame && 2 * frameSize < n)
        frameSize *= 2;
    // Detector k gets frameSize >> k, for example 8192, 4096 and 2048.
    for (std::size_t k = 0; k < analyser.detectors.size(); ++k)
        analyser.detectors[k]->resize(frameSize >> k, r);

    std::vector<float> track;
    // A frame that would reach n is not analysed, so a kick no longer than the frame gives an
    // empty track and no marks.
    for (std::size_t s = 0; s + frameSize < n; s += hop)
    {
        float frequency = -1.0f;
        // Detectors are tried from the largest frame down; the first result other than -1 is kept
        // for the hop.
        for (auto& detector : analyser.detectors)
        {
            frequency = detector->detectPitch(x + s);
            if (frequency != -1.0f)
                break;
        }
        track.push_back(frequency);
    }

    const auto valid = [](float f) { return f > 0.0f; };
    const auto firstIt = std::find_if(track.begin(), track.end(), valid);
    if (firstIt == track.end())
        return marks;
    const auto first = static_cast<std::size_t>(firstIt - track.begin());
    // first and last are the outermost voiced hops. Unvoiced hops between them stay in the track
    // and are skipped by buildPeriodCurve.
    const auto last = static_cast<std::size_t>(track.rend() - std::find_if(track.rbegin(), track.rend(), valid)) - 1;
    // Marks are searched only up to the end of the last voiced frame, or n when that comes first.
    const auto end = static_cast<std::int64_t>(std::min(n, last * hop + frameSize));

    const ClampedPchip periodCurve = buildPeriodCurve(track, first, last, hop, n, r);

    // The start mark is searched in the first voiced frame, using the period that frame's
    // frequency gives.
    const Mark startMark = findStartMark(analyser, x, static_cast<Mark>(end), first * hop, frameSize,
                                         r / static_cast<double>(track[first]));
    if (startMark == noCycleMark)
        return marks;
    marks.push_back(startMark);

    // Backward: after the first step the last spacing found predicts the next one.
    for (;;)
    {
        // The first backward step takes its period from the curve. Later steps reuse the distance
        // between the last two marks, which is positive because the backward walk produces falling
        // marks.
        const double period = marks.size() == 1 ? periodCurve(static_cast<double>(marks.back()))
                                                : static_cast<double>(marks[marks.size() - 2] - marks.back());
        if (!(period >= 1.0))
            break;
        const auto e = static_cast<std::int64_t>(marks.back());
        const auto pi = static_cast<std::int64_t>(period);
        const std::int64_t t = e - pi;
        // The walk stops when the period is below one sample or NaN, when the predicted crossing
        // leaves [0, end), or when no crossing is found.
        if (!(t >= 0 && t < end))
            break;
        const Mark next = bestCrossing(analyser, x, end, e, t, pi, true);
        if (next == noCycleMark)
            break;
        marks.push_back(next);
    }
    // Reversing puts the backward marks in increasing order ending at the start mark, where the
    // forward walk continues.
    std::reverse(marks.begin(), marks.end());

    // Forward: always the period curve.
    for (;;)
    {
        // Positions past the last knot read the clamped last period.
        const double period = periodCurve(static_cast<double>(marks.back()));
        if (!(period >= 1.0))
            break;
        const auto e = static_cast<std::int64_t>(marks.back());
        const auto pi = static_cast<std::int64_t>(period);
        const std::int64_t t = e + pi;
        if (!(t >= 0 && t < end))
            break;
        const Mark next = bestCrossing(analyser, x, end, e, t, pi, false);
        if (next == noCycleMark)
            break;
        marks.push_back(next);
    }
    return marks;
}

float localMeanPeriod(const std::vector<Mark>& marks, std::size_t i, std::size_t w)
{
    // lo and hi clip the window at the ends of the list. Each side's mean spacing is the distance
    // spanned divided by the number of gaps.
    const std::size_t lo = i > w ? i - w : 0;
    const std::size_t hi = std::min(marks.size() - 1, i + w);
    const auto spacing = [&](std::size_t from, std::size_t to) {
        return static_cast<float>(marks[to] - marks[from]) / static_cast<float>(to - from);
    };
    // At the first mark only the following side counts, and at the last mark only the preceding
    // side. Marks 0, 100 and 220 with i = 1 give before 100, after 120 and sqrt(12000) ≈ 109.5.
    if (lo == i)
        return spacing(i, hi);
    const float before = spacing(lo, i);
    if (hi == i)
        return before;
    const float after = spacing(i, hi);
    return std::exp(0.5f * std::log(after) + 0.5f * std::log(before));
}

void cleanCycleMarks(std::vector<Mark>& marks)
{
    // Marks that do not increase would give zero or negative spacings below.
    std::size_t increasing = 0;
    // Keeps a mark only if it exceeds the last kept one, compacting in place; 5, 9, 9, 7, 12
    // becomes 5, 9, 12.
    for (std::size_t i = 0; i < marks.size(); ++i)
        if (increasing == 0 || marks[i] > marks[increasing - 1])
            marks[increasing++] = marks[i];
    marks.resize(increasing);
    const std::size_t k = marks.size();
    if (k < 4)
        return;

    struct Record
    {
        Mark mark;
        float meanPeriod;
        float deviation;
    };
    std::vector<Record> kept;
    for (std::size_t i = 0; i < k; ++i)
    {
        // The end marks use their one spacing on both sides. Their deviation stays 0, so they are
        // always kept, and kept holds at least two records.
        const auto before = static_cast<float>(i == 0 ? marks[1] - marks[0] : marks[i] - marks[i - 1]);
        const auto after = static_cast<float>(i == k - 1 ? marks[i] - marks[i - 1] : marks[i + 1] - marks[i]);
        // meanPeriod averages the local means over 7 and 3 marks on each side. An inner mark
        // survives only while both its spacings lie within e^±0.5 of it, about 0.61 to 1.65 times.
        const float meanPeriod = (localMeanPeriod(marks, i, 7) + localMeanPeriod(marks, i, 3)) / 2.0f;
        float deviation = 0.0f;
        if (i != 0 && i != k - 1)
            deviation = std::max(std::fabs(std::log(after / meanPeriod)), std::fabs(std::log(before / meanPeriod)));
        if (deviation <= 0.5f)
            kept.push_back({marks[i], meanPeriod, deviation});
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Record& a, const Record& b) { return a.mark < b.mark; });

    // The filtered marks stay available as refill candidates. cursor only moves forward, because g
    // increases from pair to pair.
    const std::vector<Mark> old = marks;
    marks.clear();
    std::size_t cursor = 0;
    for (std::size_t pair = 0; pair + 1 < kept.size(); ++pair)
    {
        const Record& a = kept[pair];
        const Record& b = kept[pair + 1];
        // q starts as a's rounded mean period and then becomes the last actual spacing. gm is the
        // geometric mean of q and b's rounded period.
        auto q = static_cast<std::int64_t>(a.meanPeriod + 0.5f);
        const auto qb = static_cast<std::int64_t>(b.meanPeriod + 0.5f);
        const float logQb = std::log(static_cast<float>(qb));
        const auto bMark = static_cast<std::int64_t>(b.mark);
        auto g = static_cast<std::int64_t>(a.mark);
        for (;;)
        {
            marks.push_back(static_cast<Mark>(g));
            const float gm = std::exp(0.5f * std::log(static_cast<float>(q)) + 0.5f * logQb);
            // Cycles that still fit before b; the spacing moves geometrically toward b's period.
            const float remaining = static_cast<float>(bMark - g) / gm - 0.5f;
            if (!(remaining >= 1.0f))
                break;
            const float cycles = std::trunc(remaining);
            // The step moves from q toward gm by more when fewer cycles remain. For a at 1000 with
            // q 100, and b at 1440 with period 120: gm ≈ 109.5, remaining ≈ 3.52, cycles 3,
            // stepped ≈ 105.3, step 105. An old mark in [1099, 1110) is taken if there is one,
            // otherwise 1105.
            const float stepped = static_cast<float>(q) + (gm - static_cast<float>(q)) * 2.0f / (cycles + 1.0f) + 0.5f;
            const std::int64_t step = std::max<std::int64_t>(1, static_cast<std::int64_t>(stepped));
            // lo and hi span ±5% of the step and lie at least one sample past g, so every step
            // advances.
            const std::int64_t lo = std::max(g + 1, static_cast<std::int64_t>(static_cast<float>(g) + 0.95f * static_cast<float>(step)));
            const std::int64_t hi = std::max(g + 1, static_cast<std::int64_t>(static_cast<float>(g) + 1.05f * static_cast<float>(step)));
            while (cursor < old.size() && static_cast<std::int64_t>(old[cursor]) < lo)
                ++cursor;
            const std::int64_t next = cursor < old.size() && static_cast<std::int64_t>(old[cursor]) < hi
                                          ? static_cast<std::int64_t>(old[cursor])
                                          : g + step;
            // A step that reaches b (only after a spacing far above b's period) ends the pair.
            if (next >= bMark)
                break;
            q = next - g;
            g = next;
        }
    }
    // Each pair pushed its first mark but not b, so the last kept mark closes the list.
    marks.push_back(kept.back().mark);
}
