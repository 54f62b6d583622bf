#include <benchmark/benchmark.h>

#include <memory>

#include <juce_events/juce_events.h>

#include "processor/ZarnAudioProcessor.h"

namespace
{
// The first processor of the process also computes the shared harmonic cells. Timed once, and registered first
// so that no other construction in this program comes before it.
void BM_ProcessorFirstConstruction (benchmark::State& state)
{
    for (auto _ : state)
    {
        auto p = std::make_unique<ZarnAudioProcessor>();
        benchmark::DoNotOptimize (p.get());
    }
}
BENCHMARK (BM_ProcessorFirstConstruction)->Iterations (1)->Unit (benchmark::kMillisecond);

// What a host pays for every further instance (scanning, duplicating a track, undo).
void BM_ProcessorLaterConstruction (benchmark::State& state)
{
    for (auto _ : state)
    {
        auto p = std::make_unique<ZarnAudioProcessor>();
        benchmark::DoNotOptimize (p.get());
    }
}
BENCHMARK (BM_ProcessorLaterConstruction)->Unit (benchmark::kMillisecond);
} // namespace
