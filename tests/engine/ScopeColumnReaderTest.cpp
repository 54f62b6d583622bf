/*
 * Checks how scope columns are read from the live ring and from a kick snapshot. The ring fixture
 * pushes entries whose values count up by one, so each column's minimum and maximum show which
 * entries it covered and how far the read index moved. Ring reads return only whole columns, leave
 * partial ones waiting, skip to the newest screen when too far behind, and stay inside the ring
 * for any view or index. Snapshot reads fill a whole screen once per dirty mark. A last test
 * compares each column bit for bit with a one-entry-at-a-time planner and accumulator reference.
 */
#include "analysis/KickScopeSnapshot.h"
#include "analysis/ScopeRingBuffer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace
{
// Must match the ring's entry count: the tests wrap indices modulo it and fill kickEntries up to
// it.
constexpr int capacity = 524288;
// An empty column keeps kickMin at this value and allMax at its negative.
constexpr float maxFloat = std::numeric_limits<float>::max();

/** A ring whose entries count the pushed host samples: entry number i has the kick mono value i (left =
    right = i), the bass sample -i and a pitch match of 1, so that a column's minimum and maximum name its
    first and last entry. */
class RingReader : public ::testing::Test
{
protected:
    // Declared before ring so that it is already set when the ring's constructor gets its address.
    double engineRate = 88200.0;
    std::unique_ptr<ScopeRingBuffer> ring = std::make_unique<ScopeRingBuffer>(&engineRate);
    ScopeColumnStats columns[scopeColumnCount];
    // Reset to -1 before each read, so a test can see whether readColumns wrote the width.
    int whole = -1;
    // Total pushed so far, which is also the value the next pushed entry will carry.
    long pushed = 0;

    void pushCounted(long n)
    {
        std::vector<KickScopeEntry> kick((std::size_t) n);
        std::vector<BassScopeEntry> bass((std::size_t) n);
        for (long k = 0; k < n; ++k)
        {
            // Exact as a float while below 2^24; the largest count in these tests is 441100.
            const float v = (float) (pushed + k);
            kick[(std::size_t) k] = { v, v, 1.0f };
            // The negated bass value makes a column's bassMax minus its first entry, checking bass
            // against kick.
            bass[(std::size_t) k] = { -v, 0.0f, 0.0f };
        }
        ring->push(kick.data(), bass.data(), (std::uint64_t) n);
        pushed += n;
    }

    /** Marks everything written so far as read. */
    void catchUp() { ring->readIndex.store((ring->writeIndex.load() + capacity - 1) % capacity); }

    int read()
    {
        whole = -1;
        return ring->readColumns(columns, &whole);
    }

    // Values rise by one per entry, so max - min + 1 is the count, e.g. 256..511 gives 256.
    static int entriesIn(const ScopeColumnStats& c) { return (int) (c.kickMax - c.kickMin) + 1; }
};
} // namespace

TEST_F(RingReader, ReadsWholeColumnsOfTheNewEntries)
{
    struct Case
    {
        const char* what;
        ScopeView view;
        long fresh;                  // entries pushed after catching up
        std::vector<int> counts;     // entries per column read
        long firstValue;             // value of the first entry read, relative to the catch-up point
    };
    // Column boundaries fall where the running width is truncated: width 1.5 ends columns after 1,
    // 3, 4 and 6 entries, hence 1, 2, 1, 2 with the seventh entry left waiting; width 2.5 gives 2
    // then 3.
    const Case cases[] = {
        { "width 2.5, five entries", { 0, 2.5f }, 5, { 2, 3 }, 0 },
        { "width 2.5, four entries: two stay unread", { 0, 2.5f }, 4, { 2 }, 0 },
        { "width 1.5", { 0, 1.5f }, 7, { 1, 2, 1, 2 }, 0 },
        { "nothing new", { 0, 256.0f }, 0, {}, 0 },
        { "less than one column", { 0, 256.0f }, 255, {}, 0 },
    };
    // Each case first pushes and catches up, so it starts with nothing waiting whatever the
    // previous case left.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        pushCounted(1000);
        catchUp();
        const long base = pushed;
        const int readBefore = ring->readIndex.load();
        // Stored directly, bypassing setViewRange, to set an exact width.
        ring->view.store(c.view);
        pushCounted(c.fresh);

        const int n = read();
        ASSERT_EQ(n, (int) c.counts.size());
        // The truncated width is written even when no column is returned, as in the two empty
        // cases.
        EXPECT_EQ(whole, (int) c.view.samplesPerColumn);
        long expectedFirst = base + c.firstValue;
        int total = 0;
        for (int i = 0; i < n; ++i)
        {
            EXPECT_EQ(columns[i].kickMin, (float) expectedFirst) << i;
            EXPECT_EQ(entriesIn(columns[i]), c.counts[(std::size_t) i]) << i;
            EXPECT_EQ(columns[i].bassMax, -(float) expectedFirst) << i;
            expectedFirst += c.counts[(std::size_t) i];
            total += c.counts[(std::size_t) i];
        }
        // Only the entries of returned columns are consumed; the rest stay waiting for the next
        // frame.
        EXPECT_EQ(ring->readIndex.load(), (readBefore + total) % capacity);
    }
}

