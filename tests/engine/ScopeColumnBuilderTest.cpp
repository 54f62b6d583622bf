#include "scope/ScopeColumnBuilder.h"

#include "engine/KickPlayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace
{
constexpr float maxFloat = std::numeric_limits<float>::max();

struct Bytes
{
    int a, r, g, b;
    bool operator==(const Bytes& o) const { return a == o.a && r == o.r && g == o.g && b == o.b; }
};

Bytes bytesOf(std::uint32_t word)
{
    return { (int) (word >> 24), (int) ((word >> 16) & 0xff), (int) ((word >> 8) & 0xff), (int) (word & 0xff) };
}

std::ostream& operator<<(std::ostream& os, const Bytes& b)
{
    return os << "(" << b.a << ", " << b.r << ", " << b.g << ", " << b.b << ")";
}

/** The edge the shaders decode from a high and a low byte. */
float decodeEdge(int high, int low)
{
    return ((float) high / 255.0f + ((float) low / 255.0f) / 255.0f) * 2.0f - 1.0f;
}

/** A kick of n records, a decaying 60 Hz sine at 44.1 kHz, with its cycle marks. */
std::unique_ptr<KickAnalysis> makeKick(std::size_t n)
{
    auto a = std::make_unique<KickAnalysis>();
    a->sampleRate = 44100.0;
    a->rootFrequency = 60.0;
    a->records.resize(n);
    for (std::size_t i = 0; i < n; ++i)
    {
        const double t = (double) i / 44100.0;
        KickCycleRecord& r = a->records[i];
        r.cyclePos = t * 60.0;
        r.left = r.right = (float) (std::sin(2.0 * M_PI * 60.0 * t) * std::exp(-t * 8.0));
        r.envelope = 1.0f;
        r.gain = 1.0f;
    }
    a->position = 0.0;
    return a;
}

/** Records the picture switches that the builder reports. */
struct SwitchLog : ScopeColumnBuilder::PictureSwitchListener
{
    std::vector<bool> titleVisible;
    int timeLabelUpdates = 0;
    void setTitleVisible(bool visible) override { titleVisible.push_back(visible); }
    void updateTimeLabels() override { ++timeLabelUpdates; }
};

/** A host at 48 kHz with its ring, kick table and a builder. The ring's entries are a 100 Hz kick sine
    and a 55 Hz bass sine whose amplitudes follow a slow swell, counted from the first push. */
class Builder : public ::testing::Test
{
protected:
    double hostRate = 48000.0;
    double engineRate = 96000.0;
    std::unique_ptr<ScopeRingBuffer> ring = std::make_unique<ScopeRingBuffer>(&engineRate);
    std::unique_ptr<KickSlotTable> slots = std::make_unique<KickSlotTable>(&engineRate);
    SwitchLog log;
    std::unique_ptr<ScopeColumnBuilder> builder = std::make_unique<ScopeColumnBuilder>(*ring, *slots, &hostRate, &log);
    long pushed = 0;

    /** With a `burst`, the kick is at full scale for the first `burst` entries and a fifth of the swell after
        them, as a kick's attack is. */
    void pushSound(long n, float pitchMatch = 1.0f, long burst = 0)
    {
        std::vector<KickScopeEntry> kick((std::size_t) n);
        std::vector<BassScopeEntry> bass((std::size_t) n);
        for (long k = 0; k < n; ++k)
        {
            const double t = (double) (pushed + k) / hostRate;
            const float swell = (float) (0.55 + 0.45 * std::sin(2.0 * M_PI * 0.7 * t));
            const float kickLevel = burst == 0 ? swell : k < burst ? 1.0f : 0.2f * swell;
            const float kv = kickLevel * (float) std::sin(2.0 * M_PI * 100.0 * t);
            kick[(std::size_t) k] = { kv, kv, pitchMatch };
            bass[(std::size_t) k] = { 0.5f * (1.0f - swell) * (float) std::sin(2.0 * M_PI * 55.0 * t), 0.25f, 0.5f };
        }
        ring->push(kick.data(), bass.data(), (std::uint64_t) n);
        pushed += n;
    }

    void pushSilence(long n)
    {
        std::vector<KickScopeEntry> kick((std::size_t) n);
        std::vector<BassScopeEntry> bass((std::size_t) n);
        ring->push(kick.data(), bass.data(), (std::uint64_t) n);
        pushed += n;
    }

    /** Leaves the reader `behind` entries before the newest one. */
    void setReader(int behind) { ring->readIndex.store((ring->writeIndex.load() - behind - 1 + 524288) % 524288); }

    void insertKick(const std::string& name, std::size_t records)
    {
        auto analysis = makeKick(records);
        std::unique_ptr<KickAnalysis> moved = std::move(analysis);
        slots->insert(name, moved);
    }

    /** Puts the builder into the live picture with a full screen of sound read at the full view. */
    void startLive()
    {
        pushSound(200000);
        ring->setViewRange(0.0f, 1.0f);
        ASSERT_EQ(builder->buildScopeColumns(), 512);
        ASSERT_FALSE(builder->stillMode.load());
    }
};
} // namespace

