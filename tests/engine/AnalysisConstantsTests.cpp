// The kick analysis's thresholds and windows, each pinned from both sides by inputs whose outcome follows by
// hand from the analysis rules.

#include "analysis/CycleMarks.h"
#include "analysis/KickAnalyser.h"
#include "analysis/PeakEnvelope.h"
#include "analysis/PitchDetector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
constexpr double twoPi = 6.283185307179586;

/** Unit pulses at the given positions, the rest 0. */
std::vector<float> pulses(std::size_t n, const std::vector<std::pair<std::size_t, float>>& at)
{
    std::vector<float> x(n, 0.0f);
    for (const auto& [i, a] : at)
        x[i] = a;
    return x;
}

/** Whole sine cycles of the given lengths, each starting at 0 and rising, at the given amplitude. */
void appendCycles(std::vector<float>& x, int count, std::initializer_list<int> lengths, float amplitude)
{
    for (int c = 0; c < count; ++c)
        for (int length : lengths)
            for (int j = 0; j < length; ++j)
                x.push_back(amplitude * (float) std::sin (twoPi * j / length));
}
} // namespace

TEST(AnalysisConstants, PitchDetectorCutOffFloorAndLowestFrequency)
{
    struct Case
    {
        const char* what;
        std::size_t frameSize;
        double rate;
        std::vector<std::pair<std::size_t, float>> pulses;
        float expected;
    };
    // Pulses every 20 samples alternating 1 and b: the lag-20 key sums 51 b, the lag-40 key 25 (1 + b^2), the
    // strongest. b = 0.655 puts lag 20 at 0.935 of it, b = 0.638 at 0.925.
    auto alternating = [] (float b) {
        std::vector<std::pair<std::size_t, float>> at;
        for (std::size_t i = 0; i < 1024; i += 20)
            at.push_back({ i, (i / 20) % 2 == 0 ? 1.0f : b });
        return at;
    };
    const Case cases[] = {
        { "lag 20 within 7 % of lag 40", 1024, 44100.0, alternating(0.655f), 2205.0f },
        { "lag 20 just beyond 7 % of lag 40", 1024, 44100.0, alternating(0.638f), 1102.5f },
        // Two pulses: the lag-100 key is the product of their heights.
        { "key just above 0.5", 256, 44100.0, { { 0, 1.0f }, { 100, 0.502f } }, 441.0f },
        { "key just below 0.5", 256, 44100.0, { { 0, 1.0f }, { 100, 0.498f } }, -1.0f },
        { "1836 / 100 Hz", 256, 1836.0, { { 0, 1.0f }, { 100, 1.0f } }, 18.36f },
        { "exactly 18.35 Hz", 256, 1835.0, { { 0, 1.0f }, { 100, 1.0f } }, -1.0f },
    };
    PitchDetector detector;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        detector.resize(c.frameSize, c.rate);
        const auto frame = pulses(c.frameSize, c.pulses);
        EXPECT_NEAR(detector.detectPitch(frame.data()), c.expected, 1e-3f * std::abs(c.expected));
    }
}

TEST(AnalysisConstants, StartMarkIsTheFirstLocalBestFromOneWindowInReachingHalfTheBestScore)
{
    // A 100-sample sine shifted by half a sample, so that every cycle rises between samples r - 1 and r, r + 99 and
    // r + 100, and so on; its first 300 samples are quieter by a factor. Searched from 0: at 0.6 the quiet cycles
    // score above half the best and the search stops at the first (mark 99); at 0.4 they score below and it goes
    // on to the first loud cycle. Searched from 300 at full level, the best-scoring cycle is the one starting at r
    // (tests/derivations/start_mark.py), and the search begins max(2, trunc(0.1 x 100)) = 10 samples into the
    // frame: at r = 309 it passes that cycle by and takes the next, snapped to mark 408; at r = 310 it takes it.
    struct Case
    {
        float quiet;
        int rise;
        std::uint64_t start, expected;
    };
    for (const Case c : { Case { 0.6f, 0, 0, 99 }, Case { 0.4f, 0, 0, 299 }, Case { 1.0f, 309, 300, 408 },
                          Case { 1.0f, 310, 300, 309 } })
    {
        SCOPED_TRACE(testing::Message() << c.quiet << ", rise " << c.rise);
        std::vector<float> x(1700);
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] = (i < 300 ? c.quiet : 1.0f) * (float) std::sin(twoPi * ((double) i - c.rise + 0.5) / 100.0);
        KickAnalyser analyser;
        EXPECT_EQ(findStartMark(analyser, x.data(), x.size(), c.start, 1024, 100.0), c.expected);
    }
}

