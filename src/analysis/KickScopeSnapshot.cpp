#include "analysis/KickScopeSnapshot.h"

#include "engine/KickPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
// 16M engine samples (over 3 minutes at 88.2 kHz) is far beyond any kick; the limit only keeps a file
// with an absurd stated rate (0, or a few Hz) from asking for gigabytes.
constexpr double maxSnapshotEntries = 16777216.0;

// The widest column a read takes: far beyond any snapshot, and small enough that trunc(width) and every
// planned count fit an int.
constexpr float maxColumnWidth = 1073741824.0f;
} // namespace

void KickScopeSnapshot::setViewRange(float lo, float hi) noexcept
{
    ScopeView next; // a snapshot without entries keeps the whole view {0, 1}
    if (count > 0)
    {
        const float length = (float) count;
        widenViewRange(lo, hi, (float) numColumns / length);

        next.startOffset = viewOffsetFromProduct((double) ((1.0f - hi) * length)); // the product is taken in float
        next.samplesPerColumn = std::max(1.0f, (hi - lo) * length / (float) numColumns);
    }

    const ScopeView previous = view.exchange(next);
    // Written as a negated equality so that a NaN width counts as a change.
    if (previous.startOffset != next.startOffset || ! (previous.samplesPerColumn == next.samplesPerColumn))
        dirty.store(true);
}

void buildKickSnapshot(KickScopeSnapshot& snapshot, KickAnalysis& analysis, double rate, int numColumns)
{
    snapshot.dirty.store(true);
    snapshot.sampleRate = rate;
    snapshot.numColumns = numColumns;

    double length = (double) analysis.records.size() * rate / analysis.sampleRate + 1.0;
    if (! (length < maxSnapshotEntries))
    {
        // A file rate of 0 (NaN or infinite length) plays one record per step; anything else is cut
        // at the limit.
        length = std::isfinite(length) ? maxSnapshotEntries
                                       : std::min((double) analysis.records.size() + 1.0, maxSnapshotEntries);
    }
    const auto total = (std::uint64_t) length;

    snapshot.entries.assign((std::size_t) total, KickScopeEntry {});
    snapshot.view.store(ScopeView {});

    // With fewer than 2 records the reader keeps the state the analysis already has.
    resetKickReader(analysis);

    const double frequency = analysis.rootFrequency;
    snapshot.count = 0;
    for (std::uint64_t i = 0; i < total; ++i)
    {
        if (analysis.position < 0.0)
            break;

        const KickStereoSample s = stepKickReader(analysis, frequency, rate);
        const double cycleRate = (analysis.prevCyclePos >= 0.0 && analysis.cyclePos > analysis.prevCyclePos)
                                     ? (analysis.cyclePos - analysis.prevCyclePos) * rate
                                     : 0.0;
        snapshot.entries[(std::size_t) i] = makeKickScopeEntry(s.left, s.right, (float) cycleRate, (float) frequency);
        ++snapshot.count;
    }

    // A picture cut at the limit leaves the reader where a full one would have left it: ended, so that
    // the kick waits for its next note start.
    if (analysis.position >= 0.0)
    {
        analysis.position = -1.0;
        analysis.cyclePos = 0.0;
        analysis.envelope = 0.0;
    }
}

int KickScopeSnapshot::readColumns(ScopeColumnStats (&columns)[scopeColumnCount], int* samplesPerColumnInt) noexcept
{
    if (! dirty.load())
        return 0;

    // One load of the view; its numbers are brought into range before they index anything.
    const ScopeView v = view.load();
    const long long s = std::max(v.startOffset, 0);
    const float w = clampColumnWidth(v.samplesPerColumn, maxColumnWidth);
    if (samplesPerColumnInt != nullptr)
        *samplesPerColumnInt = (int) w;

    const int n = std::clamp(numColumns, 0, scopeColumnCount);
    const float product = (float) n * w; // taken in float, as the screen width is defined
    const long long width = (long long) product;
    const long long first = (long long) count - s - width;

    // A snapshot without entries reads nothing: every column keeps the empty value.
    const long long size = count > 0 ? (long long) entries.size() : 0;
    long long position = std::max(first, 0LL);

    ScopeColumnPlanner planner(w);
    for (int c = 0; c < n; ++c)
    {
        const int planned = planner.next();
        const long long stop = std::min(position + planned, size);
        ScopeColumnAccumulator column;
        const int read = (int) std::max(stop - position, 0LL);
        if (read > 0)
            column.addRun(entries.data() + position, nullptr, read); // a snapshot has no bass: 0 throughout
        position += read;
        planner.columnDone(read);
        columns[c] = column.finish(planned);
    }

    // A view change made while this read ran can be lost here; the next selection, view change or switch
    // to the still picture marks the snapshot again.
    dirty.store(false);
    return n;
}