TEST(ScopePacking, EdgesPackIntoAHighAndALowByte)
{
    struct Case
    {
        float edge;
        int high, low;
    };
    const Case cases[] = {
        { -1.0f, 0, 0 },    { 1.0f, 255, 0 },  { 0.0f, 127, 127 },
        { 0.8f, 229, 127 }, { 1.5f, 255, 0 },  { -2.0f, 0, 0 },
        { std::numeric_limits<float>::infinity(), 255, 0 },
        { std::numeric_limits<float>::quiet_NaN(), 0, 0 },
        { againstScopeReference(0.3f, maxFloat), 127, 127 },   // a band over an empty column packs as 0
        { againstScopeReference(-0.6f, -maxFloat), 127, 127 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.edge);
        // Lower edge into alpha and red, upper edge into green and blue.
        EXPECT_EQ(bytesOf(packScopeBand(c.edge, -1.0f)), (Bytes { c.high, c.low, 0, 0 }));
        EXPECT_EQ(bytesOf(packScopeBand(-1.0f, c.edge)), (Bytes { 0, 0, c.high, c.low }));
    }

    // Against a reference of similar size the edge comes back up to the last bits, and it decodes to within
    // 1/65025.
    for (float e : { -0.73f, -0.0012f, 0.25f, 0.9999f })
    {
        EXPECT_FLOAT_EQ(againstScopeReference(e, e * 0.93f), e);
        EXPECT_EQ(againstScopeReference(e, e), e);
        const Bytes b = bytesOf(packScopeBand(e, e));
        EXPECT_NEAR(decodeEdge(b.a, b.r), e, 2.0f / 65025.0f);
    }
}

TEST(ScopeLevels, ConstantsFollowTheirRecurrence)
{
    const auto levels = computeScopeLevelConstants();
    const ScopeLevelConstants expected[] = {
        { 0.74f, 0.0036f, 0.36f },
        { 0.3922f, 0.01404f, 1.404f },
        { 0.207866f, 0.0384696f, 3.84696f },
        { 0.110169f, 0.0786319f, 7.86319f },
        { 0.0583895f, 0.127887f, 12.7887f },
    };
    for (int j = 0; j < 5; ++j)
    {
        SCOPED_TRACE(j);
        EXPECT_NEAR(levels[(std::size_t) j].decayExponent, expected[j].decayExponent, 1e-6f);
        EXPECT_NEAR(levels[(std::size_t) j].tolerance, expected[j].tolerance, 1e-6f);
        EXPECT_NEAR(levels[(std::size_t) j].speedFactor, expected[j].speedFactor, 1e-4f);
        EXPECT_FLOAT_EQ(levels[(std::size_t) j].speedFactor, 100.0f * levels[(std::size_t) j].tolerance);
    }
}

TEST(ScopeEdges, AFreshEdgeSnapsOntoAnyRealTarget)
{
    for (bool isLower : { true, false })
        for (float target : { -1.0f, 0.0f, 0.7f, 1e-20f })
            for (float margin : { 0.0f, 0.0036f, 0.05f })
            {
                float scale = 0.0f, velocity = 0.0f, position = isLower ? 10.0f : -10.0f;
                const float speed = 100.0f * margin;
                EXPECT_FALSE(ScopeColumnBuilder::stepEnvelopeBoundary(scale, velocity, position, target, margin, speed,
                                                                      isLower));
                EXPECT_EQ(position, isLower ? target - margin : target + margin);
                EXPECT_EQ(velocity, 0.0f);
                EXPECT_EQ(scale, margin != 0.0f ? speed / std::sqrt((2.0f * margin) / 0.01f) : 0.0f);
            }
}

TEST(ScopeEdges, AFreeFallAcceleratesAndStopsShortOfTheBand)
{
    // An upper edge that snapped at 0.9 falls toward a signal whose maximum dropped to 0.
    const float margin = 0.01f, speed = 1.0f;
    float scale = 0.0f, velocity = 0.0f, position = -10.0f;
    ASSERT_FALSE(ScopeColumnBuilder::stepEnvelopeBoundary(scale, velocity, position, 0.9f, margin, speed, false));

    std::vector<float> steps;
    bool snapped = false;
    for (int i = 0; i < 100000 && ! snapped; ++i)
    {
        const float before = position;
        if (ScopeColumnBuilder::stepEnvelopeBoundary(scale, velocity, position, 0.0f, margin, speed, false))
        {
            ASSERT_GE(position, 0.0f + margin) << i;
            ASSERT_LE(position, before) << i;
            steps.push_back(before - position);
        }
        else
        {
            snapped = true;
            EXPECT_EQ(position, 0.0f + margin);
        }
    }
    EXPECT_TRUE(snapped);
    ASSERT_GT(steps.size(), 3u);
    EXPECT_GT(steps[1], steps[0]);
    EXPECT_GT(steps[2], steps[1]);
}

