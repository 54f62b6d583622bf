#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>

#include "engine/KickPlayer.h"
#include "engine/MonoVoice.h"
#include "engine/ParamSmoother.h"

namespace
{
constexpr int samplesPerIteration = 256;

/** One second of a 44.1 kHz kick with a 55 Hz root: a decaying sine with an even cycle count. */
KickAnalysis syntheticKick()
{
    KickAnalysis a;
    a.rootFrequency = 55.0;
    a.sampleRate = 44100.0;
    a.records.resize (44100);
    for (size_t k = 0; k < a.records.size(); ++k)
    {
        const double t = (double) k / a.sampleRate;
        auto& r = a.records[k];
        r.cyclePos = t * a.rootFrequency;
        r.envelope = (float) std::exp (-4.0 * t);
        r.left = (float) (std::sin (2.0 * 3.141592653589793 * 55.0 * t) * r.envelope);
        r.right = r.left;
        r.gain = 1.0f;
    }
    return a;
}

/** The two voices, the gate and the kick player, stepped in block processing's order. */
struct EngineRig
{
    double rate = 88200.0;
    MonoVoice kickVoice { &rate };
    MonoVoice bassVoice { &rate };
    KickBassBlendGate blendGate;
    KickPlayer kickPlayer;
    KickAnalysis kick = syntheticKick();
    float tuneRatio = (float) std::pow (2.0, 0.0 / 12.0);

    EngineRig()
    {
        blendGate.rate = &rate;
        kickPlayer.rate = &rate;
        kickPlayer.gate = &blendGate;
        kickPlayer.current = &kick;
        kickVoice.setKeyRange (0, 36);
        bassVoice.setKeyRange (36, INT_MAX);
    }

    void midi (const uint8_t* data)
    {
        kickVoice.handleMidiEvent (data, 3);
        bassVoice.handleMidiEvent (data, 3);
    }

    KickScopeEntry engineSample()
    {
        blendGate.holdSeconds = (double) 0.05f;
        blendGate.blendSeconds = (double) 0.1f;
        kickVoice.setParameters (0.0001f, 0.3f, 0.2f, 0.1f, (double) 0.01f);
        bassVoice.setParameters (0.005f, 0.2f, 0.7f, 0.1f, (double) 0.03f);
        const VoiceOutput& k = kickVoice.tick();
        const VoiceOutput& b = bassVoice.tick();
        const double kickFrequency = k.frequency * (double) tuneRatio;
        tickBlendGate (blendGate, k, b);
        return tickKickPlayer (kickPlayer, k, kickFrequency);
    }
};

void reportPerSample (benchmark::State& state)
{
    // Seconds per engine sample, printed with its SI prefix (e.g. "26n").
    state.counters["per_engine_sample"] = benchmark::Counter (
        (double) samplesPerIteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

/** Kick and bass notes held: both voices sound, the gate fades, the kick reader interpolates. */
void EngineSampleKickAndBassPlaying (benchmark::State& state)
{
    EngineRig rig;
    const uint8_t bassOn[3] = { 0x90, 45, 100 };
    const uint8_t kickOn[3] = { 0x90, 33, 120 };
    const uint8_t kickOff[3] = { 0x80, 33, 0 };
    rig.midi (bassOn);
    rig.midi (kickOn);

    int64_t sample = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < samplesPerIteration; ++i)
        {
            // A new kick every 0.2 s keeps the reader inside the analysis.
            if (++sample % 17640 == 0)
            {
                rig.midi (kickOff);
                rig.midi (kickOn);
            }
            benchmark::DoNotOptimize (rig.engineSample());
        }
    }
    reportPerSample (state);
}
BENCHMARK (EngineSampleKickAndBassPlaying);

/** No notes: the cost of an idle engine sample. */
void EngineSampleIdle (benchmark::State& state)
{
    EngineRig rig;
    for (auto _ : state)
        for (int i = 0; i < samplesPerIteration; ++i)
            benchmark::DoNotOptimize (rig.engineSample());
    reportPerSample (state);
}
BENCHMARK (EngineSampleIdle);

/** The 22 parameter smoothers of one engine sample, all moving or all settled. */
void SmoothersOneEngineSample (benchmark::State& state)
{
    const bool moving = state.range (0) != 0;
    std::array<std::atomic<float>, numParamSmoothers> raw {};
    std::array<ParamSmoother, numParamSmoothers> smoothers {};
    for (int k = 0; k < numParamSmoothers; ++k)
    {
        raw[(size_t) k].store (0.5f);
        smoothers[(size_t) k].source = &raw[(size_t) k];
    }
    int interval = 1;
    int counter = 0;
    prepareSmoothers (smoothers.data(), interval, counter, 88200.0);
    for (int i = 0; i < 50000; ++i)
        tickParamSmoothers (smoothers.data(), interval, counter);

    float flip = 0.5f;
    for (auto _ : state)
    {
        for (int i = 0; i < samplesPerIteration; ++i)
        {
            if (moving && counter == 0)
            {
                // A new far target for every slot at each refresh keeps them all moving.
                flip = flip == 0.5f ? 1000.0f : 0.5f;
                for (auto& r : raw)
                    r.store (flip, std::memory_order_relaxed);
            }
            tickParamSmoothers (smoothers.data(), interval, counter);
        }
        benchmark::DoNotOptimize (smoothers[0].value);
    }
    reportPerSample (state);
}
BENCHMARK (SmoothersOneEngineSample)->Arg (0)->Arg (1);
} // namespace
