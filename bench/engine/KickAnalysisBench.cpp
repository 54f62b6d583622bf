/*
 * Times one analysis of a synthetic stereo kick as long as the built-in one, reporting the root
 * frequency the analyser found as a counter.
 */
#include "analysis/KickAnalyser.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
// The length of the built-in "*808*" kick.
constexpr std::size_t kickFrames = 132096;
constexpr double kickRate = 44100.0;

/** A decaying sine kick that glides from 160 Hz down to 45 Hz, slightly different in each channel. */
std::vector<float> glidingKick(double detune)
{
    std::vector<float> x(kickFrames);
    const double duration = static_cast<double>(kickFrames) / kickRate;
    // Chosen so that 160·e^(k·duration) = 45: over about 2.995 s, k ≈ ln(0.28125)/2.995 ≈ −0.42
    // per second.
    const double k = std::log(45.0 / 160.0) / duration;
    for (std::size_t i = 0; i < kickFrames; ++i)
    {
        const double t = static_cast<double>(i) / kickRate;
        // The integral of the instantaneous frequency 160·detune·e^(kt), so the pitch glides
        // without phase jumps.
        const double cycles = 160.0 * detune * (std::exp(k * t) - 1.0) / k;
        x[i] = static_cast<float>(std::exp(-1.5 * t) * std::sin(6.283185307179586 * cycles));
    }
    return x;
}
} // namespace

static void analyseStereoKick(benchmark::State& state)
{
    const std::vector<float> left = glidingKick(1.0);
    // The right channel runs 0.2% sharp, ending near 45.09 Hz.
    const std::vector<float> right = glidingKick(1.002);
    KickAnalyser analyser;
    double root = 0.0;
    for (auto _ : state)
    {
        const auto analysis = analyseKick(analyser, left.data(), right.data(), kickFrames, kickRate);
        root = analysis->rootFrequency;
        benchmark::DoNotOptimize(analysis->records.data());
    }
    state.counters["rootHz"] = root;
}
BENCHMARK(analyseStereoKick)->Unit(benchmark::kMillisecond);