TEST(ScopeEdges, BandEdgesNeverCrossEachOthersPreviousPosition)
{
    BandFollower f;
    ScopeColumnBuilder::resetBandFollower(f);
    EXPECT_EQ(f.position[2].kickMin, 10.0f);
    EXPECT_EQ(f.position[2].bassMax, -10.0f);
    EXPECT_EQ(f.scale[4].kickMax, 0.0f);

    bool lower, upper;
    // A fresh band snaps around the signal.
    ScopeColumnBuilder::stepBandSignal(f, 1, false, 0.2f, 0.3f, 0.01f, 1.0f, lower, upper);
    EXPECT_FALSE(lower);
    EXPECT_FALSE(upper);
    EXPECT_EQ(f.position[1].kickMin, 0.2f - 0.01f);
    EXPECT_EQ(f.position[1].kickMax, 0.3f + 0.01f);

    // Edges with a time scale of 0 and an inverted signal range would jump past each other: each stops at
    // the other's previous position.
    f.scale[1].kickMin = f.scale[1].kickMax = 0.0f;
    ScopeColumnBuilder::stepBandSignal(f, 1, false, 0.9f, -0.9f, 0.01f, 1.0f, lower, upper);
    EXPECT_EQ(f.position[1].kickMin, 0.3f + 0.01f);
    EXPECT_EQ(f.position[1].kickMax, 0.2f - 0.01f);

    // An inverted band is not held: a fresh step around a real signal opens it again.
    ScopeColumnBuilder::stepBandSignal(f, 1, false, -0.5f, 0.5f, 0.01f, 1.0f, lower, upper);
    EXPECT_EQ(f.position[1].kickMin, -0.5f - 0.01f);
    EXPECT_EQ(f.position[1].kickMax, 0.5f + 0.01f);
    // The other signal and the other levels are untouched.
    EXPECT_EQ(f.position[1].bassMin, 10.0f);
    EXPECT_EQ(f.position[0].kickMin, 10.0f);
}

TEST_F(Builder, TheGridFollowsTheViewAndTheRate)
{
    struct Case
    {
        const char* what;
        double rate;
        ScopeView view;
        float segm, displ, tolerance;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        { "full view at 48 kHz", 48000.0, { 0, 256.0f }, 0.3662f, 0.3662f, 5e-5f },
        { "full view at 44.1 kHz", 44100.0, { 0, 256.0f }, 0.33646f, 0.33646f, 5e-6f },
        { "span 743.04 ms", 44100.0, { 0, 64.0f }, 0.13458f, 0.13458f, 5e-6f },
        { "start 1234.5 ms, unit 1000", 2000.0, { 2469, 4.0f }, 1000.0f / 1024.0f, 765.5f / 1024.0f, 0.0f },
        { "rate 0", 0.0, { 0, 256.0f }, 0.0f, 0.0f, 0.0f },
        { "rate NaN", (double) nan, { 0, 256.0f }, 0.0f, 0.0f, 0.0f },
        { "rate infinite", std::numeric_limits<double>::infinity(), { 0, 256.0f }, 0.0f, 0.0f, 0.0f },
    };
    ring->silentCount.store(0);
    builder->stillMode.store(false);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        hostRate = c.rate;
        ring->view.store(c.view);
        builder->buildScopeColumns();
        EXPECT_NEAR(builder->gridSegm, c.segm, c.tolerance);
        EXPECT_NEAR(builder->gridDispl, c.displ, c.tolerance);
    }
}

TEST_F(Builder, ThreeNewColumnsShiftTheHistoryAndRunTheForwardPassOverThemOnly)
{
    startLive();
    pushSound(100000);
    ring->setViewRange(0.0f, 1.0f);
    ASSERT_EQ(builder->buildScopeColumns(), 512);

    std::vector<ScopeColumnStats> history(builder->columnHistory, builder->columnHistory + 512);
    std::vector<std::array<ScopeColumnStats, 5>> bands(512);
    for (int i = 0; i < 512; ++i)
        for (int j = 0; j < 5; ++j)
            bands[(std::size_t) i][(std::size_t) j] = builder->levelBands[i][j];

    // The first new column holds a kick's full-scale attack, the two after it a quieter signal.
    pushSound(3 * 256 + 100, 1.0f, 256);
    ASSERT_EQ(builder->buildScopeColumns(), 3);

    EXPECT_EQ(std::memcmp(builder->columnHistory, history.data() + 3, 509 * sizeof(ScopeColumnStats)), 0);
    EXPECT_EQ(std::memcmp(builder->columnHistory + 509, builder->newColumns, 3 * sizeof(ScopeColumnStats)), 0);
    ASSERT_EQ(builder->columnHistory[509].kickMax, 1.0f);
    ASSERT_LT(builder->columnHistory[508].kickMax, 0.5f);

    // Old columns keep their bands, shifted; the backward pass can only widen them near the new columns.
    int widened = 0;
    for (int i = 0; i < 509; ++i)
        for (int j = 0; j < 5; ++j)
        {
            const ScopeColumnStats& now = builder->levelBands[i][j];
            const ScopeColumnStats& before = bands[(std::size_t) i + 3][(std::size_t) j];
            ASSERT_LE(now.kickMin, before.kickMin) << i;
            ASSERT_GE(now.kickMax, before.kickMax) << i;
            ASSERT_LE(now.bassMin, before.bassMin) << i;
            ASSERT_GE(now.bassMax, before.bassMax) << i;
            const bool unchanged = std::memcmp(&now, &before, sizeof(now)) == 0;
            if (i < 400)
            {
                EXPECT_TRUE(unchanged) << i; // beyond the backward pass's reach
            }
            widened += unchanged ? 0 : 1;
        }
    EXPECT_LT(widened, 509 * 5);

    // The attack reaches back over the older columns. Over the new columns every backward edge goes on,
    // snapped or not, so the upper kick edge that snapped onto the attack in column 509 is still active at
    // column 508, where it has fallen only a little from 1 while the column's own signal peaks below 0.5: in
    // every level it lies above the band the forward pass gave column 508 from the older, quieter columns,
    // and widens it. An edge that dropped out where it snapped in a new column would leave them all as
    // they were.
    for (int j = 0; j < 5; ++j)
        EXPECT_GT(builder->levelBands[508][j].kickMax, bands[511][(std::size_t) j].kickMax) << "level " << j;

    // The backward pass ran at least down to column 508, the first older one.
    for (int k = 0; k < 10; ++k)
        EXPECT_FALSE(builder->passMarker[k]) << k;

    // Every band of every column encloses its column's signal.
    for (int i = 0; i < 512; ++i)
        for (int j = 0; j < 5; ++j)
        {
            const ScopeColumnStats& c = builder->columnHistory[i];
            const ScopeColumnStats& b = builder->levelBands[i][j];
            ASSERT_LE(b.kickMin, c.kickMin) << i << " " << j;
            ASSERT_GE(b.kickMax, c.kickMax) << i << " " << j;
            ASSERT_LE(b.bassMin, c.bassMin) << i << " " << j;
            ASSERT_GE(b.bassMax, c.bassMax) << i << " " << j;
        }
}

