#include "analysis/KickSlotTable.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
/** A kick of n records at a root of 100 Hz (441 records per cycle at 44.1 kHz) whose samples hold `tag`. */
std::unique_ptr<KickAnalysis> makeKick(std::size_t n, float tag = 0.5f)
{
    auto a = std::make_unique<KickAnalysis>();
    a->sampleRate = 44100.0;
    a->rootFrequency = 100.0;
    a->records.resize(n);
    for (std::size_t i = 0; i < n; ++i)
    {
        a->records[i].cyclePos = (double) i / 441.0;
        a->records[i].left = tag;
        a->records[i].right = tag;
        a->records[i].envelope = 1.0f;
    }
    a->position = 0.0;
    return a;
}

class KickSlots : public ::testing::Test
{
protected:
    double engineRate = 88200.0;
    KickSlotTable table { &engineRate };

    void insertNamed(const std::string& name, std::size_t n = 64)
    {
        auto a = makeKick(n);
        ASSERT_TRUE(table.insert(name, a));
        EXPECT_EQ(a, nullptr);
    }

    void fill(int count)
    {
        for (int i = 0; i < count; ++i)
            insertNamed("kick" + std::to_string(i));
    }

    std::vector<int> ages() const
    {
        std::vector<int> out;
        for (int i = 0; i < KickSlotTable::numSlots; ++i)
            out.push_back(table.slot(i).age);
        return out;
    }
};
} // namespace

TEST_F(KickSlots, StartsEmptyWithNothingCurrent)
{
    EXPECT_EQ(table.current(), -1);
    EXPECT_EQ(table.currentSlot(), nullptr);
    EXPECT_EQ(table.zoomLo, 0.0f);
    EXPECT_EQ(table.zoomHi, 1.0f);

    const auto lease = table.acquire(KickReaderThread::audio);
    EXPECT_EQ(lease.index(), -1);
    EXPECT_EQ(lease.analysis(), nullptr);
    EXPECT_EQ(lease.snapshot(), nullptr);
    EXPECT_EQ(lease.name(), "");
    EXPECT_EQ(lease.rootFrequency(), 0.0);
}

TEST_F(KickSlots, DistinctInsertsFillInIndexOrderThenReplaceTheOldest)
{
    const int expectedSlot[18] = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1 };
    for (int i = 0; i < 18; ++i)
    {
        insertNamed("kick" + std::to_string(i));
        EXPECT_EQ(table.current(), expectedSlot[i]) << i;
        EXPECT_EQ(table.slot(expectedSlot[i]).name, "kick" + std::to_string(i));

        if (i == 4) // five inserts: filled slots count down from 4, every empty slot has the age 5
        {
            EXPECT_EQ(ages(), (std::vector<int> { 4, 3, 2, 1, 0, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5 }));
        }
        if (i == 15) // full: one age each, slot 0 inserted longest ago
        {
            EXPECT_EQ(ages(), (std::vector<int> { 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0 }));
        }
    }
    EXPECT_EQ(ages(), (std::vector<int> { 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2 }));
}

TEST_F(KickSlots, SelectingACachedKickKeepsAgesAndItsReader)
{
    fill(3);
    KickAnalysis* first = table.slot(0).analysis.get();
    first->position = 12.5; // as left by an earlier block
    table.slot(0).snapshot->dirty.store(false);
    const auto before = ages();

    EXPECT_TRUE(table.selectByName("kick0"));
    EXPECT_EQ(table.current(), 0);
    EXPECT_EQ(ages(), before);
    EXPECT_EQ(first->position, 12.5);
    EXPECT_EQ(table.slot(0).analysis.get(), first);
    EXPECT_TRUE(table.slot(0).snapshot->dirty.load()); // read again even though its view did not change

    EXPECT_FALSE(table.selectByName("kick9"));
    EXPECT_EQ(table.current(), 0);
    EXPECT_EQ(ages(), before);
}

TEST_F(KickSlots, NamesAreComparedExactly)
{
    insertNamed("/kicks/Boom.wav");
    for (const char* other : { "/kicks/Boom.wav ", "/kicks/boom.wav", "/kicks/Boom.wa" })
    {
        EXPECT_FALSE(table.selectByName(other)) << other;
        insertNamed(other);
    }
    EXPECT_EQ(table.current(), 3);
    EXPECT_TRUE(table.selectByName("/kicks/Boom.wav"));
    EXPECT_EQ(table.current(), 0);
}

TEST_F(KickSlots, EmptyNameSelectsTheFirstNeverFilledSlotUntilTheTableIsFull)
{
    fill(2);
    EXPECT_TRUE(table.selectByName(""));
    EXPECT_EQ(table.current(), 2);
    {
        const auto lease = table.acquire(KickReaderThread::render);
        EXPECT_EQ(lease.index(), 2);
        EXPECT_EQ(lease.analysis(), nullptr);
        EXPECT_EQ(lease.snapshot(), nullptr);
        EXPECT_EQ(lease.rootFrequency(), 0.0);
    }

    fill(16);
    const int current = table.current();
    const auto before = ages();
    EXPECT_FALSE(table.selectByName(""));
    EXPECT_EQ(table.current(), current);
    EXPECT_EQ(ages(), before);
}

