/*
 * Tests the kick analysis: choosing a dominant pitch from per-cycle pitches, the peak envelope
 * curve, and full analyses made by analyseKick from a left and a right buffer. The helpers build
 * synthetic signals: a steady sine and a decaying kick whose pitch glides down. expectConsistent
 * checks the rules any analysis must keep, whatever the input, and expectSameAnalysis compares two
 * analyses bit for bit while letting levels differ by a set factor. Some tests reuse one
 * KickAnalyser across several inputs and compare its output with a fresh analyser's, so analyses
 * from the same input must not depend on earlier calls.
 */
#include "analysis/CycleMarks.h"
#include "analysis/DominantPitch.h"
#include "analysis/KickAnalyser.h"
#include "analysis/PeakEnvelope.h"
#include "TestWav.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double twoPi = 6.283185307179586;

// The phase starts at 0.3 rad, so sample 0 is sin 0.3, about 0.296, not 0.
std::vector<float> sine(std::size_t n, double frequency, double rate)
{
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = static_cast<float>(std::sin(twoPi * frequency * static_cast<double>(i) / rate + 0.3));
    return x;
}

/** A decaying sine whose pitch glides from 150 Hz down to 50 Hz. */
std::vector<float> glidingKick(std::size_t n, double rate)
{
    std::vector<float> x(n);
    const double duration = static_cast<double>(n) / rate;
    // The pitch falls exponentially as 150 e^(kt), and k is chosen so that it reaches 50 Hz at the
    // last sample; for 22050 samples at 44100 Hz, the duration is 0.5 s and k = ln(1/3) / 0.5,
    // about -2.197.
    const double k = std::log(50.0 / 150.0) / duration;
    for (std::size_t i = 0; i < n; ++i)
    {
        const double t = static_cast<double>(i) / rate;
        // This is the integral of the glide frequency from 0 to t, so the sine's phase follows the
        // changing pitch without jumps.
        const double cycles = 150.0 * (std::exp(k * t) - 1.0) / k;
        // The amplitude decays as e^(-2t), so after 0.5 s it has fallen to e^-1, about 0.37.
        x[i] = static_cast<float>(std::exp(-2.0 * t) * std::sin(twoPi * cycles));
    }
    return x;
}

std::unique_ptr<KickAnalysis> analyseMono(KickAnalyser& analyser, const std::vector<float>& x, double rate)
{
    // The same buffer is passed as both channels, so the mono mix equals the input.
    return analyseKick(analyser, x.data(), x.data(), x.size(), rate);
}

/** What must hold for any input: records mirror the input, positions count marked cycles, levels stay sane. */
void expectConsistent(const KickAnalysis& a, const std::vector<float>& left, const std::vector<float>& right)
{
    const std::size_t n = left.size();
    ASSERT_EQ(a.records.size(), n);
    float loudest = 0.0f;
    for (std::size_t i = 0; i < n; ++i)
    {
        ASSERT_EQ(a.records[i].left, left[i]);
        ASSERT_EQ(a.records[i].right, right[i]);
        loudest = std::max(loudest, std::fabs((left[i] + right[i]) * 0.5f));
    }

    // An unmarked analysis keeps lastMark at 0, so a positive lastMark is the only sign that marks
    // were found.
    const bool marked = a.lastMark > 0.0;
    if (marked)
    {
        ASSERT_LT(a.firstMark, a.lastMark);
        ASSERT_LT(a.lastMark, static_cast<double>(n));
    }
    double previous = -1.0;
    for (std::size_t i = 0; i < n; ++i)
    {
        const KickCycleRecord& r = a.records[i];
        const bool inside = marked && i >= a.firstMark && i <= a.lastMark;
        // Outside the marked span, records carry cyclePos -1 and gain 1, meaning no cycle and no
        // boost.
        if (!inside)
        {
            ASSERT_EQ(r.cyclePos, -1.0) << i;
            ASSERT_EQ(r.gain, 1.0f) << i;
        }
        else
        {
            ASSERT_GE(r.cyclePos, previous) << i;
            // Inside the span, the gain may boost but never attenuates; the 1e-5 allows for float
            // rounding.
            ASSERT_GE(r.gain, 1.0f - 1e-5f) << i;
            ASSERT_TRUE(std::isfinite(r.gain)) << i;
            previous = r.cyclePos;
        }
        // The envelope must stay between 0 and the loudest sample of the mono mix (left + right) /
        // 2, with a small slack for rounding.
        ASSERT_GE(r.envelope, -1e-6f) << i;
        ASSERT_LE(r.envelope, loudest + 1e-6f) << i;
    }
    if (marked)
    {
        // Cycle positions count from 0 at the first mark, and the last mark holds a whole count of
        // at least 3.
        EXPECT_EQ(a.records[static_cast<std::size_t>(a.firstMark)].cyclePos, 0.0);
        const double lastIndex = a.records[static_cast<std::size_t>(a.lastMark)].cyclePos;
        EXPECT_GE(lastIndex, 3.0);
        EXPECT_EQ(lastIndex, std::floor(lastIndex));
    }
    // The root mark lies within the marked span only when a root frequency was found; otherwise it
    // stays 0.
    if (a.rootFrequency > 0.0)
    {
        EXPECT_GE(a.rootMark, a.firstMark);
        EXPECT_LT(a.rootMark, a.lastMark);
    }
    else
    {
        EXPECT_EQ(a.rootMark, 0.0);
    }

    // These fields must come back at their starting values: position 0 (-1 with no samples),
    // cyclePos equal to the last record's, prevCyclePos -1 and envelope 1.
    EXPECT_EQ(a.position, n > 0 ? 0.0 : -1.0);
    EXPECT_EQ(a.cyclePos, n > 0 ? a.records.back().cyclePos : 0.0);
    EXPECT_EQ(a.prevCyclePos, -1.0);
    EXPECT_EQ(a.envelope, 1.0);
}

