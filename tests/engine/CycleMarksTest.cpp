/*
 * Tests for the cycle-marking helpers. render builds a sine from a phase function, and
 * trackCycleMarks or findStartMark then marks its upward zero crossings. expectConsecutiveCycles
 * checks those marks against the known phase: each one sits on an upward crossing, comes exactly
 * one cycle after the last, and is spaced within 2 samples of the period. Other tests feed
 * hand-made and random lists to cleanCycleMarks and localMeanPeriod. The last test reads
 * cycleTemplateScore at single samples to show which offsets it samples.
 */
#include "analysis/CycleMarks.h"
#include "analysis/KickAnalyser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace
{
using Marks = std::vector<std::uint64_t>;
constexpr double twoPi = 6.283185307179586;

/** Samples of sin(phase(t)) for t = i / rate. */
std::vector<float> render(std::size_t n, double rate, const std::function<double(double)>& phase)
{
    // The 0.8 scale keeps every sample within -0.8..0.8.
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = 0.8f * static_cast<float>(std::sin(phase(static_cast<double>(i) / rate)));
    return x;
}

// A mark counts in either of two forms: the first non-negative sample after a negative one, or the
// last non-positive sample before a positive one. The m > 0 and m + 1 < size checks keep both
// neighbour reads in range.
bool onUpwardCrossing(const std::vector<float>& x, std::uint64_t m)
{
    const bool walkSide = m > 0 && x[m - 1] < 0.0f && x[m] >= 0.0f;        // first non-negative sample
    const bool startSide = m + 1 < x.size() && x[m] <= 0.0f && x[m + 1] > 0.0f; // last non-positive sample
    return walkSide || startSide;
}

/** Checks that the marks sit on consecutive upward crossings of a signal whose phase in cycles is given. */
void expectConsecutiveCycles(const std::vector<float>& x, const Marks& marks, double rate,
                             const std::function<double(double)>& cyclesAt,
                             const std::function<double(double)>& periodAt)
{
    ASSERT_GE(marks.size(), 4u);
    for (std::size_t i = 0; i < marks.size(); ++i)
    {
        EXPECT_TRUE(onUpwardCrossing(x, marks[i])) << "mark " << i << " at " << marks[i];
        if (i == 0)
            continue;
        EXPECT_GT(marks[i], marks[i - 1]);
        // Rounding the cycle counts at both marks and requiring a difference of exactly 1 catches
        // skipped or doubled cycles. For example, counts of 3.98 and 5.02 round to 4 and 5.
        const double before = cyclesAt(static_cast<double>(marks[i - 1]) / rate);
        const double after = cyclesAt(static_cast<double>(marks[i]) / rate);
        EXPECT_EQ(std::lround(after) - std::lround(before), 1) << "mark " << i;
        // The period is taken at the time midway between the two marks, so for a chirp it matches
        // the frequency between them.
        const double middle = 0.5 * static_cast<double>(marks[i] + marks[i - 1]) / rate;
        EXPECT_NEAR(static_cast<double>(marks[i] - marks[i - 1]), periodAt(middle), 2.0) << "mark " << i;
    }
}

bool strictlyIncreasing(const Marks& marks)
{
    for (std::size_t i = 1; i < marks.size(); ++i)
        if (marks[i] <= marks[i - 1])
            return false;
    return true;
}
} // namespace

TEST(CycleMarks, CleaningKeepsEvenMarksAndRefillsAStrayGap)
{
    struct Case
    {
        Marks in;
        Marks out;
    };
    // Each case pairs an input list with the list expected after cleaning in place. Short, single
    // and empty lists come back unchanged.
    const Case cases[] = {
        {{0, 100, 200, 300}, {0, 100, 200, 300}},
        // 200 strays (deviation 0.549); the gap from 100 to 500 holds two cycles of a period growing toward 500's.
        {{0, 100, 200, 500}, {0, 100, 249, 407, 500}},
        {{0, 10, 400}, {0, 10, 400}},
        {{7}, {7}},
        {{}, {}},
    };
    for (const Case& c : cases)
    {
        Marks marks = c.in;
        cleanCycleMarks(marks);
        EXPECT_EQ(marks, c.out);
    }
}

TEST(CycleMarks, LocalMeanPeriodIsTheGeometricMeanOfTheSpacingsAroundAMark)
{
    // With marks 0, 100, 200 and 500, the end marks give 500 / 3, the mean of all three spacings.
    // The inner marks give the square root of the product of the spacings on each side of them. At
    // index 2, a third argument of 1 gives the same result as 7.
    const Marks marks{0, 100, 200, 500};
    EXPECT_FLOAT_EQ(localMeanPeriod(marks, 0, 7), 500.0f / 3.0f);
    EXPECT_FLOAT_EQ(localMeanPeriod(marks, 1, 7), std::sqrt(100.0f * 200.0f));
    EXPECT_FLOAT_EQ(localMeanPeriod(marks, 2, 7), std::sqrt(100.0f * 300.0f));
    EXPECT_FLOAT_EQ(localMeanPeriod(marks, 3, 7), 500.0f / 3.0f);
    EXPECT_FLOAT_EQ(localMeanPeriod(marks, 2, 1), std::sqrt(100.0f * 300.0f));
}

