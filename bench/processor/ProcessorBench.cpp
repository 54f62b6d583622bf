#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include <juce_events/juce_events.h>

#include "processor/ZarnAudioProcessor.h"

namespace
{
constexpr int blockSize = 512;

/** A prepared processor with the 808 kick loaded, optionally a bass note held and a new kick note every
    0.25 s, which keeps the kick sounding through the blend gate's fade. */
struct PlayingProcessor
{
    PlayingProcessor (double hostRate, bool kick, bool bass, bool baseline) : rate (hostRate), playKick (kick)
    {
        if (baseline)
            processor.keepToBaselineInstructions();
        processor.prepareToPlay (rate, blockSize);
        processor.loadKick ("*808*");
        midi.ensureSize (256);
        kickInterval = juce::jmax (1, (int) std::lround (0.25 * rate / blockSize));
        if (bass)
            midi.addEvent (juce::MidiMessage::noteOn (1, 45, (juce::uint8) 100), 0);
    }

    void playBlock (bool reference = false)
    {
        if (playKick && block % kickInterval == 0)
        {
            // Keys below 36 play the kick. The old note ends one sample before the new one starts, so the
            // voice's note stack is empty and the kick starts again instead of gliding.
            midi.addEvent (juce::MidiMessage::noteOff (1, 28), 16);
            midi.addEvent (juce::MidiMessage::noteOn (1, 28, (juce::uint8) 120), 17);
        }
        ++block;
        if (reference)
            processor.processBlockReference (buffer, midi);
        else
            processor.processBlock (buffer, midi);
    }

    double rate;
    bool playKick;
    ZarnAudioProcessor processor;
    juce::AudioBuffer<float> buffer { 3, blockSize };
    juce::MidiBuffer midi;
    int kickInterval = 1;
    long block = 0;
};

/** One processBlock of 512 host samples at the host rate given as the argument. "x_realtime" is the
    real-time factor: seconds of audio rendered per second of one core. The variants with one signal or
    none show how the block's time divides between kick, bass and the fixed cost of the block. The
    Reference variants run the same blocks through the engine's plain per-sample form
    (processBlockReference, the form block processing had before it was restructured), so the speed-up is
    the ratio of two figures from one run. */
void runBlocks (benchmark::State& state, bool kick, bool bass, bool reference, bool baseline = false)
{
    const double rate = (double) state.range (0);
    PlayingProcessor rig (rate, kick, bass, baseline);
    if (rig.processor.kickSlots.current() < 0)
    {
        state.SkipWithError ("the built-in kick did not load");
        return;
    }

    // Settle past the first notes' attacks, the smoothers' start and the oversampler's start-up.
    for (int i = 0; i < 64; ++i)
        rig.playBlock (reference);

    for (auto _ : state)
    {
        rig.playBlock (reference);
        benchmark::DoNotOptimize (rig.buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
    state.counters["x_realtime"] = benchmark::Counter ((double) blockSize / rate,
                                                      benchmark::Counter::kIsIterationInvariantRate);
}

void ProcessBlock512 (benchmark::State& state, bool kick, bool bass)
{
    runBlocks (state, kick, bass, false);
}

void ProcessBlock512Reference (benchmark::State& state, bool kick, bool bass)
{
    runBlocks (state, kick, bass, true);
}

// processBlock with its baseline instruction set, as on a CPU without AVX2.
void ProcessBlock512Baseline (benchmark::State& state, bool kick, bool bass)
{
    runBlocks (state, kick, bass, false, true);
}
BENCHMARK_CAPTURE (ProcessBlock512, kick_and_bass, true, true)
    ->Arg (44100)->Arg (48000)->Arg (96000)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (ProcessBlock512, bass_only, false, true)->Arg (48000)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (ProcessBlock512, kick_only, true, false)->Arg (48000)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (ProcessBlock512, nothing_sounding, false, false)->Arg (48000)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (ProcessBlock512Baseline, kick_and_bass, true, true)
    ->Arg (48000)->Arg (96000)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (ProcessBlock512Baseline, nothing_sounding, false, false)->Arg (48000)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (ProcessBlock512Reference, kick_and_bass, true, true)
    ->Arg (44100)->Arg (48000)->Arg (96000)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (ProcessBlock512Reference, bass_only, false, true)->Arg (48000)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (ProcessBlock512Reference, kick_only, true, false)->Arg (48000)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (ProcessBlock512Reference, nothing_sounding, false, false)->Arg (48000)->Unit (benchmark::kMicrosecond);
} // namespace
