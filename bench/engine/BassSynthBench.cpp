#include <benchmark/benchmark.h>

#include <memory>

#if defined(__SSE2__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

#include "engine/BassSynth.h"
#include "engine/BassSynthBlock.h"
#include "engine/BassSynthReference.h"
#include "shared/ParameterTables.h"

namespace
{
constexpr int samplesPerIteration = 1024;

// One synthesiser at the default parameters with a held note, optionally under a sounding kick (a stand-in
// whose cycle position advances at its rate and whose measured rate wobbles in its last digits).
struct SynthRig
{
    ParamSmoother params[numParamSmoothers];
    double rate = 88200.0;
    KickAnalysis kick;
    KickPlayer player;
    std::unique_ptr<BassSynth> synth;
    VoiceOutput in;
    bool withKick;
    int counter = 0;

    SynthRig (double frequency, bool kickSounds) : withKick (kickSounds)
    {
        for (int i = 0; i < numParamSmoothers; ++i)
            params[i].value = (float) floatParamSpecs[(std::size_t) i].defaultValue
                              * (float) floatParamSpecs[(std::size_t) i].engineScale;
        player.rate = &rate;
        if (withKick)
        {
            player.current = &kick;
            player.level = 0.7;
            player.cycleRate = 52.0;
            kick.cyclePos = 0.0;
        }
        synth = std::make_unique<BassSynth> (params, &rate, &player);
        prepareBassSynth (*synth);
        in.frequency = frequency;
        in.velocity = 0.9f;
        in.envelope = 1.0f;
    }

    void tickKick()
    {
        if (withKick)
        {
            kick.cyclePos += 52.0 / rate;
            player.cycleRate = 52.0 + 1e-9 * (double) (counter & 3);
            ++counter;
        }
    }
};

// Block processing runs the engine with flush-to-zero and denormals-are-zero set.
struct FlushDenormals
{
#if defined(__SSE2__) || defined(_M_X64)
    unsigned saved = _mm_getcsr();
    FlushDenormals() { _mm_setcsr (saved | 0x8040); }
    ~FlushDenormals() { _mm_setcsr (saved); }
#endif
};

// The three forms of one engine sample: 0 renderSample (cached), 1 the step-by-step reference, 2 the block form
// as block processing runs it (baseline instruction set here; block processing also has an AVX2 variant).
template <int form>
void BM_RenderSample (benchmark::State& state)
{
    FlushDenormals ftz;
    SynthRig rig ((double) state.range (0), state.range (1) != 0);
    for (int i = 0; i < 88200; ++i) // let the note settle
    {
        rig.tickKick();
        rig.synth->renderSample (rig.in);
    }
    BassSumBatch batch;
    for (auto _ : state)
    {
        float acc = 0.0f;
        if (form == 2)
        {
            rig.synth->beginBlock();
            for (int i = 0; i < samplesPerIteration; i += BassSumBatch::lanes)
            {
                for (int lane = 0; lane < BassSumBatch::lanes; ++lane)
                {
                    rig.tickKick();
                    rig.synth->renderSampleInto<vector_lanes::BaselineLanes> (rig.in, rig.in.frequency, batch, lane);
                }
                float sums[BassSumBatch::lanes] {};
                batch.sum (sums);
                for (float x : sums)
                    acc += x;
            }
            rig.synth->endBlock();
        }
        else
        {
            for (int i = 0; i < samplesPerIteration; ++i)
            {
                rig.tickKick();
                acc += form == 1 ? renderBassSampleReference (*rig.synth, rig.in).sample
                                 : rig.synth->renderSample (rig.in).sample;
            }
        }
        benchmark::DoNotOptimize (acc);
    }
    // Seconds per engine sample (shown with an SI prefix, so "120n" is 120 ns).
    state.counters["perSample"] = benchmark::Counter (
        samplesPerIteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK (BM_RenderSample<0>)->ArgNames ({ "Hz", "kick" })->ArgsProduct ({ { 55, 440 }, { 0, 1 } });
BENCHMARK (BM_RenderSample<1>)->ArgNames ({ "Hz", "kick" })->ArgsProduct ({ { 55, 440 }, { 0, 1 } });
BENCHMARK (BM_RenderSample<2>)->ArgNames ({ "Hz", "kick" })->ArgsProduct ({ { 55, 440 }, { 0, 1 } });

// A later instance: the harmonic cells already exist.
void BM_BassSynthConstruction (benchmark::State& state)
{
    ParamSmoother params[numParamSmoothers];
    double rate = 88200.0;
    KickPlayer player;
    BassSynth warm (params, &rate, &player);
    for (auto _ : state)
    {
        auto s = std::make_unique<BassSynth> (params, &rate, &player);
        benchmark::DoNotOptimize (s.get());
    }
}
BENCHMARK (BM_BassSynthConstruction);
} // namespace