TEST_F(KickSlots, KickWithoutRecordsIsCurrentWithoutSnapshot)
{
    table.zoomLo = 0.25f;
    table.zoomHi = 0.5f;
    auto empty = std::make_unique<KickAnalysis>();
    EXPECT_TRUE(table.insert("silence.wav", empty));
    std::unique_ptr<KickAnalysis> none;
    EXPECT_TRUE(table.insert("none.wav", none));

    for (int i : { 0, 1 })
    {
        EXPECT_NE(table.slot(i).analysis, nullptr);
        EXPECT_EQ(table.slot(i).snapshot, nullptr);
    }
    EXPECT_EQ(table.slot(0).name, "silence.wav");
    EXPECT_EQ(table.current(), 1);
    EXPECT_TRUE(table.selectByName("silence.wav"));
}

TEST_F(KickSlots, InsertBuildsTheSnapshotWithTheStoredZoomAndLeavesTheReaderEnded)
{
    // 1025 records at the root pitch and twice the file rate: 2048 entries, so the view's numbers are exact.
    table.setZoomRange(0.25f, 0.75f);
    auto a = makeKick(1025, 0.7f);
    table.insert("zoomed", a);

    const KickSlot& s = table.slot(0);
    ASSERT_NE(s.snapshot, nullptr);
    EXPECT_EQ(s.snapshot->count, 2048);
    EXPECT_EQ(s.snapshot->sampleRate, 88200.0);
    EXPECT_EQ(s.snapshot->numColumns, 512);
    EXPECT_EQ(s.snapshot->view.load().startOffset, 512);
    EXPECT_EQ(s.snapshot->view.load().samplesPerColumn, 2.0f);
    EXPECT_FLOAT_EQ(s.snapshot->entries[1000].left, 0.7f);
    // A kick that becomes current during a held note stays silent until the next note start.
    EXPECT_LT(s.analysis->position, 0.0);

    // A later zoom reaches the current snapshot; selecting re-applies the stored range.
    table.setZoomRange(0.0f, 1.0f);
    EXPECT_EQ(s.snapshot->view.load().samplesPerColumn, 4.0f);
    insertNamed("other");
    table.zoomLo = 0.5f;
    table.zoomHi = 1.0f;
    table.selectByName("zoomed");
    EXPECT_EQ(s.snapshot->view.load().startOffset, 0);
    EXPECT_EQ(s.snapshot->view.load().samplesPerColumn, 2.0f);
}

TEST_F(KickSlots, ReplacedCurrentKickStaysAliveUntilTheLeaseThatHoldsItEnds)
{
    fill(16);
    ASSERT_TRUE(table.selectByName("kick0")); // slot 0 is current and the oldest
    EXPECT_EQ(table.retiredCount(), 0u);

    auto audio = std::make_unique<KickSlotTable::Lease>(table.acquire(KickReaderThread::audio));
    KickAnalysis* held = audio->analysis();
    ASSERT_NE(held, nullptr);

    insertNamed("replacement", 100);
    EXPECT_EQ(table.current(), 0);
    EXPECT_EQ(table.retiredCount(), 1u);

    // The block in progress still plays the old kick, intact; a new frame sees the new one.
    EXPECT_EQ(audio->name(), "kick0");
    EXPECT_EQ(held->records.size(), 64u);
    held->position = 3.0; // the audio thread may go on stepping its reader
    {
        const auto render = table.acquire(KickReaderThread::render);
        EXPECT_EQ(render.name(), "replacement");
        EXPECT_EQ(render.analysis()->records.size(), 100u);
        table.collectGarbage();
        EXPECT_EQ(table.retiredCount(), 1u); // the render lease began after the swap: it does not matter
    }

    audio.reset();
    EXPECT_EQ(table.retiredCount(), 1u); // freed by the message thread, never by the reader
    table.collectGarbage();
    EXPECT_EQ(table.retiredCount(), 0u);
}

TEST_F(KickSlots, RetiredKickIsFreedOnceEveryLeaseFromBeforeTheSwapHasEnded)
{
    fill(16);
    table.selectByName("kick0");

    // Both readers inside a lease at the swap.
    auto audio = std::make_unique<KickSlotTable::Lease>(table.acquire(KickReaderThread::audio));
    auto render = std::make_unique<KickSlotTable::Lease>(table.acquire(KickReaderThread::render));
    insertNamed("new0");
    EXPECT_EQ(table.retiredCount(), 1u);

    // The audio thread finishes its block and starts another: its old lease no longer counts.
    audio = std::make_unique<KickSlotTable::Lease>(table.acquire(KickReaderThread::audio));
    EXPECT_EQ(audio->name(), "new0");
    table.collectGarbage();
    EXPECT_EQ(table.retiredCount(), 1u); // the render frame from before the swap is still running

    render.reset();
    table.collectGarbage();
    EXPECT_EQ(table.retiredCount(), 0u);

    // With no lease in progress, an insert frees what it replaces at once.
    audio.reset();
    insertNamed("new1");
    EXPECT_EQ(table.retiredCount(), 0u);
}