TEST_F(Builder, AFrameWithoutNewColumnsOnlyMovesTheGrid)
{
    startLive();
    pushSound(1000);
    ASSERT_GT(builder->buildScopeColumns(), 0);

    std::vector<std::uint32_t> pixels(&builder->dataPixels[0][0], &builder->dataPixels[0][0] + 16 * 512);
    std::vector<char> history((const char*) builder->columnHistory,
                              (const char*) builder->columnHistory + sizeof(builder->columnHistory));
    std::vector<char> bands((const char*) builder->levelBands,
                            (const char*) builder->levelBands + sizeof(builder->levelBands));
    const float segm = builder->gridSegm;

    ring->view.store({ 0, 64.0f }); // a narrower view, nothing new to read
    setReader(0);
    EXPECT_EQ(builder->buildScopeColumns(), 0);
    EXPECT_EQ(std::memcmp(pixels.data(), builder->dataPixels, pixels.size() * 4), 0);
    EXPECT_EQ(std::memcmp(history.data(), builder->columnHistory, history.size()), 0);
    EXPECT_EQ(std::memcmp(bands.data(), builder->levelBands, bands.size()), 0);
    EXPECT_NE(builder->gridSegm, segm);
    EXPECT_EQ(builder->samplesPerColumnInt, 64);
}

TEST_F(Builder, TheFirstLiveFrameAfterTheStillPictureResetsAndReadsAFullScreen)
{
    // No kick and a silent ring: still, nothing to read, the grid of {0, 1} at the host rate.
    EXPECT_EQ(builder->buildScopeColumns(), 0);
    EXPECT_TRUE(builder->stillMode.load());
    EXPECT_TRUE(log.titleVisible.empty());
    EXPECT_NEAR(builder->gridSegm, 10.0f / (512.0f * 1000.0f / 48000.0f), 1e-6f);

    // A second builder with the same input but a forward follower full of stale edges must end up with the
    // same picture: the switch resets the follower.
    SwitchLog otherLog;
    auto other = std::make_unique<ScopeColumnBuilder>(*ring, *slots, &hostRate, &otherLog);
    for (int j = 0; j < 5; ++j)
    {
        other->forward.position[j] = { -0.3f, 0.2f, -0.1f, 0.05f, 0, 0, 0, 0, 0, 0 };
        other->forward.scale[j] = { 3.0f, 3.0f, 3.0f, 3.0f, 0, 0, 0, 0, 0, 0 };
    }

    pushSound(150000);
    ASSERT_EQ(ring->silentCount.load(), 0);
    ring->view.store({ 0, 256.0f });
    setReader(0); // nothing new unless the switch moves the reader

    EXPECT_EQ(builder->buildScopeColumns(), 512);
    EXPECT_FALSE(builder->stillMode.load());
    EXPECT_EQ(log.titleVisible, std::vector<bool> { false });
    EXPECT_EQ(log.timeLabelUpdates, 1);
    EXPECT_EQ(ring->readIndex.load(), ring->writeIndex.load() - 1);

    ring->setViewRange(-1.0f, -1.0f);
    EXPECT_EQ(other->buildScopeColumns(), 512);
    EXPECT_EQ(std::memcmp(builder->dataPixels, other->dataPixels, sizeof(builder->dataPixels)), 0);

    // A later frame is no switch.
    pushSound(800);
    builder->buildScopeColumns();
    EXPECT_EQ(log.titleVisible.size(), 1u);
}

