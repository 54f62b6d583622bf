/*
 * Drives ScopeRingBuffer through its public fields. A fixture owns an engine rate of 88200, hands
 * the ring its address, and feeds it blocks of paired kick and bass entries through push. The
 * tests cover wrapping past the end of the 524288-entry arrays and the silence counter, which is
 * capped one above a 131072-pair view. They also cover freezing with toggleFreeze: missed pairs
 * are written as silence only at the first push after resuming. Finally they check how
 * setViewRange derives startOffset, samplesPerColumn and a reader position one screen behind the
 * writer.
 */
#include "analysis/ScopeRingBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
// Two parallel arrays of equal length, so push gets matching kick and bass pointers; size reports
// the kick length, which the constructor makes equal to the bass length.
struct Block
{
    std::vector<KickScopeEntry> kick;
    std::vector<BassScopeEntry> bass;

    explicit Block(std::size_t n, KickScopeEntry k = {}, BassScopeEntry b = {}) : kick(n, k), bass(n, b) {}
    std::uint64_t size() const { return kick.size(); }
};

class ScopeRing : public ::testing::Test
{
protected:
    double engineRate = 88200.0;
    // The ring is given the address of engineRate, declared just before it so it is initialised
    // first; the resume tests rely on that rate through the 0.15 × 88200 cap.
    ScopeRingBuffer ring { &engineRate };

    void push(const Block& b) { ring.push(b.kick.data(), b.bass.data(), b.size()); }
    // Left and right sum to 1 and the bass sample is 0.25, so every pushed pair counts as sound
    // and drops the silence count to 0.
    void pushLoud(std::size_t n) { push(Block(n, { 0.5f, 0.5f, 1.0f }, { 0.25f, 0.0f, 0.0f })); }
};
} // namespace

TEST_F(ScopeRing, StartsRunningWithAStillPictureAndFullAllocation)
{
    // 131073 is one above the 131072 pairs the tests call one view (512 columns of 256 entries at
    // the full zoom).
    EXPECT_EQ(ring.kickEntries.size(), 524288u);
    EXPECT_EQ(ring.bassEntries.size(), 524288u);
    EXPECT_EQ(ring.kickEntries[1234].pitchMatch, -1.0f);
    EXPECT_TRUE(ring.running.load());
    EXPECT_EQ(ring.silentCount.load(), 131073);
    EXPECT_EQ(ring.view.load().startOffset, 0);
    EXPECT_EQ(ring.view.load().samplesPerColumn, 1.0f);
}

TEST_F(ScopeRing, PushWrapsAroundTheEndOfTheRing)
{
    // Starting three slots before the end makes the five pairs land on 524285, 524286, 524287, 0
    // and 1, leaving writeIndex at 2.
    ring.writeIndex.store(524288 - 3);
    Block b(5);
    for (std::size_t k = 0; k < 5; ++k)
    {
        b.kick[k] = { (float) k + 1.0f, 0.0f, 0.5f };
        b.bass[k] = { 0.0f, (float) k + 10.0f, 0.0f };
    }
    push(b);

    const int expectedPositions[] = { 524285, 524286, 524287, 0, 1 };
    for (int k = 0; k < 5; ++k)
    {
        EXPECT_EQ(ring.kickEntries[(std::size_t) expectedPositions[k]].left, (float) k + 1.0f);
        EXPECT_EQ(ring.bassEntries[(std::size_t) expectedPositions[k]].lfo, (float) k + 10.0f);
    }
    EXPECT_EQ(ring.writeIndex.load(), 2);
}