TEST(CycleMarks, CleaningEndsWithIncreasingMarksAfterAbruptSpacingChanges)
{
    // Long spacings followed by a dense cluster: the refill's steps reach past the cluster's first kept mark.
    std::vector<Marks> inputs{
        {0, 1000, 2000, 2001, 2011, 2013, 2015, 2017, 2019, 2020, 2021},
        {0, 3000, 3003, 6003, 6053, 6056, 6156, 6157, 6159, 6169, 6171},
        {5, 5, 5, 5, 5},
        {40, 30, 20, 10, 0},
    };
    // The fixed seed makes the 2000 random lists the same on every run. Each list starts at 0 and
    // has 4 to 13 marks.
    std::mt19937 random(11);
    const std::uint64_t spacings[] = {1, 2, 3, 5, 10, 50, 100, 300, 1000, 3000};
    std::uniform_int_distribution<std::size_t> pick(0, std::size(spacings) - 1);
    for (int trial = 0; trial < 2000; ++trial)
    {
        Marks marks{0};
        const std::size_t count = 4 + static_cast<std::size_t>(trial % 10);
        while (marks.size() < count)
            marks.push_back(marks.back() + spacings[pick(random)]);
        inputs.push_back(marks);
    }
    for (const Marks& input : inputs)
    {
        Marks marks = input;
        cleanCycleMarks(marks);
        ASSERT_TRUE(strictlyIncreasing(marks)) << ::testing::PrintToString(input);
        ASSERT_FALSE(marks.empty());
        EXPECT_EQ(marks.front(), input.front());
        // Only strictly increasing inputs must keep their last mark. For unsorted or repeated
        // inputs, the test asks only for the first mark kept and an increasing result.
        if (strictlyIncreasing(input))
        {
            EXPECT_EQ(marks.back(), input.back());
        }
    }
}

TEST(CycleMarks, SteadySineIsMarkedOnEveryUpwardCrossing)
{
    constexpr double rate = 44100.0;
    constexpr double frequency = 100.0;
    const auto phase = [](double t) { return twoPi * frequency * t + 0.3; };
    const std::vector<float> x = render(44100, rate, phase);
    KickAnalyser analyser;
    Marks marks = trackCycleMarks(analyser, x.data(), x.size(), rate);
    expectConsecutiveCycles(
        x, marks, rate, [&](double t) { return phase(t) / twoPi; }, [](double) { return rate / frequency; });
    // The marks cover the analysed stretch, which ends with the last pitch frame.
    EXPECT_LT(marks.front(), 441u);
    EXPECT_GT(marks.back(), 44100u - 8192u);

    const Marks tracked = marks;
    cleanCycleMarks(marks);
    // The tracked marks of a steady sine are already even, so cleaning must not change them.
    EXPECT_EQ(marks, tracked);
}

TEST(CycleMarks, FallingChirpIsMarkedOnConsecutiveCycles)
{
    constexpr double rate = 48000.0;
    constexpr double f0 = 160.0;
    constexpr double f1 = 50.0;
    constexpr double duration = 0.8;
    // k sets an exponential fall from 160 Hz to 50 Hz over 0.8 s. cyclesAt is the integral of
    // frequencyAt, so it starts at 0 cycles.
    const double k = std::log(f1 / f0) / duration;
    const auto frequencyAt = [=](double t) { return f0 * std::exp(k * t); };
    const auto cyclesAt = [=](double t) { return f0 * (std::exp(k * t) - 1.0) / k; };
    const std::vector<float> x = render(static_cast<std::size_t>(duration * rate), rate,
                                        [&](double t) { return twoPi * cyclesAt(t); });
    KickAnalyser analyser;
    const Marks marks = trackCycleMarks(analyser, x.data(), x.size(), rate);
    expectConsecutiveCycles(x, marks, rate, cyclesAt, [&](double t) { return rate / frequencyAt(t); });
    EXPECT_GT(marks.size(), 40u);
}

TEST(CycleMarks, NoMarksWithoutAUsableRateOrLength)
{
    struct Case
    {
        const char* name;
        std::size_t n;
        double rate;
    };
    const Case cases[] = {
        {"not longer than the smallest frame", 512, 44100.0},
        {"hop of 0 samples", 20000, 50.0},
        {"just below 100 Hz", 20000, 99.9},
        {"NaN rate", 20000, std::nan("")},
        {"infinite rate", 20000, HUGE_VAL},
        {"negative rate", 20000, -44100.0},
    };
    KickAnalyser analyser;
    for (const Case& c : cases)
    {
        // The signal is always a 100 Hz sine sampled at 44.1 kHz. Only the rate passed to
        // trackCycleMarks changes, so each empty result comes from the length or the rate alone.
        const std::vector<float> x = render(c.n, 44100.0, [](double t) { return twoPi * 100.0 * t; });
        EXPECT_TRUE(trackCycleMarks(analyser, x.data(), x.size(), c.rate).empty()) << c.name;
    }
}