TEST_F(Builder, RowFifteenSmoothsTheModulationValuesAlongTheColumns)
{
    builder->stillMode.store(false);
    ring->silentCount.store(0);
    // One entry per column, exactly one screen new: the kick has a known pitch in the first two only.
    pushSound(2, 1.0f);
    pushSound(510, -1.0f);
    ring->view.store({ 0, 1.0f });
    setReader(512);
    ASSERT_EQ(builder->buildScopeColumns(), 512);

    const Bytes expected[] = { { 255, 255, 63, 127 }, { 255, 255, 63, 127 }, { 191, 191, 63, 127 },
                               { 143, 143, 63, 127 } };
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(bytesOf(builder->dataPixels[15][x]), expected[x]) << x;

    // The unused rows stay 0.
    for (int row : { 2, 5, 8, 11, 14 })
        for (int x = 0; x < 512; ++x)
            ASSERT_EQ(builder->dataPixels[row][x], 0u) << row << " " << x;
}

TEST_F(Builder, ABandOverAColumnWithoutEntriesPacksAsNothing)
{
    // The first frame of a builder that never switches reads three columns; the 509 older ones have no
    // entries yet.
    builder->stillMode.store(false);
    ring->silentCount.store(0);
    ring->view.store({ 0, 256.0f });
    setReader(0);
    pushSound(3 * 256);
    ASSERT_EQ(builder->buildScopeColumns(), 3);

    int widenedEmpty = 0;
    for (int x = 0; x < 509; ++x)
    {
        ASSERT_EQ(builder->columnHistory[x].kickMin, maxFloat);
        const ScopeColumnStats& band = builder->levelBands[x][0];
        if (band.kickMin != maxFloat && band.kickMax != -maxFloat)
        {
            // Reached by the backward pass: its finite edges against the empty column collapse to 0.
            EXPECT_EQ(bytesOf(builder->dataPixels[0][x]), (Bytes { 127, 127, 127, 127 })) << x;
            ++widenedEmpty;
        }
        else
        {
            // Never reached: an inverted band, which draws nothing.
            const Bytes b = bytesOf(builder->dataPixels[0][x]);
            EXPECT_GT(decodeEdge(b.a, b.r), decodeEdge(b.g, b.b)) << x;
        }
    }
    EXPECT_GT(widenedEmpty, 0);
}

TEST_F(Builder, TheStillPictureShowsTheKickAndNoBass)
{
    insertKick("kickA", 20000);
    insertKick("kickB", 9000);
    ASSERT_TRUE(slots->selectByName("kickA"));

    // A silent ring from the start: the current snapshot is read in full in the first frame.
    EXPECT_EQ(builder->buildScopeColumns(), 512);
    EXPECT_TRUE(builder->stillMode.load());
    EXPECT_TRUE(log.titleVisible.empty());
    EXPECT_EQ(builder->buildScopeColumns(), 0); // read once per change

    int kickColumns = 0;
    for (int x = 0; x < 512; ++x)
    {
        for (int j = 0; j < 5; ++j)
            ASSERT_EQ(builder->dataPixels[3 * j + 1][x], 0x7f7f7f7fu) << x << " " << j;
        const Bytes k = bytesOf(builder->dataPixels[0][x]);
        kickColumns += decodeEdge(k.g, k.b) - decodeEdge(k.a, k.r) > 0.01f;
        for (int j = 0; j < 5; ++j)
            ASSERT_TRUE(std::isfinite(builder->levelBands[x][j].kickMin) && std::isfinite(builder->levelBands[x][j].kickMax));
    }
    EXPECT_GT(kickColumns, 100);
    EXPECT_GT(bytesOf(builder->dataPixels[15][10]).a, 200); // the kick sounds at its root pitch

    // Selecting the other kick shows it at once; its view and rate drive the grid.
    ASSERT_TRUE(slots->selectByName("kickB"));
    EXPECT_EQ(builder->buildScopeColumns(), 512);
    const ScopeView v = slots->slot(slots->current()).snapshot->view.load();
    const float span = 512.0f * ((float) ((double) v.samplesPerColumn / engineRate) * 1000.0f);
    EXPECT_NEAR(builder->gridSegm, std::pow(10.0f, std::floor(std::log10(span))) / span, 1e-5f);
}

TEST_F(Builder, SwitchesBetweenThePicturesBothWays)
{
    insertKick("kickA", 20000);
    EXPECT_EQ(builder->buildScopeColumns(), 512);

    pushSound(50000);
    EXPECT_EQ(builder->buildScopeColumns(), 512);
    EXPECT_FALSE(builder->stillMode.load());

    // A whole view of silence brings the still picture back, read in full although it was read before.
    pushSilence(131072);
    EXPECT_EQ(builder->buildScopeColumns(), 512);
    EXPECT_TRUE(builder->stillMode.load());
    EXPECT_EQ(log.titleVisible, (std::vector<bool> { false, true }));
    EXPECT_EQ(log.timeLabelUpdates, 2);
    EXPECT_FALSE(slots->slot(slots->current()).snapshot->dirty.load());

    // Without a snapshot the still picture stays as it was.
    auto empty = std::make_unique<KickAnalysis>();
    slots->insert("no records", empty);
    std::vector<std::uint32_t> pixels(&builder->dataPixels[0][0], &builder->dataPixels[0][0] + 16 * 512);
    EXPECT_EQ(builder->buildScopeColumns(), 0);
    EXPECT_EQ(std::memcmp(pixels.data(), builder->dataPixels, pixels.size() * 4), 0);
}