TEST_F(RingReader, FullViewAfterSetViewRangeReadsOneScreenUpToTheNewestEntry)
{
    pushCounted(200000);
    ring->setViewRange(0.0f, 1.0f);
    // The full view is 512 columns of 256, i.e. 131072 entries ending at the newest, 199999.
    ASSERT_EQ(read(), 512);
    EXPECT_EQ(whole, 256);
    for (int i = 0; i < 512; ++i)
    {
        EXPECT_EQ(entriesIn(columns[i]), 256) << i;
        EXPECT_EQ(columns[i].kickMin, (float) (200000 - 131072 + 256 * i)) << i;
    }
    // No wrap has happened yet, so readIndex names the last entry read, one behind writeIndex.
    EXPECT_EQ(ring->readIndex.load(), ring->writeIndex.load() - 1);

    // The next frame brings only what is new.
    pushCounted(800);
    // 800 new entries make three columns of 256 (768); the remaining 32 wait, so the next read
    // returns 0.
    ASSERT_EQ(read(), 3);
    EXPECT_EQ(columns[0].kickMin, 200000.0f);
    EXPECT_EQ(columns[2].kickMax, 200000.0f + 767.0f);
    EXPECT_EQ(read(), 0);
}

TEST_F(RingReader, AReaderFarBehindSkipsToTheNewestScreen)
{
    // Width 1, then 10 s at 44.1 kHz without a read.
    pushCounted(100);
    catchUp();
    ring->view.store({ 0, 1.0f });
    // 441000 waiting entries at width 1 exceed one 512-column screen, so the older ones are
    // dropped.
    pushCounted(441000);

    ASSERT_EQ(read(), 512);
    for (int i = 0; i < 512; ++i)
    {
        EXPECT_EQ(entriesIn(columns[i]), 1) << i;
        EXPECT_EQ(columns[i].kickMin, (float) (pushed - 512 + i)) << i;
    }
    EXPECT_EQ(ring->readIndex.load(), ring->writeIndex.load() - 1);
}

TEST_F(RingReader, AStartOffsetKeepsTheNewestEntriesOutOfThePicture)
{
    pushCounted(300000);
    // A range ending at 0.5 spans 65536 entries (128 per column) and holds back the newest 65536.
    ring->setViewRange(0.0f, 0.5f); // start offset 65536, 128 entries per column
    ASSERT_EQ(ring->view.load().startOffset, 65536);
    ASSERT_EQ(read(), 512);
    EXPECT_EQ(whole, 128);
    EXPECT_EQ(columns[511].kickMax, (float) (pushed - 65536 - 1));

    // Later frames never come closer to the newest entry than the offset.
    for (int frame = 0; frame < 20; ++frame)
    {
        pushCounted(700);
        const int n = read();
        for (int i = 0; i < n; ++i)
            EXPECT_LT(columns[i].kickMax, (float) (pushed - 65536));
    }
    // 20 frames of 700 add 14000 entries; 14000 % 128 = 48 stay waiting behind the last whole
    // column.
    EXPECT_EQ(ring->readIndex.load(), (int) (pushed - 65536 - 1 - 700 * 20 % 128) % capacity);
}

