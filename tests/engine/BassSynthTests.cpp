#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

#include "engine/BassSynth.h"
#include "engine/BassSynthBlock.h"
#include "engine/BassSynthReference.h"

namespace
{
constexpr double engineRate = 88200.0;

// A processor's worth of inputs around one synthesiser: smoothed parameters at their defaults, the engine rate
// and a kick player whose level, cycle rate and analysis a test sets by hand.
struct Rig
{
    ParamSmoother params[numParamSmoothers];
    double rate = engineRate;
    KickAnalysis kick;
    KickPlayer player;
    std::unique_ptr<BassSynth> synth;

    Rig()
    {
        for (int i = 0; i < numParamSmoothers; ++i)
            params[i].value = (float) floatParamSpecs[(std::size_t) i].defaultValue
                              * (float) floatParamSpecs[(std::size_t) i].engineScale;
        params[ParamIndex::detune].value = 0.0f;
        player.rate = &rate;
        synth = std::make_unique<BassSynth> (params, &rate, &player);
        prepareBassSynth (*synth);
    }

    void setKick (double level, double cycleRate, double cyclePos)
    {
        player.current = &kick;
        player.level = level;
        player.cycleRate = cycleRate;
        kick.cyclePos = cyclePos;
    }

    // Advances the stand-in kick by one engine sample at its cycle rate.
    void tickKick()
    {
        if (player.current != nullptr)
            kick.cyclePos += player.cycleRate / rate;
    }

    BassSynthOutput render (double frequency, float velocity = 1.0f, float envelope = 1.0f)
    {
        VoiceOutput in;
        in.frequency = frequency;
        in.velocity = velocity;
        in.envelope = envelope;
        tickKick();
        return synth->renderSample (in);
    }
};

double circularDistance (double a, double b)
{
    double d = std::fmod (std::fabs (a - b), 1.0);
    return std::min (d, 1.0 - d);
}

bool smoothersEqual (const OnePoleSmoother* a, const OnePoleSmoother* b, int n)
{
    for (int i = 0; i < n; ++i)
        if (a[i].primed != b[i].primed || std::memcmp (&a[i].coefficient, &b[i].coefficient, sizeof (double)) != 0
            || std::memcmp (&a[i].value, &b[i].value, sizeof (double)) != 0)
            return false;
    return true;
}

bool statesEqual (const BassSynth& a, const BassSynth& b)
{
    return std::memcmp (a.phase, b.phase, sizeof a.phase) == 0 && std::memcmp (a.amp, b.amp, sizeof a.amp) == 0
           && std::memcmp (a.incTarget, b.incTarget, sizeof a.incTarget) == 0
           && std::memcmp (a.target, b.target, sizeof a.target) == 0
           && std::memcmp (a.lookup, b.lookup, sizeof a.lookup) == 0
           && std::memcmp (&a.lfoPhase, &b.lfoPhase, sizeof (double)) == 0 && smoothersEqual (a.ampSm, b.ampSm, 16)
           && smoothersEqual (a.incSm, b.incSm, 32) && smoothersEqual (a.targetSm, b.targetSm, 16)
           && smoothersEqual (a.barkSm, b.barkSm, 16) && smoothersEqual (&a.freqSm, &b.freqSm, 1)
           && smoothersEqual (&a.velSm, &b.velSm, 1) && smoothersEqual (&a.kickLevelSm, &b.kickLevelSm, 1)
           && a.active == b.active && a.syncPartial == b.syncPartial && a.updatePeriod == b.updatePeriod
           && a.cycleCounter == b.cycleCounter;
}
} // namespace

TEST (BassSynth, ConstructionLeavesTheFirstNoteToUpdateAtOnce)
{
    Rig rig;
    const auto& s = *rig.synth;
    EXPECT_EQ (s.cycleCounter, 256u);
    EXPECT_EQ (s.updatePeriod, 1u);
    EXPECT_EQ (s.syncPartial, 0u);
    EXPECT_EQ (s.active, 0);
    ASSERT_NE (s.table, nullptr);
    EXPECT_EQ (s.table->params, rig.params);
    for (const auto& a : s.ampSm)
        EXPECT_EQ (a.primed, 0);
}

TEST (BassSynth, PrepareSetsOneMillisecondSmoothingAndClearsActiveOnly)
{
    Rig rig;
    rig.render (110.0);
    auto& s = *rig.synth;
    const double phase0 = s.phase[0];
    rig.rate = 96000.0;
    prepareBassSynth (s);
    EXPECT_EQ (s.freqSm.coefficient, 2.0 / 97.0); // (int) 96 samples in 1 ms
    EXPECT_EQ (s.kickLevelSm.coefficient, 2.0 / 97.0);
    EXPECT_EQ (s.active, 0);
    EXPECT_EQ (s.freqSm.primed, 1);
    EXPECT_EQ (s.phase[0], phase0);
}

