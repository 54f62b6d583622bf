#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "processor/ZarnAudioProcessor.h"
#include "scope/ScopeColumnBuilder.h"

// The scope's CPU work per frame on the render thread, without the GL driver: building the columns from
// the processor's ring and copying the staging pixels for the upload (the component's copy of the
// builder's texture rows). The audio that feeds the ring is rendered outside the timing.
namespace
{
constexpr int blockSize = 512;
constexpr double hostRate = 48000.0;

struct LiveRig
{
    LiveRig()
    {
        processor.prepareToPlay (hostRate, blockSize);
        processor.loadKick ("*808*");
        midi.ensureSize (256);
        midi.addEvent (juce::MidiMessage::noteOn (1, 45, (juce::uint8) 100), 0);
        processor.scopeRing.setViewRange (0.0f, 1.0f); // the whole window, as the editor sets it
        builder = std::make_unique<ScopeColumnBuilder> (processor.scopeRing, processor.kickSlots, &processor.sampleRate);
    }

    // Host samples for one frame at 60 Hz, with a new kick note every quarter second.
    void playOneFrame()
    {
        for (int done = 0; done < 800; done += blockSize)
        {
            if (block % 23 == 0)
            {
                midi.addEvent (juce::MidiMessage::noteOff (1, 28), 16);
                midi.addEvent (juce::MidiMessage::noteOn (1, 28, (juce::uint8) 120), 17);
            }
            ++block;
            processor.processBlock (buffer, midi);
            midi.clear();
        }
    }

    int frame()
    {
        const int n = builder->buildScopeColumns();
        if (n > 0)
            std::memcpy (staging, builder->dataPixels, sizeof (staging));
        benchmark::DoNotOptimize (staging);
        return n;
    }

    /** Fills the window and settles the picture on the live one. */
    void settle()
    {
        for (int i = 0; i < 300; ++i)
        {
            playOneFrame();
            frame();
        }
    }

    juce::ScopedJuceInitialiser_GUI juce;
    ZarnAudioProcessor processor;
    juce::AudioBuffer<float> buffer { 3, blockSize };
    juce::MidiBuffer midi;
    long block = 0;
    std::unique_ptr<ScopeColumnBuilder> builder;
    std::uint32_t staging[16][512] {};
};

/** A live frame: about three new columns (48 kHz, 256 samples per column, 60 frames per second). */
void ScopeLiveFrame (benchmark::State& state)
{
    LiveRig rig;
    rig.settle();
    long columns = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        rig.playOneFrame();
        state.ResumeTiming();
        columns += rig.frame();
    }
    state.counters["columns_per_frame"] = benchmark::Counter ((double) columns, benchmark::Counter::kAvgIterations);
}
BENCHMARK (ScopeLiveFrame)->Unit (benchmark::kMicrosecond);

/** The worst frame: a whole new screen of 512 columns (the first live frame, or a zoom). */
void ScopeFullScreenFrame (benchmark::State& state)
{
    LiveRig rig;
    rig.settle();
    long columns = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        rig.playOneFrame();
        rig.processor.scopeRing.setViewRange (-1.0f, -1.0f); // one screen back: the next read is whole
        state.ResumeTiming();
        columns += rig.frame();
    }
    state.counters["columns_per_frame"] = benchmark::Counter ((double) columns, benchmark::Counter::kAvgIterations);
}
BENCHMARK (ScopeFullScreenFrame)->Unit (benchmark::kMicrosecond);
} // namespace
