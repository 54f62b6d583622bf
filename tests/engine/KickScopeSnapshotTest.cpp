#include "analysis/KickScopeSnapshot.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
/** A kick of n records whose cycle position grows by cyclesPerRecord per record, with samples that name
    their record (left = index, right = -index) so that reads at whole records can be checked. */
KickAnalysis rampAnalysis(std::size_t n, double cyclesPerRecord, double rootFrequency)
{
    KickAnalysis a;
    a.sampleRate = 44100.0;
    a.rootFrequency = rootFrequency;
    for (std::size_t i = 0; i < n; ++i)
    {
        KickCycleRecord r;
        r.cyclePos = (double) i * cyclesPerRecord;
        r.left = (float) i;
        r.right = -(float) i;
        r.envelope = 1.0f;
        r.gain = 1.0f;
        a.records.push_back(r);
    }
    a.position = 0.0;
    a.cyclePos = a.records.empty() ? 0.0 : a.records.back().cyclePos;
    return a;
}

void setCount(KickScopeSnapshot& s, int count)
{
    s.count = count;
    s.entries.resize((std::size_t) count);
}
} // namespace

TEST(KickScopeSnapshot, BuildPlaysTheKickOnceAtItsRootPitch)
{
    // 100 Hz at 44.1 kHz: 441 records per cycle. At an engine rate of 88.2 kHz the root pitch reads half a
    // record per engine sample, so every even entry lands on a whole record.
    KickAnalysis a = rampAnalysis(1000, 100.0 / 44100.0, 100.0);
    a.position = -1.0; // a reader left ended elsewhere is restarted
    KickScopeSnapshot s;
    buildKickSnapshot(s, a, 88200.0, 512);

    EXPECT_TRUE(s.dirty.load());
    EXPECT_EQ(s.sampleRate, 88200.0);
    EXPECT_EQ(s.numColumns, 512);
    EXPECT_EQ(s.entries.size(), 2001u);          // 1000 x 88200 / 44100 + 1
    EXPECT_EQ(s.count, 2 * 999);                 // the step that reaches record 999 ends the reader
    EXPECT_EQ(s.view.load().startOffset, 0);
    EXPECT_EQ(s.view.load().samplesPerColumn, 1.0f);
    EXPECT_LT(a.position, 0.0);                  // the analysis's reader is left ended

    for (int i : { 2, 100, 1000, 1996 })
    {
        EXPECT_FLOAT_EQ(s.entries[(std::size_t) i - 1].left, (float) (i / 2)) << i; // entry i-1 reads record i/2
        EXPECT_FLOAT_EQ(s.entries[(std::size_t) i - 1].right, -(float) (i / 2)) << i;
    }
    // Played at its own pitch, the kick's cycle rate matches the root frequency.
    EXPECT_GT(s.entries[500].pitchMatch, 0.99f);
    // The ending step is silent and has no cycle rate.
    const KickScopeEntry& last = s.entries[(std::size_t) s.count - 1];
    EXPECT_EQ(last.left, 0.0f);
    EXPECT_EQ(last.right, 0.0f);
    EXPECT_EQ(last.pitchMatch, -1.0f);
    EXPECT_EQ(s.entries[(std::size_t) s.count].pitchMatch, -1.0f); // entries past count stay default
}

TEST(KickScopeSnapshot, KickWithoutRootPlaysOneRecordPerStepWithNoPitchMatch)
{
    KickAnalysis a = rampAnalysis(300, 0.01, 0.0);
    KickScopeSnapshot s;
    buildKickSnapshot(s, a, 88200.0, 512);

    EXPECT_EQ(s.entries.size(), 601u);
    EXPECT_EQ(s.count, 299); // steps to records 1..298, then the ending step
    EXPECT_FLOAT_EQ(s.entries[9].left, 10.0f);
    for (int i = 0; i < s.count; ++i)
        ASSERT_EQ(s.entries[(std::size_t) i].pitchMatch, -1.0f) << i;
}