TEST (BassSynth, TimingFollowsTheSyncPartial)
{
    Rig rig;
    struct Case
    {
        double fs;
        uint64_t syncPartial, updatePeriod, span;
    };
    // At 88.2 kHz. The sync partial is the first multiple of fs above 987.77 Hz (index 15 at most); from 987.77 Hz
    // on, partial 1 syncs and the period counts fs / 987.77 wraps, 32 at most.
    const Case cases[] = {
        { 55.0, 15, 1, 534 },      // 987.77 / 55 = 17.96
        { 61.0, 15, 1, 481 },      // 16.19, capped at 15
        { 70.0, 14, 1, 420 },      // 14.11
        { 440.0, 2, 1, 66 },       // 2.24
        { 987.0, 1, 1, 29 },
        { 987.77, 0, 1, 29 },
        { 2000.0, 0, 2, 14 },
        { 40000.0, 0, 32, 1 },     // 40.5 wraps, capped at 32; a third of the period is under one sample
        { 0.005, 0, 1, 5880000 },  // too low to sync
    };
    for (const auto& c : cases)
    {
        const uint64_t b = rig.synth->configureTiming (c.fs);
        EXPECT_EQ (rig.synth->syncPartial, c.syncPartial) << c.fs;
        EXPECT_EQ (rig.synth->updatePeriod, c.updatePeriod) << c.fs;
        EXPECT_EQ (b, c.span) << c.fs;
    }
}

TEST (BassSynth, AmplitudesUpdateOncePerSyncWrapOrPeriod)
{
    struct Case
    {
        double frequency;
        double updatesPerSecond;
    };
    // Partial 16 of 55 Hz wraps 880 times a second; 2000 Hz updates every second wrap of partial 1, 40 kHz every
    // 32nd.
    for (const Case c : { Case { 55.0, 880.0 }, Case { 2000.0, 1000.0 }, Case { 40000.0, 1250.0 } })
    {
        Rig rig;
        int updates = 0;
        for (int i = 0; i < (int) engineRate; ++i)
        {
            if (rig.synth->cycleCounter >= rig.synth->updatePeriod)
                ++updates;
            rig.render (c.frequency);
        }
        EXPECT_NEAR (updates, c.updatesPerSecond, 2.0) << c.frequency;
    }
}

TEST (BassSynth, HeldNoteSpectrumFollowsTheTable)
{
    Rig rig;
    const double f0 = engineRate / 800.0; // 110.25 Hz: 800 samples per period
    for (int i = 0; i < (int) engineRate; ++i)
        rig.render (f0);

    // Expected strengths: the table's lookup, loudness-weighted, limited and normalised to 1, times the gain.
    const double gain = 0.75;
    double expected[32];
    double lookup[16];
    lookupHarmonics (*rig.synth->table, 0.2, 61.74f, f0, lookup);
    double sum = 0.0;
    for (int k = 1; k <= 16; ++k)
    {
        const double f = k * f0;
        expected[k - 1] = std::sqrt (1.0 + 0.07 * std::pow (f / 700.0 - 700.0 / f, 2.0)) * lookup[k - 1];
        sum += expected[k - 1];
    }
    double total = 0.0;
    for (int k = 1; k <= 16; ++k)
    {
        const double a = expected[k - 1] * 0.3 * gain / sum;
        const double f = k * f0;
        const double cWeight = (f * f + 20.6 * 20.6) * (f * f + 12194.0 * 12194.0) / (12194.0 * 12194.0 * f * f);
        const double loud = 1.0 + 0.2 * std::log10 (gain + 1e-5) * (1.0 - std::hypot (f, 158.5) / f);
        expected[k - 1] = (1.0 / std::pow (1.0 - a, 15.0) - 1.0) * cWeight * loud;
        total += expected[k - 1];
    }
    for (int k = 0; k < 16; ++k)
        expected[k] *= gain / total;
    for (int m = 1; m <= 8; ++m)
    {
        expected[14 + 2 * m] = expected[14] * std::pow (0.57, m);
        expected[15 + 2 * m] = expected[15] * std::pow (0.57, m);
    }

    const int n = 8000;
    std::vector<double> x ((std::size_t) n);
    for (auto& v : x)
        v = rig.render (f0).sample;
    for (int k = 1; k <= 32; ++k)
    {
        std::complex<double> acc = 0.0;
        for (int i = 0; i < n; ++i)
            acc += x[(std::size_t) i] * std::polar (1.0, -2.0 * M_PI * k * i / 800.0);
        EXPECT_NEAR (2.0 * std::abs (acc) / n, expected[k - 1], 2e-6) << "harmonic " << k;
    }
}