TEST(CycleMarks, StartMarkIsTheLastNonPositiveSampleBeforeARise)
{
    constexpr double rate = 44100.0;
    KickAnalyser analyser;
    for (int offset = 0; offset < 8; ++offset)
    {
        // Shift the sampling by eighths of a sample, so that the nearest crossing lies on either side.
        const double phase = 1.0 + twoPi * 441.0 * offset / 8.0 / rate;
        const std::vector<float> x = render(4096, rate, [&](double t) { return twoPi * 441.0 * t + phase; });
        // The last argument, 100, equals the true period. The lower bound lets the mark fall up to
        // half a period before sample 512.
        const std::uint64_t mark = findStartMark(analyser, x.data(), x.size(), 512, 2048, 100.0);
        ASSERT_NE(mark, noCycleMark);
        EXPECT_LE(x[mark], 0.0f) << offset;
        EXPECT_GT(x[mark + 1], 0.0f) << offset;
        EXPECT_GE(mark, 512u - 50u);
        EXPECT_LT(mark, 512u + 2048u);

        EXPECT_EQ(findStartMark(analyser, x.data(), x.size(), 512, 2048, 2048.0), noCycleMark); // fills the frame
        EXPECT_EQ(findStartMark(analyser, x.data(), x.size(), 512, 2048, 1.9), noCycleMark);    // no half period
    }
}

TEST(CycleMarks, WalksMarkTheFirstAndStartMarkTheLastOfTwoZeroSamples)
{
    // Every cycle rises through two samples of exactly 0 at i % 400 = 0 and 1.
    constexpr double rate = 44100.0;
    // 110.25 Hz at 44.1 kHz is exactly 400 samples per period, so the sine is already 0 at each
    // multiple of 400. Also zeroing the next sample makes each rise pass through two zero samples.
    std::vector<float> x = render(20000, rate, [](double t) { return twoPi * 110.25 * t; });
    for (std::size_t i = 0; i < x.size(); i += 400)
    {
        x[i] = 0.0f;
        x[i + 1] = 0.0f;
    }
    KickAnalyser analyser;
    const Marks marks = trackCycleMarks(analyser, x.data(), x.size(), rate);
    ASSERT_GE(marks.size(), 10u);
    std::size_t startMarks = 0;
    for (const std::uint64_t m : marks)
    {
        EXPECT_TRUE(m % 400 == 0 || m % 400 == 1) << m;
        startMarks += m % 400 == 1 ? 1 : 0;
    }
    // Only one mark may take the later zero, the last non-positive sample. Every other mark must
    // take the first non-negative one.
    EXPECT_EQ(startMarks, 1u);
}

TEST(CycleMarks, TemplateScoreReadsSeventeenSamplesFromStartToSpanEnd)
{
    KickAnalyser analyser;
    ASSERT_EQ(analyser.cycleTemplate.size(), 17u);
    EXPECT_EQ(analyser.cycleTemplate[0], 0.0f);
    EXPECT_NEAR(analyser.cycleTemplate[4], 1.0f, 1e-6f);
    EXPECT_NEAR(analyser.cycleTemplate[12], -1.0f, 1e-6f);
    EXPECT_NEAR(analyser.cycleTemplate[16], 0.0f, 1e-6f);

    // Only the samples at offsets trunc(j * span / 16) count: a pulse elsewhere scores 0.
    std::vector<float> x(33, 0.0f);
    // For span 32 the sampled offsets are trunc(j * 32 / 16) = 2j, so j = 4 reads offset 8. Offset
    // 9 is never read, and the buffer holds 33 samples so that j = 16 can read offset 32.
    x[8] = 1.0f; // offset 8 = j 4 for span 32
    EXPECT_DOUBLE_EQ(cycleTemplateScore(analyser, x.data(), 32), static_cast<double>(analyser.cycleTemplate[4]));
    x[8] = 0.0f;
    x[9] = 1.0f;
    EXPECT_DOUBLE_EQ(cycleTemplateScore(analyser, x.data(), 32), 0.0);
    // A sampled sine cycle matches the template: the sum of sin^2 over the 17 points is 8.
    std::vector<float> cycle(161);
    for (std::size_t i = 0; i < cycle.size(); ++i)
        cycle[i] = static_cast<float>(std::sin(twoPi * static_cast<double>(i) / 160.0));
    EXPECT_NEAR(cycleTemplateScore(analyser, cycle.data(), 160), 8.0, 1e-5);
}