TEST(KickScopeSnapshot, TinyAnalysesGiveAtMostTheEndingEntry)
{
    struct Case
    {
        std::size_t records;
        int count;
        std::size_t entries;
    };
    // No records: the reader is ended from the start. One record: it cannot be reset, so the analysis's own
    // reader (at 0) takes one step, which ends it.
    const Case cases[] = { { 0, 0, 1 }, { 1, 1, 3 } };
    for (const Case& c : cases)
    {
        KickAnalysis a = rampAnalysis(c.records, 0.0, 0.0);
        if (c.records == 0)
            a.position = -1.0;
        KickScopeSnapshot s;
        buildKickSnapshot(s, a, 88200.0, 512);
        EXPECT_EQ(s.count, c.count) << c.records;
        EXPECT_EQ(s.entries.size(), c.entries) << c.records;
        if (c.count > 0)
        {
            EXPECT_EQ(s.entries[0].pitchMatch, -1.0f);
        }
    }
}

TEST(KickScopeSnapshot, AbsurdFileRateGivesABoundedSnapshot)
{
    KickAnalysis a = rampAnalysis(50, 0.0, 0.0);
    a.sampleRate = 0.0;
    KickScopeSnapshot s;
    buildKickSnapshot(s, a, 88200.0, 512);
    EXPECT_EQ(s.entries.size(), 51u);
    EXPECT_EQ(s.count, 49);
}

TEST(KickScopeSnapshot, APictureCutAtTheLimitStillEndsTheReader)
{
    // A tiny file rate makes the kick last far longer than the picture may: the picture stops at its limit
    // of 16M entries, and the reader is left ended as after a whole one.
    KickAnalysis a = rampAnalysis(1000, 0.01, 50.0);
    a.sampleRate = 1.0;
    KickScopeSnapshot s;
    buildKickSnapshot(s, a, 88200.0, 512);
    EXPECT_EQ(s.entries.size(), 16777216u);
    EXPECT_EQ(s.count, 16777216);
    EXPECT_EQ(a.position, -1.0);
    EXPECT_EQ(a.cyclePos, 0.0);
    EXPECT_EQ(a.envelope, 0.0);
}

TEST(KickScopeSnapshot, SetViewRangeUsesTheSnapshotLength)
{
    struct Case
    {
        int count;
        float lo, hi;
        int startOffset;
        float samplesPerColumn;
    };
    const Case cases[] = {
        { 1000, 0.0f, 1.0f, 0, 1.953125f },
        { 1000, 0.25f, 0.5f, 237, 1.0f }, // widened to hi = 0.762; (1 - 0.762) x 1000 in float is just below 238
        { 300, 0.0f, 1.0f, 0, 1.0f },     // widened beyond the start, lo about -0.7067
        { 1000, -0.5f, 0.25f, 750, 1.46484375f }, // no validity test: a negative lo is used as it is
        { 0, 0.0f, 1.0f, 0, 1.0f },               // an empty snapshot still gets a usable view
    };
    for (const Case& c : cases)
    {
        KickScopeSnapshot s;
        setCount(s, c.count);
        s.setViewRange(c.lo, c.hi);
        const ScopeView v = s.view.load();
        EXPECT_EQ(v.startOffset, c.startOffset) << c.count << " " << c.lo << " " << c.hi;
        EXPECT_EQ(v.samplesPerColumn, c.samplesPerColumn) << c.count << " " << c.lo << " " << c.hi;
    }
}

TEST(KickScopeSnapshot, OnlyAChangedViewMakesItDirty)
{
    KickScopeSnapshot s;
    setCount(s, 1000);
    s.setViewRange(0.25f, 0.5f);
    s.dirty.store(false);

    s.setViewRange(0.25f, 0.5f);
    EXPECT_FALSE(s.dirty.load());
    s.setViewRange(0.25f, 0.501f); // widened to the same view
    EXPECT_FALSE(s.dirty.load());

    s.setViewRange(0.6f, 0.7f); // widened past 1: the offset moves to 0, the width stays 1
    EXPECT_EQ(s.view.load().startOffset, 0);
    EXPECT_TRUE(s.dirty.load());

    s.dirty.store(false);
    s.setViewRange(0.0f, 1.0f); // the offset stays 0, the width changes
    EXPECT_TRUE(s.dirty.load());
}