TEST_F(RingReader, ColumnsRunOnAcrossTheWrapOfTheRing)
{
    // 524288 - 300 + 1000 wraps writeIndex to 700, so the 250 columns of 4 cross the ring's end.
    ring->writeIndex.store(capacity - 300);
    catchUp();
    ring->view.store({ 0, 4.0f });
    // Values keep counting from pushed, so the column checks do not depend on ring positions.
    const long base = pushed;
    pushCounted(1000);
    ASSERT_EQ(ring->writeIndex.load(), 700);

    ASSERT_EQ(read(), 250);
    for (int i = 0; i < 250; ++i)
    {
        EXPECT_EQ(columns[i].kickMin, (float) (base + 4 * i)) << i;
        EXPECT_EQ(entriesIn(columns[i]), 4) << i;
    }
    EXPECT_EQ(ring->readIndex.load(), 699);

    // A skip that lands before the wrap point.
    ring->view.store({ 0, 1.0f });
    // With writeIndex 700, 599 entries wait at width 1, more than a screen, so the read skips to
    // positions 188..699, which hold the values pushed - 512 to pushed - 1.
    ring->readIndex.store(100);
    ASSERT_EQ(read(), 512);
    EXPECT_EQ(columns[0].kickMin, (float) (pushed - 512));
    EXPECT_EQ(columns[511].kickMax, (float) (pushed - 1));
}

TEST_F(RingReader, OddViewsAndIndicesNeverLeaveTheRing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const ScopeView views[] = {
        { -5, nan }, { INT_MAX, 1e30f }, { capacity + 7, 0.5f }, { INT_MIN, inf }, { 0, -3.0f }, { 1, 3e9f },
    };
    pushCounted(5000);
    for (const ScopeView& v : views)
    {
        SCOPED_TRACE(v.startOffset);
        ring->view.store(v);
        // Read positions at both ends of the ring and around the 5000 pushed entries.
        for (int readIndex : { 0, capacity - 1, 4999, 5000 })
        {
            ring->readIndex.store(readIndex);
            const int n = read();
            EXPECT_GE(n, 0);
            EXPECT_LE(n, 512);
            EXPECT_GE(whole, 1);
            EXPECT_GE(ring->readIndex.load(), 0);
            EXPECT_LT(ring->readIndex.load(), capacity);
        }
    }
}

TEST(ScopeColumnStats, SummarisesAColumnOverItsPlannedEntries)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* what;
        std::vector<float> pitchMatch;
        float body, tune;
    };
    // Entries whose pitch match is negative or NaN are not active: kickBody is the active share of
    // four, kickTune the mean over active ones, e.g. 0.5, 1 and 0 give 3/4 and 1.5/3 = 0.5.
    const Case cases[] = {
        { "mixed", { 0.5f, -1.0f, 1.0f, 0.0f }, 0.75f, 0.5f },
        { "no kick", { -1.0f, -1.0f, -1.0f, -1.0f }, 0.0f, 0.0f },
        { "a NaN is not active", { nan, 1.0f, -1.0f, 0.5f }, 0.5f, 0.75f },
    };
    double engineRate = 88200.0;
    auto ring = std::make_unique<ScopeRingBuffer>(&engineRate);
    // Width 4, so the four entries of each case make exactly one column.
    ring->view.store({ 0, 4.0f });
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Only the four entries pushed below are waiting; 524287 is the ring's last slot.
        ring->readIndex.store(ring->writeIndex.load() - 1 < 0 ? 524287 : ring->writeIndex.load() - 1);
        // Kick mono values 0.25, 0 (opposite channels), -0.5, a NaN channel; bass 0.1, -0.3, 0.2, 0.
        const KickScopeEntry kick[] = { { 0.5f, 0.0f, c.pitchMatch[0] }, { 0.3f, -0.3f, c.pitchMatch[1] },
                                        { -0.5f, -0.5f, c.pitchMatch[2] }, { nan, 1.0f, c.pitchMatch[3] } };
        const BassScopeEntry bass[] = { { 0.1f, 1.0f, 0.5f }, { -0.3f, 2.0f, 0.5f }, { 0.2f, 3.0f, 0.0f },
                                        { 0.0f, 4.0f, 0.0f } };
        ring->push(kick, bass, 4);

        ScopeColumnStats columns[scopeColumnCount];
        int whole = -1;
        ASSERT_EQ(ring->readColumns(columns, &whole), 1);
        const ScopeColumnStats& s = columns[0];
        EXPECT_EQ(s.kickMin, -0.5f);
        // The NaN channel's entry is left out of the minimum and maximum.
        EXPECT_EQ(s.kickMax, 0.25f);
        EXPECT_EQ(s.bassMin, -0.3f);
        EXPECT_EQ(s.bassMax, 0.2f);
        EXPECT_EQ(s.allMin, -0.5f);
        EXPECT_EQ(s.allMax, 0.25f);
        EXPECT_EQ(s.kickBody, c.body);
        EXPECT_EQ(s.kickTune, c.tune);
        EXPECT_TRUE(std::isfinite(s.kickTune));
        // The bass's second and third fields are averaged over the four entries: (1+2+3+4)/4 = 2.5
        // and (0.5+0.5)/4 = 0.25.
        EXPECT_EQ(s.bassLfo, 2.5f);
        EXPECT_EQ(s.bassDetune, 0.25f);
    }
}

