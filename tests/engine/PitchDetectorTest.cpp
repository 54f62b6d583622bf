/*
 * Tests a real-input FFT and an autocorrelation pitch detector built on it. The FFT is checked for
 * its forward scaling on a pure cosine, for a round trip back to the input, and for bit-identical
 * output from instances planned concurrently on several threads. The detector is checked piece by
 * piece: its autocorrelation against a directly computed lagged sum, its picking of key maxima on
 * hand-made arrays, its frequency estimate on sines and on frames without pitch, its preference
 * for a shorter lag, and the sizes that resize derives. The sine helper builds every tonal frame.
 */
#include "analysis/PitchDetector.h"
#include "analysis/RealFft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace
{
constexpr double twoPi = 6.283185307179586;

// Phase is computed in double and starts at 0, so sample 0 is always 0.
std::vector<float> sine(std::size_t n, double frequency, double rate, float amplitude = 0.5f)
{
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = amplitude * static_cast<float>(std::sin(twoPi * frequency * static_cast<double>(i) / rate));
    return x;
}
} // namespace

TEST(RealFft, ForwardGivesHalfLengthAtACosinesBinAndInverseRestoresInput)
{
    constexpr std::size_t length = 256;
    constexpr std::size_t bin = 5;
    std::vector<float> x(length);
    for (std::size_t i = 0; i < length; ++i)
        x[i] = static_cast<float>(std::cos(twoPi * bin * static_cast<double>(i) / length));

    RealFft fft;
    fft.init(length);
    // A second init with the same length must leave the plan usable and the size unchanged.
    fft.init(length);
    ASSERT_EQ(fft.size(), length);
    std::vector<float> re(length / 2 + 1);
    std::vector<float> im(length / 2 + 1);
    fft.forward(x.data(), re.data(), im.data());
    for (std::size_t k = 0; k <= length / 2; ++k)
    {
        // A unit cosine at bin 5 gives an unscaled forward result of length / 2 = 128 in that
        // bin's real part and 0 elsewhere; the inverse then has to restore x with no further
        // scaling.
        EXPECT_NEAR(re[k], k == bin ? length / 2.0 : 0.0, 1e-4) << k;
        EXPECT_NEAR(im[k], 0.0, 1e-4) << k;
    }
    // The DC and Nyquist bins of a real input have no imaginary part, and these must be exactly 0,
    // not merely near it.
    EXPECT_EQ(im[0], 0.0f);
    EXPECT_EQ(im[length / 2], 0.0f);

    std::vector<float> back(length);
    fft.inverse(re.data(), im.data(), back.data());
    for (std::size_t i = 0; i < length; ++i)
        EXPECT_NEAR(back[i], x[i], 1e-6) << i;
}

TEST(RealFft, InstancesPlannedOnSeveralThreadsAgree)
{
    constexpr std::size_t length = 4096;
    const std::vector<float> x = sine(length, 440.0, 44100.0);
    // Each thread plans sizes 256 to 4096 in turn, and only the final 4096 pass writes the whole
    // result, so the comparison is exact across threads.
    std::vector<std::vector<float>> results(6, std::vector<float>(length));
    std::vector<std::thread> threads;
    for (auto& result : results)
        threads.emplace_back([&x, &result] {
            for (std::size_t size = 256; size <= length; size *= 2)
            {
                RealFft fft;
                fft.init(size);
                std::vector<float> re(size / 2 + 1);
                std::vector<float> im(size / 2 + 1);
                fft.forward(x.data(), re.data(), im.data());
                fft.inverse(re.data(), im.data(), result.data());
            }
        });
    for (auto& thread : threads)
        thread.join();
    for (const auto& result : results)
        EXPECT_EQ(result, results.front());
}

TEST(PitchDetector, AutocorrelationIsThePlainLaggedSumWithMirroredNegativeLags)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    PitchDetector detector;
    for (const std::size_t n : {256u, 1024u, 4096u})
    {
        std::vector<float> frame(n);
        for (float& v : frame)
            v = uniform(random);
        detector.resize(n, 44100.0);
        // The result holds 2n values: lags 0 to n-1, a zero at index n, then negative lags
        // mirrored so that r[2n - k] equals r[k].
        const std::vector<float> r = autocorrelate(detector, frame.data());
        ASSERT_EQ(r.size(), 2 * n);

        std::vector<double> expected(n);
        for (std::size_t k = 0; k < n; ++k)
            for (std::size_t j = 0; j + k < n; ++j)
                expected[k] += static_cast<double>(frame[j]) * frame[j + k];
        // The tolerance is relative to the zero-lag energy, the largest value a lag can reach.
        const double tolerance = 1e-5 * expected[0];
        for (std::size_t k = 0; k < n; ++k)
            ASSERT_NEAR(r[k], expected[k], tolerance) << "n " << n << " lag " << k;
        EXPECT_NEAR(r[n], 0.0, tolerance);
        for (std::size_t k = 1; k < n; ++k)
            ASSERT_NEAR(r[2 * n - k], expected[k], tolerance) << "n " << n << " mirrored lag " << k;
    }
}