TEST_F(Builder, ABuilderMadeWhileAKickIsCurrentMarksItsSnapshot)
{
    insertKick("kickA", 5000);
    KickScopeSnapshot& snapshot = *slots->slot(slots->current()).snapshot;
    ScopeColumnStats scratch[scopeColumnCount];
    int whole = -1;
    snapshot.readColumns(scratch, &whole);
    ASSERT_FALSE(snapshot.dirty.load());

    auto fresh = std::make_unique<ScopeColumnBuilder>(*ring, *slots, &hostRate);
    EXPECT_TRUE(snapshot.dirty.load());
    EXPECT_EQ(fresh->samplesPerColumnInt, 1);
    EXPECT_EQ(fresh->rowSmoothers[3].coefficient, 0.25f);
    EXPECT_EQ(fresh->buildScopeColumns(), 512);

    // The overload for a caller that holds the frame's lease itself.
    snapshot.dirty.store(true);
    const KickSlotTable::Lease lease = slots->acquire(KickReaderThread::render);
    EXPECT_EQ(fresh->buildScopeColumns(lease), 512);
}

TEST_F(Builder, BandTexelsAlwaysPackTheCurrentBands)
{
    // Frames of one to a few hundred new columns, with zooms between: after each, every band texel is the
    // packing of its column's bands against their reference, old columns included.
    startLive();
    const long sizes[] = { 800, 300, 256, 5000, 800, 60000, 1, 2000, 800, 800 };
    int frame = 0;
    for (long size : sizes)
    {
        pushSound(size);
        if (frame == 4)
            ring->setViewRange(0.5f, 0.75f);
        const int n = builder->buildScopeColumns();
        ++frame;
        for (int x = 0; x < 512; ++x)
            for (int j = 0; j < 5; ++j)
            {
                const ScopeColumnStats& r = j == 0 ? builder->columnHistory[x] : builder->levelBands[x][j - 1];
                const ScopeColumnStats& b = builder->levelBands[x][j];
                ASSERT_EQ(builder->dataPixels[3 * j][x],
                          packScopeBand(againstScopeReference(b.kickMin, r.kickMin),
                                        againstScopeReference(b.kickMax, r.kickMax)))
                    << "frame " << frame << " n " << n << " column " << x << " level " << j;
                ASSERT_EQ(builder->dataPixels[3 * j + 1][x],
                          packScopeBand(againstScopeReference(b.bassMin, r.bassMin),
                                        againstScopeReference(b.bassMax, r.bassMax)));
            }
    }
}