namespace
{
/** A snapshot of `count` entries whose kick mono value is the entry's index, with `extra` default entries
    after them, and pitch match 1. */
std::unique_ptr<KickScopeSnapshot> countedSnapshot(int count, int extra)
{
    auto s = std::make_unique<KickScopeSnapshot>();
    s->sampleRate = 88200.0;
    s->entries.assign((std::size_t) (count + extra), KickScopeEntry {});
    for (int i = 0; i < count; ++i)
        s->entries[(std::size_t) i] = { (float) i, (float) i, 1.0f };
    s->count = count;
    s->setViewRange(0.0f, 1.0f);
    return s;
}
} // namespace

TEST(SnapshotReader, ReadsOneWholeScreenOnlyWhileDirty)
{
    auto s = countedSnapshot(1000, 1);
    ASSERT_EQ(s->view.load().startOffset, 0);
    // The full view spreads the 1000 counted entries over 512 columns: 1000 / 512 = 1.953125.
    ASSERT_EQ(s->view.load().samplesPerColumn, 1.953125f);

    ScopeColumnStats columns[scopeColumnCount];
    int whole = -1;
    ASSERT_EQ(s->readColumns(columns, &whole), 512);
    EXPECT_EQ(whole, 1);
    // A read clears dirty, so the same picture is not rebuilt each frame.
    EXPECT_FALSE(s->dirty.load());

    // From entry 0: the first column takes 1 entry, the others 1 or 2, 999 in all.
    EXPECT_EQ(columns[0].kickMin, 0.0f);
    EXPECT_EQ(columns[0].kickMax, 0.0f);
    int total = 0;
    float next = 0.0f;
    for (const ScopeColumnStats& c : columns)
    {
        EXPECT_EQ(c.kickMin, next);
        const int count = (int) (c.kickMax - c.kickMin) + 1;
        EXPECT_TRUE(count == 1 || count == 2);
        EXPECT_EQ(c.bassMin, 0.0f);
        EXPECT_EQ(c.bassMax, 0.0f);
        EXPECT_EQ(c.bassLfo, 0.0f);
        EXPECT_EQ(c.kickBody, 1.0f);
        total += count;
        next = c.kickMax + 1.0f;
    }
    EXPECT_EQ(total, 999);

    // Not dirty: nothing is written, the width is left alone.
    columns[0] = ScopeColumnStats {};
    whole = -1;
    EXPECT_EQ(s->readColumns(columns, &whole), 0);
    EXPECT_EQ(whole, -1);
    EXPECT_EQ(columns[0].kickMin, maxFloat);

    // A view change marks it again.
    s->setViewRange(0.5f, 1.0f);
    EXPECT_EQ(s->readColumns(columns, &whole), 512);
}