TEST(PitchDetector, KeyMaximaTakeTheFirstHighestPeakOfEveryLaterPositiveLobe)
{
    struct Case
    {
        const char* name;
        std::vector<float> r;
        std::vector<int> keys;
    };
    // In the first case the initial positive run 5, 3, 1 is skipped, the lobe at 2, 4, 3 peaks at
    // index 6, and the lobe at 1, 2, 1 peaks at index 11.
    const Case cases[] = {
        {"first lobe skipped, final lobe kept", {5, 3, 1, -1, -2, 2, 4, 3, -1, -1, 1, 2, 1, 0}, {6, 11}},
        {"plateau gives its first sample", {4, 1, -1, 2, 3, 3, 1, -1, 0}, {4}},
        {"equal heights give the first", {4, 1, -1, 2, 5, 2, 5, 2, -1, 0}, {4}},
        {"higher later peak of the same lobe wins", {4, 1, -1, 2, 5, 2, 6, 2, -1, 0}, {6}},
        {"first lobe searched from a third of the array", {10, 9, 8, 7, 6, 7, 5, 4, 3, 2, 1, 0.5f, 0.2f}, {5}},
        {"a rise must be strict", {9, 8, 7, 5, 5, 4, 3, 2, 1, 0.5f}, {}},
        {"the last sample is never a key", {4, -1, -1, 1, 2, 3}, {}},
        {"short array starts at 1", {1, 2, 1}, {1}},
        {"all zeros", std::vector<float>(16, 0.0f), {}},
        {"empty", {}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(findKeyMaxima(c.r), c.keys) << c.name;
}

TEST(PitchDetector, DetectsSinesWithinOnePercentAndRejectsFramesWithoutPitch)
{
    struct Case
    {
        std::size_t frameSize;
        double rate;
        double frequency; // 0 = silence
        float amplitude;
        bool pitched;
    };
    // At 44.1 kHz a 22 Hz period is about 2005 samples, so 8192 samples hold just over four
    // periods.
    const Case cases[] = {
        {8192, 44100.0, 22.0, 0.5f, true},  // just over four periods
        {8192, 44100.0, 55.0, 0.5f, true},
        {8192, 44100.0, 100.0, 0.5f, true},
        {8192, 48000.0, 1000.0, 0.5f, true},
        {2048, 44100.0, 90.0, 0.5f, true},
        {256, 44100.0, 3000.0, 0.5f, true},
        {8192, 44100.0, 0.0, 0.0f, false},  // silence
        {8192, 44100.0, 0.0, 0.5f, false},  // DC
        {8192, 44100.0, 10.0, 0.5f, false}, // below the lowest pitch
        {256, 44100.0, 1000.0, 0.01f, false}, // too quiet for the raw sums
    };
    PitchDetector detector;
    for (const Case& c : cases)
    {
        detector.resize(c.frameSize, c.rate);
        // A frequency of 0 gives a constant frame, which is silence at amplitude 0 and DC at 0.5.
        const std::vector<float> frame = c.frequency > 0.0 ? sine(c.frameSize, c.frequency, c.rate, c.amplitude)
                                                           : std::vector<float>(c.frameSize, c.amplitude);
        const float detected = detector.detectPitch(frame.data());
        if (c.pitched)
            EXPECT_NEAR(detected, c.frequency, 0.01 * c.frequency) << c.frequency << " Hz in " << c.frameSize;
        else
            EXPECT_EQ(detected, -1.0f) << c.frequency << " Hz, amplitude " << c.amplitude;
    }
}

TEST(PitchDetector, ShorterLagWinsWhenWithinSevenPercentOfTheStrongest)
{
    // Pulses every 20 samples alternating between 1 and 0.7: lag 40 correlates more strongly than lag 20,
    // but lag 20 comes within 7 % of it.
    std::vector<float> frame(1024, 0.0f);
    // Per 40 samples, lag 40 pairs like pulses (1·1 + 0.7·0.7 = 1.49) and lag 20 pairs unlike ones
    // (1·0.7 + 0.7·1 = 1.4); 1.4 / 1.49 ≈ 0.94 is within 7 %, so the detector reports 44100 / 20 =
    // 2205 Hz.
    for (std::size_t i = 0; i < frame.size(); i += 20)
        frame[i] = (i / 20) % 2 == 0 ? 1.0f : 0.7f;
    PitchDetector detector;
    detector.resize(frame.size(), 44100.0);
    const std::vector<float> r = autocorrelate(detector, frame.data());
    ASSERT_GT(r[40], r[20]);
    ASSERT_GE(r[20], 0.93f * r[40]);
    EXPECT_NEAR(detector.detectPitch(frame.data()), 44100.0f / 20.0f, 0.01f);
}

TEST(PitchDetector, ResizeDropsTheFractionOfTheRate)
{
    PitchDetector detector;
    // The 0.9 is truncated away. The FFT is twice the frame length (2048), and re holds 2048 / 2 +
    // 1 = 1025 bins.
    detector.resize(1024, 44100.9);
    EXPECT_EQ(detector.sampleRate, 44100.0f);
    EXPECT_EQ(detector.fftSize, 2048u);
    EXPECT_EQ(detector.re.size(), 1025u);
    EXPECT_EQ(detector.work.size(), 2048u);
}