namespace
{
// One screen of 4 entries per column for the band rules (tests/derivations/scope_bands.py): silence, a kick
// column holding 0.8 and -0.6 at 300, a quiet one (0.01) at 303 and a steady -0.25 at 360; a bass column holding
// 0.45 and -0.5 at 320, a quiet one (0.03) at 323 and a steady 0.2 at 380.
float bandKickEntry(int column, int entry)
{
    if (column == 300)
        return std::array<float, 4> { 0.8f, -0.6f, 0.0f, 0.0f }[(std::size_t) entry];
    if (column == 303)
        return entry == 0 ? 0.01f : 0.0f;
    return column == 360 ? -0.25f : 0.0f;
}

float bandBassEntry(int column, int entry)
{
    if (column == 320)
        return std::array<float, 4> { 0.45f, -0.5f, 0.0f, 0.0f }[(std::size_t) entry];
    if (column == 323)
        return entry == 0 ? 0.03f : 0.0f;
    return column == 380 ? 0.2f : 0.0f;
}

/** The kick entries of that screen, oldest first, with a known pitch throughout. */
std::vector<KickScopeEntry> bandKickEntries()
{
    std::vector<KickScopeEntry> kick(512 * 4);
    for (int c = 0; c < 512; ++c)
        for (int e = 0; e < 4; ++e)
            kick[(std::size_t) (4 * c + e)] = { bandKickEntry(c, e), bandKickEntry(c, e), 1.0f };
    return kick;
}

/** The band edges of one column and level after a whole new screen, forward and backward pass. */
struct PinnedBand
{
    int column, level;
    float kickMin, kickMax, bassMin, bassMax;
};

// Live: a silent column keeps bands 0.8 times the level's margin wide; the quiet columns' coefficients are
// 0.84 and 0.92 of the level's base.
const PinnedBand liveBands[] = {
    { 298, 0, -0.000266021554f, 0.000266021554f, -0.000266021554f, 0.000266021554f },
    { 298, 1, -0.503287733f, 0.703287721f, -0.00317822769f, 0.00317822769f },
    { 298, 2, -0.599401653f, 0.799401641f, -0.0157624409f, 0.0157624409f },
    { 298, 3, -0.647903323f, 0.847903311f, -0.0493731163f, 0.0442668684f },
    { 298, 4, -0.702199936f, 0.902199924f, -0.205814615f, 0.179712713f },
    { 300, 0, -0.600332558f, 0.800332546f, -0.000266021554f, 0.000266021554f },
    { 300, 1, -0.603972793f, 0.803972781f, -0.00317822769f, 0.00317822769f },
    { 300, 2, -0.619703054f, 0.819703043f, -0.0157624409f, 0.0157624409f },
    { 300, 3, -0.65515554f, 0.855155528f, -0.0642058104f, 0.0556683354f },
    { 300, 4, -0.7059744f, 0.905974388f, -0.247471064f, 0.213921353f },
    { 303, 0, -0.000279322674f, 0.010279322f, -0.000266021554f, 0.000266021554f },
    { 303, 1, -0.377431452f, 0.57743144f, -0.00317822769f, 0.00317822769f },
    { 303, 2, -0.574024856f, 0.774024844f, -0.0157624409f, 0.0157624409f },
    { 303, 3, -0.638838053f, 0.838838041f, -0.107088223f, 0.0886308253f },
    { 303, 4, -0.697481811f, 0.897481799f, -0.333267063f, 0.284377784f },
    { 310, 0, -0.000266021554f, 0.000266021554f, -0.000266021554f, 0.000266021554f },
    { 310, 1, -0.00317822769f, 0.00317822769f, -0.00317822769f, 0.00317822769f },
    { 310, 2, -0.11216756f, 0.312167555f, -0.0426264331f, 0.0243474059f },
    { 310, 3, -0.473850131f, 0.673850119f, -0.373850107f, 0.323850095f },
    { 310, 4, -0.611612022f, 0.81161201f, -0.511611998f, 0.461611986f },
    { 320, 0, -0.000266021554f, 0.000266021554f, -0.500332534f, 0.450332522f },
    { 320, 1, -0.00317822769f, 0.00317822769f, -0.503972769f, 0.453972787f },
    { 320, 2, -0.0157624409f, 0.0157624409f, -0.519703031f, 0.469703048f },
    { 320, 3, -0.0881401896f, 0.171098202f, -0.555155516f, 0.505155504f },
    { 320, 4, -0.329291224f, 0.528524816f, -0.605974376f, 0.555974364f },
    { 323, 0, -0.000266021554f, 0.000266021554f, -0.000305924827f, 0.0303059239f },
    { 323, 1, -0.00317822769f, 0.00317822769f, -0.277431428f, 0.227431461f },
    { 323, 2, -0.0157624409f, 0.0157624409f, -0.474024862f, 0.42402485f },
    { 323, 3, -0.0554413907f, 0.0938136354f, -0.538838029f, 0.488838017f },
    { 323, 4, -0.244742706f, 0.40679729f, -0.597481787f, 0.547481775f },
    { 330, 0, -0.000266021554f, 0.000266021554f, -0.000266021554f, 0.000266021554f },
    { 330, 1, -0.00317822769f, 0.00317822769f, -0.00317822769f, 0.00317822769f },
    { 330, 2, -0.0157624409f, 0.0157624409f, -0.0426264331f, 0.0243474059f },
    { 330, 3, -0.0441244207f, 0.0441244207f, -0.373850107f, 0.323850095f },
    { 330, 4, -0.136634663f, 0.203948364f, -0.511611998f, 0.461611986f },
    { 360, 0, -0.250332534f, -0.000266021554f, -0.000266021554f, 0.000266021554f },
    { 360, 1, -0.253972799f, -0.00317822769f, -0.00317822769f, 0.00317822769f },
    { 360, 2, -0.26970306f, 0.00941824913f, -0.0157624409f, 0.0157624409f },
    { 360, 3, -0.305155516f, 0.0418581031f, -0.0441244207f, 0.0441244207f },
    { 360, 4, -0.355974376f, 0.0835999772f, -0.0847795084f, 0.103090502f },
};

// Still: a silent column has coefficient 0, so its edges sit on the signal; there is no bass at all.
const PinnedBand stillBands[] = {
    { 298, 0, 0.0f, 0.0f, 0.0f, 0.0f },
    { 298, 1, -0.503287733f, 0.703287721f, 0.0f, 0.0f },
    { 298, 2, -0.599401653f, 0.799401641f, 0.0f, 0.0f },
    { 298, 3, -0.647903323f, 0.847903311f, 0.0f, 0.0f },
    { 298, 4, -0.702199936f, 0.902199924f, 0.0f, 0.0f },
    { 300, 0, -0.600332558f, 0.800332546f, 0.0f, 0.0f },
    { 300, 1, -0.603972793f, 0.803972781f, 0.0f, 0.0f },
    { 300, 2, -0.619703054f, 0.819703043f, 0.0f, 0.0f },
    { 300, 3, -0.65515554f, 0.855155528f, 0.0f, 0.0f },
    { 300, 4, -0.7059744f, 0.905974388f, 0.0f, 0.0f },
    { 303, 0, -0.00033252695f, 0.0103325266f, 0.0f, 0.0f },
    { 303, 1, -0.377431452f, 0.57743144f, 0.0f, 0.0f },
    { 303, 2, -0.574024856f, 0.774024844f, 0.0f, 0.0f },
    { 303, 3, -0.638838053f, 0.838838041f, 0.0f, 0.0f },
    { 303, 4, -0.697481811f, 0.897481799f, 0.0f, 0.0f },
    { 310, 0, 0.0f, 0.0f, 0.0f, 0.0f },
    { 310, 1, 0.0f, 0.0f, 0.0f, 0.0f },
    { 310, 2, -0.11216756f, 0.312167555f, 0.0f, 0.0f },
    { 310, 3, -0.473850131f, 0.673850119f, 0.0f, 0.0f },
    { 310, 4, -0.611612022f, 0.81161201f, 0.0f, 0.0f },
    { 320, 0, 0.0f, 0.0f, 0.0f, 0.0f },
    { 320, 1, 0.0f, 0.0f, 0.0f, 0.0f },
    { 320, 2, 0.0f, 0.0f, 0.0f, 0.0f },
    { 320, 3, 0.0f, 0.129933894f, 0.0f, 0.0f },
    { 320, 4, -0.328524828f, 0.528524816f, 0.0f, 0.0f },
    { 323, 0, 0.0f, 0.0f, 0.0f, 0.0f },
    { 323, 1, 0.0f, 0.0f, 0.0f, 0.0f },
    { 323, 2, 0.0f, 0.0f, 0.0f, 0.0f },
    { 323, 3, 0.0f, 0.0f, 0.0f, 0.0f },
    { 323, 4, -0.206797317f, 0.40679729f, 0.0f, 0.0f },
    { 330, 0, 0.0f, 0.0f, 0.0f, 0.0f },
    { 330, 1, 0.0f, 0.0f, 0.0f, 0.0f },
    { 330, 2, 0.0f, 0.0f, 0.0f, 0.0f },
    { 330, 3, 0.0f, 0.0f, 0.0f, 0.0f },
    { 330, 4, 0.0f, 0.0567127727f, 0.0f, 0.0f },
    { 360, 0, -0.250332534f, 0.0f, 0.0f, 0.0f },
    { 360, 1, -0.253972799f, 0.0f, 0.0f, 0.0f },
    { 360, 2, -0.26970306f, 0.0f, 0.0f, 0.0f },
    { 360, 3, -0.305155516f, 0.0f, 0.0f, 0.0f },
    { 360, 4, -0.355974376f, 0.0f, 0.0f, 0.0f },
};

template <std::size_t N>
void expectPinnedBands(const ScopeColumnBuilder& builder, const PinnedBand (&rows)[N])
{
    for (const PinnedBand& p : rows)
    {
        const ScopeColumnStats& band = builder.levelBands[p.column][p.level];
        EXPECT_EQ(band.kickMin, p.kickMin) << "column " << p.column << " level " << p.level;
        EXPECT_EQ(band.kickMax, p.kickMax) << "column " << p.column << " level " << p.level;
        EXPECT_EQ(band.bassMin, p.bassMin) << "column " << p.column << " level " << p.level;
        EXPECT_EQ(band.bassMax, p.bassMax) << "column " << p.column << " level " << p.level;
    }
}
} // namespace