/** Bit-identical analyses, apart from the levels, which b must hold scaled by levelScale. */
void expectSameAnalysis(const KickAnalysis& a, const KickAnalysis& b, float levelScale, bool sameChannels = true)
{
    ASSERT_EQ(a.records.size(), b.records.size());
    EXPECT_EQ(a.rootFrequency, b.rootFrequency);
    EXPECT_EQ(a.firstMark, b.firstMark);
    EXPECT_EQ(a.lastMark, b.lastMark);
    EXPECT_EQ(a.rootMark, b.rootMark);
    EXPECT_EQ(a.cyclePos, b.cyclePos);
    for (std::size_t i = 0; i < a.records.size(); ++i)
    {
        ASSERT_EQ(a.records[i].cyclePos, b.records[i].cyclePos) << i;
        ASSERT_EQ(a.records[i].gain, b.records[i].gain) << i;
        // Exact equality works here because the scales used are 0.5 and 1, and scaling a float by
        // these is exact unless the value is tiny enough to lose precision.
        ASSERT_EQ(a.records[i].envelope * levelScale, b.records[i].envelope) << i;
        // The check on channels is skipped when b was analysed from different channels that mix to
        // the same signal.
        if (sameChannels)
        {
            ASSERT_EQ(a.records[i].left * levelScale, b.records[i].left) << i;
            ASSERT_EQ(a.records[i].right * levelScale, b.records[i].right) << i;
        }
    }
}
} // namespace

TEST(KickAnalyser, DominantPitchIsTheStartOfTheLongestLoudestSteadyRun)
{
    struct Case
    {
        const char* name;
        std::vector<float> pitches;
        std::vector<float> weights;
        unsigned window;
        DominantPitch expected;
    };
    const Case cases[] = {
        // Scores 0.97, 1 and 1: the first of the equal highest wins.
        {"equal scores", {68.0f, 68.5f, 75.0f}, {0.8f, 1.0f, 1.0f}, 2, {68.5f, 1}},
        {"a steady run outweighs a louder lone cycle", {60, 70, 70, 70, 70}, {1, 0.5f, 0.5f, 0.5f, 0.5f}, 5, {70, 1}},
        {"window 1 takes the heaviest cycle", {60, 70, 70, 65}, {0.5f, 0.9f, 0.9f, 0.2f}, 1, {70, 1}},
        {"cycles without a positive pitch never count", {0, -3, 50}, {1, 1, 0.1f}, 3, {50, 2}},
        {"no positive pitch", {0, -3}, {1, 1}, 2, {0, -1}},
        {"no cycles", {}, {}, 2, {0, -1}},
    };
    for (const Case& c : cases)
    {
        std::vector<CycleEntry> cycles;
        // Only the pitch field of each cycle is set from the case; the second field is always 0.
        for (const float p : c.pitches)
            cycles.push_back({p, 0.0f});
        const DominantPitch picked = pickDominantPitch(cycles.data(), c.weights.data(), cycles.size(), c.window,
                                                       0.85f, 1.0f);
        EXPECT_EQ(picked.pitch, c.expected.pitch) << c.name;
        EXPECT_EQ(picked.index, c.expected.index) << c.name;
    }
}