TEST(AnalysisConstants, RootIsTheLongestLoudestRunByWeightWindowAndDecay)
{
    // Eight loud cycles alternating 560 and 640 samples (2.3 semitones apart, so each stands alone and scores
    // its weight, at most 1), then 45 steady 735-sample cycles at level r. With about 52 cycles the window is
    // 52 / 5 = 10, and a steady cycle scores r^0.65 (1 + 0.85 + ... + 0.85^9) = 5.437 r^0.65: the steady run
    // wins from r = 0.0738 on. r = 0.082 and r = 0.069 sit 7 % and 4 % either side of that.
    struct Case
    {
        float r;
        bool steadyRoot;
    };
    for (const Case c : { Case { 0.082f, true }, Case { 0.069f, false } })
    {
        SCOPED_TRACE(c.r);
        std::vector<float> x;
        appendCycles(x, 4, { 560, 640 }, 1.0f);
        appendCycles(x, 45, { 735 }, c.r);
        KickAnalyser analyser;
        const auto a = analyseKick(analyser, x.data(), x.data(), x.size(), 44100.0);
        ASSERT_GT(a->lastMark, 4800.0 + 40 * 735.0);
        if (c.steadyRoot)
        {
            EXPECT_NEAR(a->rootFrequency, 44100.0 / 735.0, 1e-3);
            EXPECT_EQ(a->rootMark, 4800.0);
        }
        else
        {
            EXPECT_GT(a->rootFrequency, 65.0);
            EXPECT_LT(a->rootMark, 4800.0);
        }
    }
}

TEST(AnalysisConstants, EnvelopeWindowIsOneMillisecondAndAtLeastFourSamples)
{
    // Samples of equal magnitude: every segment's middle reaches its ends, so the peaks are split until a
    // segment is no longer than the window. Each length below leads to a segment of exactly the window's
    // length or one more, where the window and its neighbour part ways; the analysis's envelope must be the
    // curve of the expected window.
    struct Case
    {
        double rate;
        std::size_t window, neighbour, length;
    };
    const Case cases[] = {
        { 44100.0, 44, 43, 255 }, { 44100.0, 44, 45, 264 }, { 22050.0, 22, 21, 239 },
        { 22050.0, 22, 23, 248 }, { 3000.0, 4, 3, 200 },     { 3000.0, 4, 5, 206 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.length << " samples");
        std::vector<float> x(c.length);
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] = i % 2 == 0 ? 0.5f : -0.5f;
        KickAnalyser analyser;
        const auto a = analyseKick(analyser, x.data(), x.data(), x.size(), c.rate);
        const auto expected = peakEnvelope(x.data(), x.size(), c.window);
        const auto neighbour = peakEnvelope(x.data(), x.size(), c.neighbour);
        bool differsFromNeighbour = false;
        for (std::size_t i = 0; i < x.size(); ++i)
        {
            ASSERT_EQ(a->records[i].envelope, (float) expected((double) i)) << i;
            differsFromNeighbour = differsFromNeighbour || (float) neighbour((double) i) != a->records[i].envelope;
        }
        EXPECT_TRUE(differsFromNeighbour);
    }
}

TEST(AnalysisConstants, CleaningUsesMeanWindowsOfSevenAndThreeAndDeviationLimitHalf)
{
    // A slowly lengthening spacing with three marks removed or moved. The expected marks come from
    // tests/derivations/cycle_marks.py, which also checks that other windows or limits would give others.
    std::vector<std::uint64_t> marks { 0,    99,   198,  297,  396,  497,  595,  694,  791,  887,  988,  1090, 1197,
                                       1301, 1407, 1517, 1631, 1745, 1858, 1972, 2091, 2206, 2317, 2427, 2540, 2649,
                                       2762, 2874, 3105, 3223, 3344, 3598, 3732, 4001, 4138, 4273, 4406, 4544 };
    const std::vector<std::uint64_t> expected { 0,    99,   198,  297,  396,  497,  595,  694,  791,  887,
                                                988,  1090, 1197, 1301, 1407, 1517, 1631, 1745, 1858, 1972,
                                                2091, 2206, 2317, 2427, 2540, 2649, 2762, 2906, 3105, 3223,
                                                3344, 3509, 3598, 3732, 3897, 4001, 4138, 4273, 4406, 4544 };
    cleanCycleMarks(marks);
    EXPECT_EQ(marks, expected);
}

TEST(AnalysisConstants, WalksSearchWithinFifteenSixteenthsOfThePeriod)
{
    // Cycles of 100 samples rising between samples 100 k - 1 and 100 k, quiet up to 600 so that the start mark
    // lies at 599 and the backward walk reaches 400 with a last spacing of 100: its next target is 300 and its
    // window [300 - 93, 300 + 93). Before 400 a single slower cycle starts at j, after a negative stretch: it is
    // the one candidate when j = 207 and out of reach when j = 206.
    for (const std::size_t j : { 207u, 206u })
    {
        SCOPED_TRACE(j);
        std::vector<float> x(3400);
        for (std::size_t i = 0; i < x.size(); ++i)
        {
            if (i < j)
                x[i] = -0.3f;
            else if (i < 399)
                x[i] = 0.25f * (float) std::sin (twoPi * (double) (i - j) / (double) (400 - j));
            else
                x[i] = (i < 599 ? 0.4f : 1.0f) * (float) std::sin (twoPi * ((double) i - 400.0 + 0.5) / 100.0);
        }
        KickAnalyser analyser;
        const auto marks = trackCycleMarks(analyser, x.data(), x.size(), 44100.0);
        ASSERT_GT(marks.size(), 20u);
        ASSERT_EQ(std::count(marks.begin(), marks.end(), 400u), 1);
        ASSERT_EQ(std::count(marks.begin(), marks.end(), 500u), 1);
        EXPECT_EQ(marks.front(), j == 207 ? 207u : 400u);
    }
}