TEST_F(Builder, LiveBandsOfKnownColumnsFollowTheBandRules)
{
    const std::vector<KickScopeEntry> kick = bandKickEntries();
    std::vector<BassScopeEntry> bass(kick.size());
    for (int c = 0; c < 512; ++c)
        for (int e = 0; e < 4; ++e)
            bass[(std::size_t) (4 * c + e)] = { bandBassEntry(c, e), 0.0f, 0.0f };
    builder->stillMode.store(false);
    ring->push(kick.data(), bass.data(), kick.size());
    ring->silentCount.store(0);
    ring->view.store({ 0, 4.0f });
    setReader(512 * 4);
    ASSERT_EQ(builder->buildScopeColumns(), 512);
    ASSERT_FALSE(builder->stillMode.load());
    ASSERT_EQ(builder->samplesPerColumnInt, 4);
    ASSERT_EQ(builder->columnHistory[300].kickMax, 0.8f);
    ASSERT_EQ(builder->columnHistory[320].bassMin, -0.5f);
    expectPinnedBands(*builder, liveBands);
}

TEST_F(Builder, StillBandsOfKnownColumnsFollowTheBandRules)
{
    // The current kick's picture, its entries replaced by the known screen before it is first read.
    insertKick("known", 1000);
    KickScopeSnapshot& snapshot = *slots->slot(slots->current()).snapshot;
    snapshot.entries = bandKickEntries();
    snapshot.count = (int) snapshot.entries.size();
    snapshot.view.store({ 0, 4.0f });
    snapshot.dirty.store(true);
    ASSERT_EQ(builder->buildScopeColumns(), 512);
    ASSERT_TRUE(builder->stillMode.load());
    ASSERT_EQ(builder->samplesPerColumnInt, 4);
    ASSERT_EQ(builder->columnHistory[300].kickMin, -0.6f);
    expectPinnedBands(*builder, stillBands);
}