TEST (BassSynth, NoteEndRingsOutThenResets)
{
    Rig rig;
    rig.params[ParamIndex::lfoAmp].value = 1.0f;
    for (int i = 0; i < 20000; ++i)
        rig.render (110.25);
    auto& s = *rig.synth;
    const double before = s.ampSm[0].value;

    // The tail: every partial decays by its own coefficient, 2 / (266 + 1) for partial 1 at 110.25 Hz.
    const auto first = rig.render (0.0);
    EXPECT_EQ (s.ampSm[0].value, (1.0 - 2.0 / 267.0) * before);
    EXPECT_EQ (first.lfoView, 0.0f);
    EXPECT_EQ (s.active, 1);

    // It lasts until the slowest partial has fallen to 1e-5; the call after that resets.
    int longest = 0;
    for (int k = 0; k < 16; ++k)
    {
        const double c = 2.0 / (double) (std::max (1, 266 / (k + 1)) + 1);
        int n = 0;
        for (double v = s.ampSm[k].value; v > 1e-5; v *= 1.0 - c)
            ++n;
        longest = std::max (longest, n);
    }
    int tail = 1;
    while (s.active != 0 && tail < 10 * (int) engineRate)
    {
        const auto out = rig.render (0.0);
        EXPECT_EQ (out.lfoView, 0.0f);
        ++tail;
    }
    EXPECT_NEAR (tail, 1 + longest + 1, 1);
    ASSERT_EQ (s.active, 0) << "no reset after the tail";
    for (const auto& a : s.ampSm)
        EXPECT_LE (a.value, 1e-5);
    EXPECT_EQ (s.cycleCounter, 256u);
    EXPECT_EQ (s.lfoPhase, 0.0);
    for (double p : s.phase)
        EXPECT_EQ (p, 0.0);
    for (const auto* group : { s.ampSm, s.targetSm, s.barkSm })
        for (int k = 0; k < 16; ++k)
            EXPECT_EQ (group[k].primed, 0);
    EXPECT_EQ (s.incSm[31].primed, 0);
    EXPECT_EQ (s.freqSm.primed + s.velSm.primed + s.kickLevelSm.primed, 0);
    EXPECT_EQ (rig.render (0.0).sample, 0.0f);

    // The next note takes its inputs unsmoothed and updates at once.
    rig.setKick (0.25, 0.0, -1.0);
    rig.render (220.0, 0.6f);
    EXPECT_EQ (s.freqSm.value, 220.0);
    EXPECT_EQ (s.velSm.value, (double) 0.6f);
    EXPECT_EQ (s.kickLevelSm.value, 0.25);
    EXPECT_EQ (s.active, 1);
    EXPECT_NE (s.target[0], 0.0);
}

TEST (BassSynth, ViewsShowVibratoDepthAndDetune)
{
    Rig rig;
    rig.params[ParamIndex::lfoAmp].value = 2.0f;  // semitones
    rig.params[ParamIndex::lfoFreq].value = 10.0f; // Hz
    rig.params[ParamIndex::detune].value = -0.3f;
    float peak = 0.0f;
    BassSynthOutput out;
    for (int i = 0; i < (int) engineRate / 5; ++i)
    {
        out = rig.render (80.0);
        peak = std::max (peak, out.lfoView);
    }
    EXPECT_NEAR (peak, std::sqrt (2.0 * 0.5), 1e-4);
    EXPECT_EQ (out.detuneView, std::sqrt (0.3f));
    EXPECT_EQ (rig.render (0.0).detuneView, std::sqrt (0.3f));
}