TEST_F(ScopeRing, CountsSilenceFromTheMonoKickAndTheBassSample)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* what;
        int before;
        KickScopeEntry kick;
        BassScopeEntry bass;
        int after; // for a block of 100 such pairs
    };
    // Each case presets the counter, pushes 100 identical pairs and checks the result. Silent
    // pairs add to the count up to 131073, while any sounding pair drops it to 0, even a tiny bass
    // sample of 1e-30 or a NaN. Left and right are judged by their sum, so 0.3 and -0.3 cancel.
    const Case cases[] = {
        { "zeros add the block", 1000, { 0.0f, 0.0f, -1.0f }, { 0.0f, 0.0f, 0.0f }, 1100 },
        { "opposite channels cancel", 0, { 0.3f, -0.3f, 0.5f }, { 0.0f, 0.0f, 0.0f }, 100 },
        { "pitch match, lfo and detune are not looked at", 7, { 0.0f, 0.0f, 0.9f }, { 0.0f, 0.7f, -0.2f }, 107 },
        { "the count stops one above the view", 131000, {}, {}, 131073 },
        { "a kick sample is sound", 5000, { 0.1f, 0.0f, -1.0f }, {}, 0 },
        { "a bass sample is sound", 5000, {}, { 1e-30f, 0.0f, 0.0f }, 0 },
        { "NaN is not silent", 5000, { nan, 0.0f, -1.0f }, {}, 0 },
    };
    for (const Case& c : cases)
    {
        ring.silentCount.store(c.before);
        push(Block(100, c.kick, c.bass));
        EXPECT_EQ(ring.silentCount.load(), c.after) << c.what;
    }

    // One sounding pair anywhere in a block resets the count.
    Block mixed(50);
    // Only the last of 50 pairs sounds, so the reset cannot depend on where in the block the sound
    // falls.
    mixed.bass[49].sample = 0.5f;
    ring.silentCount.store(300);
    push(mixed);
    EXPECT_EQ(ring.silentCount.load(), 0);
}

TEST_F(ScopeRing, FrozenRingOnlyCountsMissedPairsUpToOneView)
{
    pushLoud(10);
    ring.toggleFreeze();
    EXPECT_FALSE(ring.running.load());

    const KickScopeEntry before = ring.kickEntries[10];
    // While frozen, pushes only add to missed, which is clamped at one view: 100000 stays 100000,
    // and 200000 is held at 131072. writeIndex, the entries and the silence count stay untouched.
    pushLoud(100000);
    EXPECT_EQ(ring.missed.load(), 100000);
    pushLoud(100000);
    EXPECT_EQ(ring.missed.load(), 131072);

    EXPECT_EQ(ring.writeIndex.load(), 10);
    EXPECT_EQ(ring.silentCount.load(), 0);
    EXPECT_EQ(ring.kickEntries[10].left, before.left);

    // A view change while frozen still repositions the reader over the frozen entries.
    ring.readIndex.store(0);
    ring.setViewRange(0.0f, 1.0f);
    // The reader lands one view plus one behind the frozen writer: 10 - 0 - 131072 - 1 is
    // negative, so 524288 is added.
    EXPECT_EQ(ring.readIndex.load(), 10 - 131073 + 524288);
}

TEST_F(ScopeRing, ResumeWritesTheMissedPairsAsSilenceAtTheNextPush)
{
    pushLoud(1000); // fills 0..999 with sound and resets the silence count
    // Moving the writer 500 before the end makes the later 131072-pair gap cross position 0 and
    // overwrite the sound left at 0..999.
    ring.writeIndex.store(524288 - 500); // let the gap wrap around
    pushLoud(500);
    ASSERT_EQ(ring.writeIndex.load(), 0);
    pushLoud(1000); // positions 0..999 sound again
    ring.writeIndex.store(524288 - 500);

    ring.toggleFreeze();
    for (int k = 0; k < 441; ++k)
        pushLoud(1000); // 441,000 host samples frozen
    ring.toggleFreeze();
    EXPECT_TRUE(ring.running.load());

    // The message thread wrote nothing; the audio thread's next push writes the gap first.
    EXPECT_EQ(ring.writeIndex.load(), 524288 - 500);
    EXPECT_EQ(ring.kickEntries[0].left, 0.5f);

    // Even an empty block triggers the deferred gap write: 131072 silent pairs from 523788, ending
    // at (523788 + 131072) mod 524288 = 130572, so 130571 is the last gap position checked.
    push(Block(0));
    EXPECT_EQ(ring.writeIndex.load(), (524288 - 500 + 131072) % 524288);
    EXPECT_EQ(ring.missed.load(), 0);
    // After a resume the count is lowered to 131072 - trunc(0.15 × 88200) = 131072 - 13230 instead
    // of rising to 131073 from the silent gap.
    EXPECT_EQ(ring.silentCount.load(), 117842); // 131072 - trunc(0.15 x 88200)
    for (int p : { 524288 - 500, 524287, 0, 999, 130571 })
    {
        EXPECT_EQ(ring.kickEntries[(std::size_t) p].left, 0.0f) << p;
        EXPECT_EQ(ring.kickEntries[(std::size_t) p].pitchMatch, -1.0f) << p;
        EXPECT_EQ(ring.bassEntries[(std::size_t) p].sample, 0.0f) << p;
    }
}