TEST(SnapshotReader, ColumnsPastTheEntriesKeepTheEmptyValue)
{
    auto s = countedSnapshot(300, 100);
    // With fewer than 512 entries the width stays at one entry per column.
    ASSERT_EQ(s->view.load().samplesPerColumn, 1.0f);
    ScopeColumnStats columns[scopeColumnCount];
    int whole = -1;
    ASSERT_EQ(s->readColumns(columns, &whole), 512);

    for (int i = 0; i < 300; ++i)
        EXPECT_EQ(columns[i].kickMax, (float) i) << i;
    for (int i = 300; i < 400; ++i)
    {
        EXPECT_EQ(columns[i].kickMin, 0.0f) << i; // default entries: silence without a pitch
        EXPECT_EQ(columns[i].kickBody, 0.0f) << i;
    }
    for (int i = 400; i < 512; ++i)
    {
        EXPECT_EQ(columns[i].kickMin, maxFloat) << i;
        EXPECT_EQ(columns[i].allMax, -maxFloat) << i;
        EXPECT_EQ(columns[i].kickBody, 0.0f) << i;
    }
}

TEST(SnapshotReader, DividesByThePlannedCountWhenTheEntriesEnd)
{
    // Three entries at width 4: one short column, and an entries vector with no padding behind it.
    auto s = countedSnapshot(3, 0);
    s->view.store({ 0, 4.0f });
    ScopeColumnStats columns[scopeColumnCount];
    int whole = -1;
    ASSERT_EQ(s->readColumns(columns, &whole), 512);
    EXPECT_EQ(whole, 4);
    EXPECT_EQ(columns[0].kickMax, 2.0f);
    EXPECT_EQ(columns[0].kickBody, 0.75f); // three active entries of four planned
    EXPECT_EQ(columns[0].kickTune, 1.0f);
    EXPECT_EQ(columns[1].kickMin, maxFloat);
}

TEST(SnapshotReader, ASnapshotWithoutEntriesGivesAFiniteViewAndReadsNothing)
{
    auto s = countedSnapshot(0, 1);
    // Every range, including the zero-width 0.5..0.5, must give an offset of 0 and a width of 1.
    for (const auto& range : { std::pair { 0.0f, 1.0f }, std::pair { 0.25f, 0.5f }, std::pair { 0.5f, 0.5f } })
    {
        s->setViewRange(range.first, range.second);
        const ScopeView v = s->view.load();
        EXPECT_EQ(v.startOffset, 0);
        EXPECT_EQ(v.samplesPerColumn, 1.0f);
    }

    s->dirty.store(true);
    ScopeColumnStats columns[scopeColumnCount];
    // Set first to show that the read overwrites the column with the empty value.
    columns[0].kickMin = 0.5f;
    int whole = -1;
    ASSERT_EQ(s->readColumns(columns, &whole), 512);
    for (const ScopeColumnStats& c : columns)
    {
        EXPECT_EQ(c.kickMin, maxFloat);
        EXPECT_EQ(c.kickBody, 0.0f);
        EXPECT_EQ(c.kickTune, 0.0f);
    }
}

TEST(SnapshotReader, OddViewsReadInsideTheEntries)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto s = countedSnapshot(1000, 1);
    const ScopeView views[] = { { -5, nan }, { INT_MAX, 1e30f }, { INT_MIN, 3e9f }, { 999, 0.25f }, { 200, 1.5f } };
    for (const ScopeView& v : views)
    {
        s->view.store(v);
        s->dirty.store(true);
        ScopeColumnStats columns[scopeColumnCount];
        int whole = -1;
        EXPECT_EQ(s->readColumns(columns, &whole), 512);
        EXPECT_GE(whole, 1);
        for (const ScopeColumnStats& c : columns)
            EXPECT_TRUE(c.kickMin == maxFloat || (c.kickMin >= 0.0f && c.kickMax <= 1000.0f));
    }

    // A view that ends 200 entries before the end starts its screen 768 entries before that.
    s->view.store({ 200, 1.5f });
    s->dirty.store(true);
    ScopeColumnStats columns[scopeColumnCount];
    int whole = -1;
    s->readColumns(columns, &whole);
    EXPECT_EQ(columns[0].kickMin, 32.0f); // 1000 - 200 - trunc(512 x 1.5)
}