TEST (BassSynth, KickMasksPartialsNearItsPitchAndSparesFarOnes)
{
    struct Case
    {
        double kickRate;
        int partial;   // 1 to 16
        double factor; // expected ampSm / (amp x gain) of that partial once settled
    };
    // A 55 Hz bass against a kick at level 0.5. Partial 1 at the kick's rate keeps 1 - 0.5; partial 16, 7.6 Bark
    // away, keeps all. Without a measurable kick rate every weight moves to 1 and nothing is masked.
    // Partial 2 (110 Hz, 0.894686 Bark) against kicks 0.85, 0.95, 1.05, 1.15 and 1.25 Bark below it (each rate is
    // barkRate solved for the kick: g = 1960 y / (26.81 - y) with y = 0.894686 - d + 0.53): the weight is
    // (d - 0.9) x 10/3 held to 0..1, that is 0, 1/6, 1/2, 5/6 and 1, and the partial keeps (1 - B)(1 - 0.5) + B.
    const Case cases[] {
        { 55.0, 1, 0.5 },
        { 0.0, 1, 1.0 },
        { 42.9339073528139, 2, 0.5 },
        { 35.32840127600015, 2, 7.0 / 12.0 },
        { 27.780435700305723, 2, 0.75 },
        { 20.289360090736796, 2, 11.0 / 12.0 },
        { 12.854533681810672, 2, 1.0 },
    };
    for (const Case& c : cases)
    {
        Rig rig;
        rig.params[ParamIndex::magnetics].value = 0.0f;
        rig.setKick (0.5, c.kickRate, 0.0);
        for (int i = 0; i < (int) engineRate; ++i)
            rig.render (55.0);
        const auto& s = *rig.synth;
        const double gain = 0.75;
        const auto k = (std::size_t) c.partial - 1;
        EXPECT_NEAR (s.ampSm[k].value / (s.amp[k] * gain), c.factor, 1e-9) << c.kickRate;
        EXPECT_NEAR (s.ampSm[15].value / (s.amp[15] * gain), 1.0, 1e-9) << c.kickRate;
        // Partial 1 lies within 0.9 Bark of every one of these kicks.
        EXPECT_NEAR (s.barkSm[0].value, c.kickRate == 0.0 ? 1.0 : 0.0, 1e-12) << c.kickRate;
    }
}

TEST (BassSynth, MagneticsPullsNearPartialsToTheKickPhase)
{
    struct Case
    {
        float magnetics;
        bool withAnalysis;
        bool locks;
    };
    for (const Case c : { Case { 1.0f, true, true }, Case { 0.0f, true, false }, Case { 1.0f, false, false } })
    {
        Rig rig;
        rig.params[ParamIndex::magnetics].value = c.magnetics;
        rig.setKick (0.5, 55.0, 0.3); // the kick runs at the note's pitch, 0.3 cycles ahead
        if (! c.withAnalysis)
            rig.player.current = nullptr;
        for (int i = 0; i < (int) engineRate / 2; ++i)
            rig.render (55.0);
        const auto& s = *rig.synth;
        if (c.locks)
            EXPECT_LT (circularDistance (s.phase[0], rig.kick.cyclePos), 0.01);
        else // free-running: 27.5 cycles of 55 Hz in half a second
            EXPECT_LT (circularDistance (s.phase[0], 0.5), 1e-6);
        // The derived partials are never pulled.
        for (int k = 16; k < 32; ++k)
            EXPECT_EQ (s.incTarget[k], (k + 1) * 55.0 / engineRate) << "partial " << k + 1;
    }
}