TEST(KickAnalyser, PeakEnvelopePassesThroughPeaksAndStaysWithinTheSignal)
{
    std::vector<float> x(101, 0.0f);
    x[50] = -0.8f;
    x[70] = 0.3f;
    const ClampedPchip envelope = peakEnvelope(x.data(), x.size(), 4);
    // The curve passes exactly through the magnitude of the negative peak at sample 50 and falls
    // to 0 one sample before the start and one sample past the end.
    EXPECT_EQ(envelope(50.0), static_cast<double>(0.8f));
    EXPECT_EQ(envelope(-1.0), 0.0);
    EXPECT_EQ(envelope(101.0), 0.0);
    // Outside the knots the curve holds its end values instead of throwing.
    EXPECT_EQ(envelope(-50.0), 0.0);
    EXPECT_EQ(envelope(1e9), 0.0);
    EXPECT_EQ(envelope(std::nan("")), 0.0);
    // Sampling at half-sample steps checks that the curve does not overshoot between knots, above
    // the 0.8 peak or below 0.
    for (double i = 0.0; i <= 100.0; i += 0.5)
    {
        EXPECT_GE(envelope(i), 0.0) << i;
        EXPECT_LE(envelope(i), static_cast<double>(0.8f)) << i;
    }
}

TEST(KickAnalyser, SteadySineHasItsPitchAsRootAndCountsOneCyclePerMark)
{
    constexpr double rate = 44100.0;
    // One second at 100 Hz gives about 100 cycles, so the 70 marks required below leave room for
    // marks dropped at the ends.
    const std::vector<float> x = sine(44100, 100.0, rate);
    KickAnalyser analyser;
    const auto analysis = analyseMono(analyser, x, rate);
    expectConsistent(*analysis, x, x);

    EXPECT_NEAR(analysis->rootFrequency, 100.0, 0.25);
    EXPECT_EQ(analysis->sampleRate, rate);

    // The marks are tracked and cleaned again here so that the analysis can be checked against
    // them one by one.
    std::vector<std::uint64_t> marks = trackCycleMarks(analyser, x.data(), x.size(), rate);
    cleanCycleMarks(marks);
    ASSERT_GT(marks.size(), 70u);
    EXPECT_EQ(analysis->firstMark, static_cast<double>(marks.front()));
    EXPECT_EQ(analysis->lastMark, static_cast<double>(marks.back()));
    for (std::size_t j = 0; j < marks.size(); ++j)
        EXPECT_EQ(analysis->records[marks[j]].cyclePos, static_cast<double>(j)) << j;
    for (std::uint64_t i = marks.front(); i <= marks.back(); ++i)
        ASSERT_NEAR(analysis->records[i].gain, 1.0f, 0.01f) << i;
    // Away from the ends, where the envelope falls to 0 just outside the kick, it follows the unit amplitude.
    for (std::size_t i = 441; i + 441 < x.size(); ++i)
        ASSERT_NEAR(analysis->records[i].envelope, 1.0f, 0.02f) << i;
}

TEST(KickAnalyser, NearSilentCyclesKeepGainOne)
{
    // Loud for 0.4 s, then at -80 dB: the marks run on into the quiet part, whose cycles must not be boosted.
    constexpr double rate = 44100.0;
    // 35280 samples at 44100 Hz is 0.8 s; the step at 17640 comes at 0.4 s, and 1e-4 is -80 dB.
    std::vector<float> x = sine(35280, 100.0, rate);
    for (std::size_t i = 17640; i < x.size(); ++i)
        x[i] *= 1e-4f;
    KickAnalyser analyser;
    const auto analysis = analyseMono(analyser, x, rate);
    expectConsistent(*analysis, x, x);
    // Marks must reach at least 2000 samples into the quiet part, otherwise the gain check below
    // would cover almost nothing.
    ASSERT_GT(analysis->lastMark, 17640.0 + 2000.0);
    // Marks next to the step average a loud and a quiet cycle; from the third quiet cycle on all are quiet.
    for (std::size_t i = 17640 + 3 * 441; i <= static_cast<std::size_t>(analysis->lastMark); ++i)
        ASSERT_EQ(analysis->records[i].gain, 1.0f) << i;
}