TEST_F(RingReader, ColumnsEqualOneByOneSumsToTheBit)
{
    // Awkward values (NaN, signed zeros, infinities, tiny and huge numbers) at every kind of position:
    // whatever way the reader sums its columns (four at a time, or one by one near the ring's end), each
    // must equal the entry-by-entry accumulation.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The awkward values mixed in below; r % 7 == 0 picks one of them for about one draw in seven.
    const float odd[] = { nan, 0.0f, -0.0f, inf, -inf, 1e-40f, -3e38f, 0.5f, -1.0f, 1e-7f };
    std::uint32_t seed = 12345;
    // A linear congruential generator with a fixed seed, so every run fills the ring the same way.
    auto next = [&seed]
    {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    auto value = [&]
    {
        const std::uint32_t r = next();
        return r % 7 == 0 ? odd[r % 10] : (float) ((double) (r % 200001) / 100000.0 - 1.0);
    };
    for (std::size_t i = 0; i < (std::size_t) capacity; ++i)
    {
        // About a third of the kick entries get pitch match -1, i.e. not active.
        ring->kickEntries[i] = { value(), value(), next() % 3 == 0 ? -1.0f : value() };
        ring->bassEntries[i] = { value(), value(), value() };
    }

    struct Case
    {
        int writeIndex;
        int behind; // entries waiting
        float width;
    };
    const Case cases[] = {
        { 300000, 131072, 256.0f }, { 200, 131072, 256.0f },     { 0, 131072, 256.0f },
        { 1000, 1900, 3.7f },       { capacity - 1, 5000, 9.75f }, { 37, 777, 1.0f },
        { 70000, 20000, 41.3f },    { 129, 512 * 5 + 3, 5.0f },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.writeIndex);
        ring->writeIndex.store(c.writeIndex);
        // readIndex names the last entry read, so `behind` entries wait; adding 2 * capacity keeps
        // the operand positive, e.g. 0 - 131072 - 1 becomes 393215.
        ring->readIndex.store((c.writeIndex - c.behind - 1 + 2 * capacity) % capacity);
        ring->view.store({ 0, c.width });
        const int n = read();
        ASSERT_GT(n, 0);

        ScopeColumnPlanner planner(c.width);
        int position = (c.writeIndex - c.behind + capacity) % capacity;
        // More than a screen waiting means the reader skips ahead: for {129, 2563, 5}, 2563 / 5 =
        // 512.6, so the reference starts at 129 - 2560 + capacity = 521857.
        if ((float) c.behind / c.width > 512.0f)
            position = (c.writeIndex - (int) std::ceil(512.0f * c.width) + capacity) % capacity;
        for (int i = 0; i < n; ++i)
        {
            // The planner gives each column's entry count; columnDone must follow before the next
            // call.
            const int planned = planner.next();
            ScopeColumnAccumulator reference;
            for (int k = 0; k < planned; ++k)
            {
                reference.addRun(&ring->kickEntries[(std::size_t) position], &ring->bassEntries[(std::size_t) position], 1);
                position = (position + 1) % capacity;
            }
            planner.columnDone(planned);
            // Averages are divided by the planned count, as the snapshot test with three of four
            // entries shows.
            const ScopeColumnStats expected = reference.finish(planned);
            // Reads ten consecutive floats starting at kickMin, as the stats fields are laid out.
            const float* got = &columns[i].kickMin;
            const float* want = &expected.kickMin;
            for (int f = 0; f < 10; ++f)
            {
                std::uint32_t a, b;
                std::memcpy(&a, got + f, 4);
                std::memcpy(&b, want + f, 4);
                // Bit for bit, signed zeros included; a NaN's sign and payload are not a result.
                if (! (std::isnan(got[f]) && std::isnan(want[f])))
                {
                    ASSERT_EQ(a, b) << "column " << i << " field " << f << ": " << got[f] << " " << want[f];
                }
            }
        }
    }
}