TEST_F(ScopeRing, ResumedBlockFollowsTheGapAndItsSoundClearsTheCount)
{
    pushLoud(10);
    ring.toggleFreeze();
    pushLoud(100);
    ring.toggleFreeze();

    Block b(3, { 0.5f, 0.5f, 1.0f });
    b.kick[0].left = 0.75f;
    push(b);
    // The block follows the 10 sound pairs and the 100-pair gap, so the gap ends at 109 and the
    // block's first entry sits at 110; its sound resets the count.
    EXPECT_EQ(ring.writeIndex.load(), 10 + 100 + 3);
    EXPECT_EQ(ring.kickEntries[109].left, 0.0f);
    EXPECT_EQ(ring.kickEntries[110].left, 0.75f);
    EXPECT_EQ(ring.silentCount.load(), 0);

    // The gap is written once: a second resume-free push adds no silence.
    push(Block(0));
    EXPECT_EQ(ring.writeIndex.load(), 113);
}

TEST_F(ScopeRing, ResumeRightAfterFreezeWritesNothingButCapsTheSilence)
{
    ASSERT_EQ(ring.silentCount.load(), 131073);
    ring.toggleFreeze();
    ring.toggleFreeze();
    // Nothing was pushed while frozen, so missed is 0 and nothing is written, yet the count still
    // drops from 131073 to the same 117842 cap.
    push(Block(0));
    EXPECT_EQ(ring.writeIndex.load(), 0);
    EXPECT_EQ(ring.silentCount.load(), 117842);

    // Silent blocks then grow it again up to one above the view.
    push(Block(20000));
    // 20000 silent pairs would carry 117842 past 131073; the count stops there.
    EXPECT_EQ(ring.silentCount.load(), 131073);
}

TEST_F(ScopeRing, SetViewRangeGivesTheViewAndMovesTheReaderOneScreenBack)
{
    struct Case
    {
        float lo, hi;
        int startOffset;
        float samplesPerColumn;
    };
    // Cases show startOffset = (1 - hi) × 131072 and samplesPerColumn = (hi - lo) × 256, with a
    // range narrower than 1/256 widened to that width. For example, 0.25..0.5 gives 0.5 × 131072 =
    // 65536 and 0.25 × 256 = 64. A widened range that passes 1 is shifted back so that hi = 1.
    const Case cases[] = {
        { 0.0f, 1.0f, 0, 256.0f },
        { 0.25f, 0.5f, 65536, 64.0f },
        { 0.5f, 0.5f, 65024, 1.0f },       // widened to (0.5, 0.50390625)
        { 0.0f, 0.00001f, 130560, 1.0f },  // widened to hi = 0.00390625
        { 0.998046875f, 1.0f, 0, 1.0f },   // widened past 1, shifted back to (0.99609375, 1)
    };
    for (const Case& c : cases)
    {
        ring.writeIndex.store(70000);
        ring.setViewRange(c.lo, c.hi);
        const ScopeView v = ring.view.load();
        EXPECT_EQ(v.startOffset, c.startOffset) << c.lo << " " << c.hi;
        EXPECT_EQ(v.samplesPerColumn, c.samplesPerColumn) << c.lo << " " << c.hi;
        // The reader sits ceil(512 × samplesPerColumn) + 1 entries behind the view's start,
        // wrapped into the ring. For the full view that is 70000 - 0 - 131072 - 1 = -61073, which
        // becomes 463215.
        const int expected = 70000 - c.startOffset - (int) std::ceil(512.0f * c.samplesPerColumn) - 1;
        EXPECT_EQ(ring.readIndex.load(), expected < 0 ? expected + 524288 : expected) << c.lo << " " << c.hi;
    }
}

TEST_F(ScopeRing, NegativeRangeKeepsTheViewAndOnlyRepositionsTheReader)
{
    ring.setViewRange(0.25f, 0.5f);
    ring.writeIndex.store(100);
    // A negative range keeps the earlier view (65536, 64) and only recomputes the reader against
    // writeIndex 100: 100 - 65536 - 32768 - 1 + 524288 = 426083.
    ring.setViewRange(-1.0f, -1.0f);
    const ScopeView v = ring.view.load();
    EXPECT_EQ(v.startOffset, 65536);
    EXPECT_EQ(v.samplesPerColumn, 64.0f);
    EXPECT_EQ(ring.readIndex.load(), 100 - 65536 - 512 * 64 - 1 + 524288);
}