namespace
{
struct Scenario
{
    const char* name;
    double frequency;     // note frequency; glides toward frequency x glideRatio
    double glideRatio;
    double kickLevel;     // 0 = no kick analysis
    double kickRate;
    float magnetics;
    float lfoAmp;         // semitones
    float detune;         // semitones; changes sign halfway
};

void runScenario (const Scenario& sc, bool flushDenormals)
{
#if defined(__SSE2__) || defined(_M_X64)
    const unsigned savedCsr = _mm_getcsr();
    if (flushDenormals)
        _mm_setcsr (savedCsr | 0x8040);
#else
    (void) flushDenormals;
#endif
    Rig fast, reference;
    for (Rig* r : { &fast, &reference })
    {
        r->params[ParamIndex::magnetics].value = sc.magnetics;
        r->params[ParamIndex::lfoAmp].value = sc.lfoAmp;
        r->params[ParamIndex::detune].value = sc.detune;
        r->params[ParamIndex::color].value = 0.7f;
        if (sc.kickLevel > 0.0)
            r->setKick (sc.kickLevel, sc.kickRate, 0.1);
    }

    const int noteLength = 30000, total = 60000;
    int mismatches = 0;
    // The block form, in blocks of an odd length so that its batches of eight straddle them.
    Rig block;
    block.params[ParamIndex::magnetics].value = sc.magnetics;
    block.params[ParamIndex::lfoAmp].value = sc.lfoAmp;
    block.params[ParamIndex::detune].value = sc.detune;
    block.params[ParamIndex::color].value = 0.7f;
    if (sc.kickLevel > 0.0)
        block.setKick (sc.kickLevel, sc.kickRate, 0.1);
    BassSumBatch batch;
    BassSynthOutput pending[BassSumBatch::lanes];
    BassSynthOutput expected[BassSumBatch::lanes];
    int lane = 0;
    constexpr int blockLength = 37;
    for (int i = 0; i < total && mismatches == 0; ++i)
    {
        VoiceOutput in;
        const double glide = std::pow (sc.glideRatio, std::min (1.0, i / 20000.0));
        in.frequency = (i < noteLength || i >= noteLength + 20000) ? sc.frequency * glide : 0.0;
        in.velocity = 0.9f;
        in.envelope = (float) std::min (1.0, i / 3000.0);
        if (i == noteLength / 2)
            for (Rig* r : { &fast, &reference, &block })
            {
                r->params[ParamIndex::detune].value = -sc.detune;
                r->params[ParamIndex::brightness].value = 0.8f;
            }
        for (Rig* r : { &fast, &reference, &block })
        {
            r->tickKick();
            // The kick's measured rate wobbles in its last digits, as an interpolated cycle count does.
            if (r->player.current != nullptr)
                r->player.cycleRate = sc.kickRate * (1.0 + 1e-9 * (i % 5));
            r->player.level = sc.kickLevel * (i % 40000 < 20000 ? 1.0 : 0.3);
        }
        const BassSynthOutput a = fast.synth->renderSample (in);
        const BassSynthOutput b = renderBassSampleReference (*reference.synth, in);
        if (std::memcmp (&a, &b, sizeof a) != 0 || ! statesEqual (*fast.synth, *reference.synth))
        {
            ++mismatches;
            ADD_FAILURE() << sc.name << (flushDenormals ? " (flush to zero)" : "") << ": differs at sample " << i
                          << ": " << a.sample << " vs " << b.sample;
        }

        if (i % blockLength == 0)
            block.synth->beginBlock();
        pending[lane] = block.synth->renderSampleInto<vector_lanes::BaselineLanes> (in, in.frequency, batch, lane);
        expected[lane] = b;
        const bool blockEnds = i % blockLength == blockLength - 1 || i == total - 1;
        if (++lane == BassSumBatch::lanes || blockEnds)
        {
            float sums[BassSumBatch::lanes];
            batch.sum (sums);
            for (int j = 0; j < lane; ++j)
            {
                pending[j].sample = sums[j];
                if (std::memcmp (&pending[j], &expected[j], sizeof pending[j]) != 0)
                {
                    ++mismatches;
                    ADD_FAILURE() << sc.name << (flushDenormals ? " (flush to zero)" : "")
                                  << ": block form differs at sample " << i + 1 - lane + j << ": " << sums[j]
                                  << " vs " << expected[j].sample;
                }
                batch.direct[j] = false;
            }
            lane = 0;
        }
        if (blockEnds)
        {
            block.synth->endBlock();
            if (! statesEqual (*block.synth, *reference.synth))
            {
                ++mismatches;
                ADD_FAILURE() << sc.name << ": block form's state differs after sample " << i;
            }
        }
    }
#if defined(__SSE2__) || defined(_M_X64)
    _mm_setcsr (savedCsr);
#endif
}
} // namespace

// The cached form (renderSample) and the block form (renderSampleInto, as block processing runs it) against the
// step-by-step reference: every output and, at each block's end, every state value.
TEST (BassSynth, CachedAndBlockRendersMatchStepByStepRenderBitForBit)
{
    const Scenario scenarios[] = {
        { "55 Hz with kick and pull", 55.0, 1.0, 0.8, 52.0, 1.0f, 0.0f, 0.05f },
        { "55 Hz plain", 55.0, 1.0, 0.0, 0.0, 0.5f, 0.0f, 0.05f },
        { "30 Hz gliding with vibrato", 30.0, 2.0, 0.6, 45.0, 0.7f, 0.5f, 0.2f },
        { "440 Hz with kick", 440.0, 1.0, 1.0, 60.0, 0.3f, 0.0f, -0.4f },
        { "2 kHz gliding down", 2000.0, 0.5, 0.5, 100.0, 1.0f, 1.5f, 0.0f },
        { "12 kHz, partials above 20 kHz", 12000.0, 1.0, 0.4, 80.0, 1.0f, 0.0f, 1.0f },
    };
    for (const auto& sc : scenarios)
        for (bool ftz : { false, true })
            runScenario (sc, ftz);
}