TEST(KickAnalyser, DegenerateInputGivesAnUnmarkedKick)
{
    // A fixed seed makes the noise, and so the outcome of the analysis, the same on every run.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> withNaN = sine(20000, 100.0, 44100.0);
    withNaN[9000] = std::numeric_limits<float>::quiet_NaN();

    struct Case
    {
        const char* name;
        std::vector<float> x;
        double rate;
        // True when no record may have a positive envelope.
        bool silentEnvelope;
    };
    const Case cases[] = {
        {"no samples", {}, 44100.0, true},
        {"one sample", {0.7f}, 44100.0, true},
        {"not longer than the smallest frame", sine(512, 100.0, 44100.0), 44100.0, false},
        {"silence", std::vector<float>(10000, 0.0f), 44100.0, true},
        {"rate below 100 Hz", sine(20000, 1.0, 50.0), 50.0, false},
        {"NaN rate", sine(20000, 100.0, 44100.0), std::nan(""), false},
        {"infinite rate: a window wider than the kick finds no peak", sine(20000, 100.0, 44100.0), HUGE_VAL, true},
        {"negative rate", sine(20000, 100.0, 44100.0), -44100.0, false},
    };
    // One analyser is reused across all cases, so a bad input must not spoil later analyses.
    KickAnalyser analyser;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto analysis = analyseMono(analyser, c.x, c.rate);
        expectConsistent(*analysis, c.x, c.x);
        EXPECT_EQ(analysis->lastMark, 0.0);
        EXPECT_EQ(analysis->firstMark, 0.0);
        EXPECT_EQ(analysis->rootFrequency, 0.0);
        EXPECT_EQ(analysis->rootMark, 0.0);
        // A NaN rate never compares equal to itself, so it is accepted when both values are NaN.
        EXPECT_TRUE(analysis->sampleRate == c.rate || (std::isnan(c.rate) && std::isnan(analysis->sampleRate)));
        // An empty input has no last record, so cyclePos falls back to 0; otherwise it copies the
        // last record's -1.
        EXPECT_EQ(analysis->cyclePos, c.x.empty() ? 0.0 : -1.0);
        const bool anyLevel = std::any_of(analysis->records.begin(), analysis->records.end(),
                                          [](const KickCycleRecord& r) { return r.envelope > 0.0f; });
        EXPECT_EQ(anyLevel, !c.silentEnvelope);
    }

    // Noise and a corrupt sample may or may not show cycles, but must give a consistent analysis.
    std::vector<float> noise(20000);
    for (float& v : noise)
        v = uniform(random);
    expectConsistent(*analyseMono(analyser, noise, 44100.0), noise, noise);
    const auto corrupt = analyseMono(analyser, withNaN, 44100.0);
    // A NaN sample is only required to keep one record per sample; the other rules are not checked
    // for it.
    EXPECT_EQ(corrupt->records.size(), withNaN.size());
}

TEST(KickAnalyser, HalvedSignalAndStereoOfTheSameMixGiveTheSameAnalysis)
{
    constexpr double rate = 44100.0;
    // Half a second of the gliding kick, from 150 Hz down to 50 Hz.
    const std::vector<float> x = glidingKick(22050, rate);
    std::vector<float> half(x.size());
    std::transform(x.begin(), x.end(), half.begin(), [](float v) { return v * 0.5f; });
    const std::vector<float> copy = x;
    const std::vector<float> silence(x.size(), 0.0f);

    KickAnalyser analyser;
    const auto full = analyseMono(analyser, x, rate);
    expectConsistent(*full, x, x);
    ASSERT_GT(full->rootFrequency, 0.0);

    SCOPED_TRACE("halved");
    // Halving the input must change only the levels, each by exactly 0.5.
    expectSameAnalysis(*full, *analyseMono(analyser, half, rate), 0.5f);
    SCOPED_TRACE("stereo with equal channels");
    expectSameAnalysis(*full, *analyseKick(analyser, x.data(), copy.data(), x.size(), rate), 1.0f);
    SCOPED_TRACE("silent right channel");
    const auto halfMono = analyseMono(analyser, half, rate);
    // x with a silent right channel mixes to x / 2, the same as the mono half signal, but its
    // channels differ from that signal's, so only the mix-based fields are compared.
    expectSameAnalysis(*halfMono, *analyseKick(analyser, x.data(), silence.data(), x.size(), rate), 1.0f, false);
    SCOPED_TRACE("fresh analyser");
    KickAnalyser fresh;
    // A fresh analyser must give the same result as the one used for the analyses above.
    expectSameAnalysis(*full, *analyseMono(fresh, x, rate), 1.0f);
}

TEST(KickAnalyser, RecordedKicksHaveAPlausibleRoot)
{
    for (const char* name : {"EE_Kick_Hard_1", "EE_Kick_Low_2", "EE_Kick_Stomp"})
    {
        SCOPED_TRACE(name);
        TestWav wav = readTestWav(std::string(ZARN_TEST_DATA_DIR) + "/ElectricEmpireKit/" + name + ".wav");
        // Only mono files are used, so the same buffer feeds both channels.
        ASSERT_EQ(wav.channels.size(), 1u);
        std::vector<float>& x = wav.channels[0];
        ASSERT_GT(x.size(), 4000u);
        // Loading scales every kick to a peak of 1 before the analysis.
        float peak = 0.0f;
        for (const float v : x)
            peak = std::max(peak, std::fabs(v));
        for (float& v : x)
            v /= peak;

        KickAnalyser analyser;
        const auto analysis = analyseMono(analyser, x, wav.sampleRate);
        expectConsistent(*analysis, x, x);
        EXPECT_GT(analysis->lastMark, analysis->firstMark);
        // 30 to 160 Hz is the range accepted as plausible for the root of these kicks.
        EXPECT_GE(analysis->rootFrequency, 30.0);
        EXPECT_LE(analysis->rootFrequency, 160.0);
    }
}
