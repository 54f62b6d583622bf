/*
 * Estimates a frame's fundamental frequency. autocorrelate gets the autocorrelation through a
 * zero-padded FFT, and findKeyMaxima picks the highest peak of each positive lobe after lag 0.
 * detectPitch refines those peaks by parabolic interpolation and converts the first lag close to
 * the best one into Hz. The buffers and FFT are reused across calls, so resize must set the frame
 * size before detectPitch reads frames of that length.
 */
#include "analysis/PitchDetector.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

namespace
{
constexpr float lowestFloat = -3.4028235e38f;
constexpr float minimumPitch = 18.35f;
constexpr float candidateFloor = 0.5f;   // on the raw sums, so it scales with level and frame length
constexpr double cutoffRatio = 0.93;

// A rate's whole hertz as a 32-bit integer, saturated so that no stated rate is undefined behaviour.
int truncateRate(double rate)
{
    // NaN fails this test and gives 0; rates below INT_MIN give INT_MIN.
    if (!(rate > static_cast<double>(INT_MIN)))
        return rate < 0.0 ? INT_MIN : 0;
    if (rate >= static_cast<double>(INT_MAX))
        return INT_MAX;
    return static_cast<int>(rate);
}
} // namespace

// re, im and work are sized from fftSize, which is declared before them and so already holds 16384
// when they are built.
PitchDetector::PitchDetector()
    : fft(std::make_unique<RealFft>()), re(fftSize / 2 + 1), im(fftSize / 2 + 1), work(fftSize)
{
}

void PitchDetector::resize(std::size_t newFrameSize, double rate)
{
    frameSize = newFrameSize;
    // Padding to twice the frame makes the FFT's circular correlation equal the linear one for
    // every lag below N.
    fftSize = 2 * newFrameSize;
    re.assign(fftSize / 2 + 1, 0.0f);
    im.assign(fftSize / 2 + 1, 0.0f);
    work.assign(fftSize, 0.0f);
    sampleRate = static_cast<float>(truncateRate(rate));
}

std::vector<float> autocorrelate(PitchDetector& detector, const float* frame)
{
    const std::size_t n = detector.frameSize;
    std::vector<float>& padded = detector.work;
    std::copy(frame, frame + n, padded.begin());
    std::fill(padded.begin() + static_cast<std::ptrdiff_t>(n), padded.end(), 0.0f);

    detector.fft->init(detector.fftSize);
    detector.fft->forward(padded.data(), detector.re.data(), detector.im.data());
    for (std::size_t k = 0; k < detector.re.size(); ++k)
    {
        // Squared magnitude with zero phase. Its inverse transform is the autocorrelation, with
        // r[0] equal to the frame's energy.
        const float power = detector.re[k] * detector.re[k] + detector.im[k] * detector.im[k];
        detector.re[k] = power;
        detector.im[k] = 0.0f;
    }
    detector.fft->inverse(detector.re.data(), detector.im.data(), detector.work.data());
    return detector.work;
}

std::vector<int> findKeyMaxima(const std::vector<float>& r)
{
    std::vector<int> keys;
    const int last = static_cast<int>(r.size()) - 1;

    // Skip the lobe around lag 0, but never beyond a third of the array.
    int i = 0;
    while (i < last / 3 && r[i] > 0.0f)
        ++i;
    while (i < last && r[i] <= 0.0f)
        ++i;
    // A frame whose r[0] is not positive, such as silence, starts at 1 so that r[i - 1] stays in
    // range.
    if (i == 0)
        i = 1;

    int best = 0;
    while (i < last)
    {
        // Strict rise on the left, equal right neighbour allowed: the first of a plateau wins.
        if (r[i] > r[i - 1] && r[i] >= r[i + 1] && (best == 0 || r[i] > r[best]))
            best = i;
        ++i;
        // A non-positive value closes the lobe. For r = 10, 5, -1, 2, 4, 3, -2, the scan starts at
        // 3, keeps index 4 and pushes it at index 6.
        if (i < last && r[i] <= 0.0f)
        {
            if (best > 0)
            {
                keys.push_back(best);
                best = 0;
            }
            while (i < last && r[i] <= 0.0f)
                ++i;
        }
    }
    if (best > 0)
        keys.push_back(best);
    return keys;
}

float PitchDetector::detectPitch(const float* frame)
{
    const std::vector<float> r = autocorrelate(*this, frame);
    const std::vector<int> keys = findKeyMaxima(r);

    struct Candidate
    {
        float position;
        float value;
    };
    std::vector<Candidate> candidates;
    float highest = lowestFloat;
    for (const int k : keys)
    {
        const float v = r[static_cast<std::size_t>(k)];
        highest = std::max(highest, v);
        if (!(v > candidateFloor))
            continue;
        const float before = r[static_cast<std::size_t>(k - 1)];
        const float after = r[static_cast<std::size_t>(k + 1)];
        const float den = after + before - 2.0f * v;
        const float delta = before - after;
        Candidate c{static_cast<float>(k), v};
        if (den != 0.0f)
            c = {static_cast<float>(k) + delta / (2.0f * den), v - delta * delta / (8.0f * den)};
        candidates.push_back(c);
        if (c.value > highest)
            highest = c.value;
    }
    if (candidates.empty())
        return -1.0f;

    const float cutoff = static_cast<float>(cutoffRatio * static_cast<double>(highest));
    // Keys come in increasing lag, so the shortest lag within 7% of the highest value wins over a
    // later, slightly higher lobe.
    float period = candidates.front().position;
    for (const Candidate& c : candidates)
    {
        if (c.value >= cutoff)
        {
            period = c.position;
            break;
        }
    }
    // At 44100 Hz a period of 441 gives 100 Hz. Periods above about 2403 fall below the limit and
    // return -1.
    const float frequency = sampleRate / period;
    return frequency > minimumPitch ? frequency : -1.0f;
}
