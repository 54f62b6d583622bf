#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/KickPlayer.h"

namespace
{
constexpr double engineRate = 88200.0;
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

/** Six records with uneven samples, a cycle count interpolated against -1 at both ends. */
KickAnalysis sixRecords()
{
    KickAnalysis a;
    a.records = { { -1.0, 0.1f, -0.2f, 0.9f, 1.0f },  { 0.0, 0.7f, 0.5f, 1.0f, 1.0f },
                  { 0.4, -0.3f, 0.25f, 0.8f, 1.0f },  { 0.85, -0.9f, -0.6f, 0.55f, 1.0f },
                  { 1.0, 0.35f, 0.15f, 0.3f, 1.0f },  { -1.0, 0.05f, -0.1f, 0.1f, 1.0f } };
    a.rootFrequency = 100.0;
    a.sampleRate = 44100.0;
    return a;
}

/** A kick whose cycle count grows evenly at its root of 100 Hz: n records of a 44.1 kHz file. */
KickAnalysis evenCycles (int n)
{
    KickAnalysis a;
    a.rootFrequency = 100.0;
    a.sampleRate = 44100.0;
    for (int k = 0; k < n; ++k)
    {
        const float s = (float) std::sin (2.0 * 3.141592653589793 * 100.0 * k / 44100.0);
        a.records.push_back ({ k * 100.0 / 44100.0, s, 0.5f * s, 1.0f - (float) k / (float) n, 1.0f });
    }
    return a;
}

void expectEnded (const KickAnalysis& a, const char* what)
{
    EXPECT_EQ (a.position, -1.0) << what;
    EXPECT_EQ (a.cyclePos, 0.0) << what;
    EXPECT_EQ (a.envelope, 0.0) << what;
}

VoiceOutput kickOutput (float velocity, float envelope, bool started)
{
    VoiceOutput v;
    v.velocity = velocity;
    v.envelope = envelope;
    v.started = started ? 1 : 0;
    v.noNotes = 0;
    return v;
}
} // namespace

TEST (KickReader, InterpolatesWithFixedRoundingPoints)
{
    struct Row
    {
        float left, right;
        double envelope, cyclePos;
    };
    // 70 Hz against a 100 Hz root, 44.1 kHz file, 88.2 kHz engine: 0.35 records per step. u is the float of
    // the fraction; the envelope mixes a double and a float product; left and right are float Catmull-Rom.
    const Row rows[] = {
        { 0x1.58d014p-2f, 0x1.0ab35p-6f, 0x1.deb8516147ae0p-1, -0x1.4ccccd0000000p-1 },
        { 0x1.3e632p-1f, 0x1.536e3p-2f, 0x1.f0a3d6c28f5c0p-1, -0x1.3333340000000p-2 },
        { 0x1.5f0a3ep-1f, 0x1.04f07p-1f, 0x1.fae147c000000p-1, 0x1.47ae14ccccccdp-6 },
        { 0x1.958106p-2f, 0x1.fd22p-2f, 0x1.d70a3e0000000p-1, 0x1.47ae14ccccccdp-3 },
        { -0x1.4cccc0p-5f, 0x1.820002p-2f, 0x1.b333340000000p-1, 0x1.3333333333334p-2 },
        { -0x1.89c0ecp-2f, 0x1.74f0d8p-3f, 0x1.8ccccd3c28f5cp-1, 0x1.c7ae148666666p-2 },
        { -0x1.6686c0p-1f, -0x1.72339cp-3f, 0x1.6000009eb8520p-1, 0x1.347ae1199999ap-1 },
        { -0x1.cf41f2p-1f, -0x1.0bac74p-1f, 0x1.333333e147ae0p-1, 0x1.851eb88000000p-1 },
        { -0x1.9889a0p-1f, -0x1.21182cp-1f, 0x1.066666b0a3d70p-1, 0x1.beb851f333333p-1 },
        { -0x1.2cccc8p-2f, -0x1.0cccd2p-2f, 0x1.b333340000000p-2, 0x1.d99999999999ap-1 },
        { 0x1.d49520p-3f, 0x1.38e1e0p-4f, 0x1.59999a851eb80p-2, 0x1.f47ae16666666p-1 },
        { 0x1.8a71dep-2f, 0x1.44673ap-3f, 0x1.0a3d7150a3d70p-2, 0x1.3333330000000p-1 },
        { 0x1.046738p-2f, 0x1.6b7180p-5f, 0x1.851eb9051eb80p-3, -0x1.9999a00000000p-4 },
        { 0x1.3ac718p-4f, -0x1.5ad418p-4f, 0x1.eb851feb85200p-4, -0x1.9999980000000p-1 },
    };

    KickAnalysis a = sixRecords();
    ASSERT_TRUE (resetKickReader (a));
    EXPECT_EQ (a.position, 0.0);
    EXPECT_EQ (a.cyclePos, -1.0);
    EXPECT_EQ (a.prevCyclePos, -1.0);
    EXPECT_EQ (a.envelope, 1.0);

    int index = 0;
    for (const auto& row : rows)
    {
        const double cycleBefore = a.cyclePos;
        const KickStereoSample s = stepKickReader (a, 70.0, engineRate);
        EXPECT_EQ (s.left, row.left) << "step " << index;
        EXPECT_EQ (s.right, row.right) << "step " << index;
        EXPECT_EQ (a.envelope, row.envelope) << "step " << index;
        EXPECT_EQ (a.cyclePos, row.cyclePos) << "step " << index;
        EXPECT_EQ (a.prevCyclePos, cycleBefore) << "step " << index;
        ++index;
    }

    // h would be 5.25 >= n - 1: the step that reaches the last record is already silent.
    const KickStereoSample s = stepKickReader (a, 70.0, engineRate);
    EXPECT_EQ (s.left, 0.0f);
    EXPECT_EQ (s.right, 0.0f);
    expectEnded (a, "after the last interpolation");
    EXPECT_EQ (a.prevCyclePos, rows[13].cyclePos);

    // An ended reader stays ended and untouched.
    const KickStereoSample again = stepKickReader (a, 70.0, engineRate);
    EXPECT_EQ (again.left, 0.0f);
    expectEnded (a, "stepped once more");
    EXPECT_EQ (a.prevCyclePos, rows[13].cyclePos);
}

TEST (KickReader, FewRecordsNeverSoundLongAndNeverReadOutside)
{
    struct Case
    {
        const char* name;
        int records;
        double rootFrequency;
        double startPosition; // reader position before the steps; 0 after a reset
        bool resets;
        int soundingSteps;
    };
    const Case cases[] = {
        { "no records, as created", 0, 100.0, -1.0, false, 0 },
        { "no records, reader left at 0", 0, 100.0, 0.0, false, 0 },
        { "one record ends at its first step", 1, 100.0, 0.0, false, 0 },
        { "two records without a root step one record and end", 2, 0.0, 0.0, true, 0 },
        { "two records at half a record per step", 2, 100.0, 0.0, true, 1 },
    };

    for (const auto& c : cases)
    {
        KickAnalysis a;
        a.rootFrequency = c.rootFrequency;
        a.sampleRate = 44100.0;
        const KickCycleRecord two[] = { { 0.0, 0.6f, -0.4f, 1.0f, 1.0f }, { 0.5, 0.2f, 0.8f, 0.5f, 1.0f } };
        a.records.assign (two, two + c.records);
        a.position = c.startPosition;

        EXPECT_EQ (resetKickReader (a), c.resets) << c.name;
        EXPECT_EQ (a.position, c.startPosition) << c.name;

        for (int step = 0; step < c.soundingSteps; ++step)
        {
            // Catmull-Rom at u = 0.5 with 0 in place of the missing records on both sides.
            const KickStereoSample s = stepKickReader (a, 100.0, engineRate);
            EXPECT_EQ (s.left, 0x1.ccccce0p-2f) << c.name;
            EXPECT_EQ (s.right, 0x1.ccccc4p-3f) << c.name;
            EXPECT_EQ (a.envelope, 0.75) << c.name;
            EXPECT_EQ (a.cyclePos, 0.25) << c.name;
        }

        const KickStereoSample s = stepKickReader (a, 100.0, engineRate);
        EXPECT_EQ (s.left, 0.0f) << c.name;
        EXPECT_EQ (s.right, 0.0f) << c.name;
        EXPECT_EQ (a.position, -1.0) << c.name;
    }
}

TEST (KickReader, NonFiniteInputEndsTheKick)
{
    struct Case
    {
        const char* name;
        double position;
        double frequency;
        double rootFrequency;
        double rate;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        { "NaN position", notANumber, 70.0, 100.0, engineRate },
        { "NaN frequency", 1.0, notANumber, 100.0, engineRate },
        { "infinite frequency", 1.0, inf, 100.0, engineRate },
        { "NaN root", 1.0, 70.0, notANumber, engineRate },
        { "engine rate 0", 1.0, 70.0, 100.0, 0.0 },
        { "negative step", 0.2, -70.0, 100.0, engineRate },
        { "position past the end", 1.0e300, 70.0, 100.0, engineRate },
    };

    for (const auto& c : cases)
    {
        KickAnalysis a = sixRecords();
        resetKickReader (a);
        a.position = c.position;
        a.rootFrequency = c.rootFrequency;
        const KickStereoSample s = stepKickReader (a, c.frequency, c.rate);
        EXPECT_EQ (s.left, 0.0f) << c.name;
        EXPECT_EQ (s.right, 0.0f) << c.name;
        expectEnded (a, c.name);
    }
}

TEST (KickReader, StepFollowsPitchAgainstRootOrOneRecordWithoutRoot)
{
    struct Case
    {
        double rootFrequency;
        double frequency;
        double rate;
        double step;
    };
    const Case cases[] = {
        { 0.0, 55.0, 88200.0, 1.0 },   // no root: one record per step whatever the note
        { 0.0, 440.0, 96000.0, 1.0 },
        { 100.0, 100.0, 88200.0, 0.5 }, // at the root: the recorded time
        { 100.0, 100.0, 96000.0, 0.459375 },
        { 100.0, 200.0, 88200.0, 1.0 },
    };

    for (const auto& c : cases)
    {
        KickAnalysis a = evenCycles (64);
        a.rootFrequency = c.rootFrequency;
        resetKickReader (a);
        for (int k = 1; k <= 20; ++k)
        {
            const KickStereoSample s = stepKickReader (a, c.frequency, c.rate);
            EXPECT_NEAR (a.position, k * c.step, 1e-12) << c.rootFrequency << " " << c.frequency;
            const double whole = std::floor (a.position);
            if (a.position == whole)
            {
                // On a record the interpolation returns the record itself.
                const auto& r = a.records[(size_t) whole];
                EXPECT_EQ (s.left, r.left);
                EXPECT_EQ (s.right, r.right);
                EXPECT_EQ (a.envelope, (double) r.envelope);
                EXPECT_EQ (a.cyclePos, r.cyclePos);
            }
        }
    }
}

TEST (KickPlayer, SilentWithoutKickOrPositiveFrequency)
{
    struct Case
    {
        const char* name;
        bool hasKick;
        double frequency;
    };
    const Case cases[] = {
        { "no kick", false, 70.0 }, { "idle voice", true, 0.0 }, { "negative", true, -70.0 }, { "NaN", true, notANumber },
    };

    for (const auto& c : cases)
    {
        double rate = engineRate;
        KickBassBlendGate gate;
        gate.rate = &rate;
        gate.gain = 1.0;
        KickAnalysis a = sixRecords();
        resetKickReader (a);
        stepKickReader (a, 70.0, rate);
        const double position = a.position;

        KickPlayer p;
        p.rate = &rate;
        p.gate = &gate;
        p.current = c.hasKick ? &a : nullptr;
        p.blend = 0.3;
        p.level = 1.0;
        p.cycleRate = 50.0;

        const KickScopeEntry e = tickKickPlayer (p, kickOutput (1.0f, 1.0f, true), c.frequency);
        EXPECT_EQ (e.left, 0.0f) << c.name;
        EXPECT_EQ (e.right, 0.0f) << c.name;
        EXPECT_EQ (e.pitchMatch, -1.0f) << c.name;
        EXPECT_EQ (p.level, 0.0) << c.name;
        EXPECT_EQ (p.cycleRate, 0.0) << c.name;
        EXPECT_EQ (p.blend, 0.3) << c.name;
        EXPECT_EQ (a.position, position) << c.name; // not restarted, not stepped
    }
}

TEST (KickPlayer, ScalesReaderOutputByVelocityEnvelopeAndBlend)
{
    struct Row
    {
        float left, right;
        double level, cycleRate;
    };
    // Velocity 0.8, voice envelope 0.6, gate gain 0.7, 70 Hz over the six records.
    const Row rows[] = {
        { 0x1.cf6daep-4f, 0x1.667206p-8f, 0x1.41b32980d6f52p-2, 0.0 },
        { 0x1.abe994p-3f, 0x1.c831cap-4f, 0x1.4dbdf9f635e73p-2, 0.0 },
        { 0x1.d7cc3ap-3f, 0x1.5eb3ccp-3f, 0x1.549f95c9a565cp-2, 0.0 },
        { 0x1.107faap-3f, 0x1.562324p-3f, 0x1.3c89f58ca81a1p-2, 0x1.81e0006078000p+13 },
        { -0x1.bf4870p-7f, 0x1.03645cp-3f, 0x1.24745524a8c20p-2, 0x1.81dfff91c0002p+13 },
        { -0x1.089a38p-3f, 0x1.f53b80p-5f, 0x1.0aa64d6ec6bd5p-2, 0x1.8fa8001f01ffdp+13 },
    };

    double rate = engineRate;
    KickBassBlendGate gate;
    gate.rate = &rate;
    gate.gain = 0.7;
    KickAnalysis a = sixRecords();
    a.position = -1.0; // ended: only the note start brings it back
    KickPlayer p;
    p.rate = &rate;
    p.gate = &gate;
    p.current = &a;

    int index = 0;
    for (const auto& row : rows)
    {
        const KickScopeEntry e = tickKickPlayer (p, kickOutput (0.8f, 0.6f, index == 0), 70.0);
        EXPECT_EQ (e.left, row.left) << "step " << index;
        EXPECT_EQ (e.right, row.right) << "step " << index;
        EXPECT_EQ (p.level, row.level) << "step " << index;
        EXPECT_EQ (p.cycleRate, row.cycleRate) << "step " << index;
        EXPECT_EQ (p.blend, 0.7);
        // Cycle counts around the marks run against -1: no rate, no match.
        EXPECT_EQ (e.pitchMatch, row.cycleRate == 0.0 ? -1.0f : 0.0f) << "step " << index; // 12348 Hz vs 70 Hz
        ++index;
    }
}

TEST (KickPlayer, FollowsThePlayedPitchAndRestartsOnlyOnNoteStart)
{
    double rate = engineRate;
    KickBassBlendGate gate;
    gate.rate = &rate;
    gate.gain = 1.0;
    KickAnalysis a = evenCycles (4410);
    KickPlayer p;
    p.rate = &rate;
    p.gate = &gate;
    p.current = &a;

    // At the root the cycle rate is the played frequency.
    tickKickPlayer (p, kickOutput (1.0f, 1.0f, true), 100.0);
    EXPECT_EQ (a.position, 0.5);
    for (int i = 0; i < 100; ++i)
    {
        const KickScopeEntry e = tickKickPlayer (p, kickOutput (1.0f, 1.0f, false), 100.0);
        EXPECT_NEAR (p.cycleRate, 100.0, 1e-6);
        EXPECT_NEAR (e.pitchMatch, 1.0f, 1e-3f);
    }
    EXPECT_EQ (a.position, 50.5);

    // A legato note a fifth up: the reader runs on from where it stands, faster.
    const double fifth = 100.0 * std::pow (2.0, 7.0 / 12.0);
    const KickScopeEntry e = tickKickPlayer (p, kickOutput (1.0f, 1.0f, false), fifth);
    EXPECT_NEAR (a.position, 50.5 + 0.5 * fifth / 100.0, 1e-12);
    EXPECT_NEAR (p.cycleRate, fifth, 1e-6);
    EXPECT_NEAR (e.pitchMatch, 1.0f, 1e-3f);

    // A new note start goes back to record 0.
    tickKickPlayer (p, kickOutput (1.0f, 1.0f, true), 100.0);
    EXPECT_EQ (a.position, 0.5);
    EXPECT_NEAR (p.cycleRate, 100.0, 1e-6); // measured against record 0's cycle count
}

TEST (BlendGate, HoldsThenFadesToExactlyZeroWhileBassHeld)
{
    // 1 ms hold and 1 ms fade at 88.2 kHz, as the smoothed floats widened to double.
    double rate = 88200.0;
    KickBassBlendGate gate;
    gate.rate = &rate;
    gate.holdSeconds = (double) 0.001f;
    gate.blendSeconds = (double) 0.001f;
    const VoiceOutput bassHeld = kickOutput (1.0f, 1.0f, false);

    EXPECT_EQ (gate.gain, 0.0);
    tickBlendGate (gate, kickOutput (1.0f, 1.0f, true), bassHeld);
    int fullGain = 0;
    while (gate.gain == 1.0 && fullGain < 1000)
    {
        ++fullGain;
        tickBlendGate (gate, kickOutput (1.0f, 1.0f, false), bassHeld);
    }
    EXPECT_EQ (fullGain, 88);

    // 89 equal steps from 1 to 0: gain k / 89 after the (89 - k)-th.
    int steps = 1;
    double previous = gate.gain;
    EXPECT_NEAR (gate.gain, 88.0 / 89.0, 1e-14);
    while (gate.gain > 0.0 && steps < 1000)
    {
        tickBlendGate (gate, kickOutput (1.0f, 1.0f, false), bassHeld);
        ++steps;
        EXPECT_LT (gate.gain, previous);
        EXPECT_NEAR (gate.gain, (89.0 - steps) / 89.0, 1e-14) << steps;
        previous = gate.gain;
    }
    EXPECT_EQ (steps, 89);
    EXPECT_EQ (gate.gain, 0.0);
    EXPECT_EQ (gate.blendCount, -1);

    for (int i = 0; i < 10; ++i)
        tickBlendGate (gate, kickOutput (1.0f, 1.0f, false), bassHeld);
    EXPECT_EQ (gate.gain, 0.0);

    // Only a kick note start brings the kick back.
    tickBlendGate (gate, kickOutput (1.0f, 1.0f, true), bassHeld);
    EXPECT_EQ (gate.gain, 1.0);
    EXPECT_EQ (gate.holdCount, 87);
}

TEST (BlendGate, CountsOnlyWhileBassNotesHeld)
{
    double rate = 88200.0;
    KickBassBlendGate gate;
    gate.rate = &rate;
    gate.holdSeconds = (double) 0.001f;
    gate.blendSeconds = (double) 0.001f;
    VoiceOutput bassHeld;
    bassHeld.noNotes = 0;
    VoiceOutput bassFree; // no bass notes, even while the bass may still ring in its release
    const VoiceOutput kickStart = kickOutput (1.0f, 1.0f, true);
    const VoiceOutput kickHeld = kickOutput (1.0f, 1.0f, false);

    // No bass at all: full gain forever.
    tickBlendGate (gate, kickStart, bassFree);
    for (int i = 0; i < 10000; ++i)
        tickBlendGate (gate, kickHeld, bassFree);
    EXPECT_EQ (gate.gain, 1.0);
    EXPECT_EQ (gate.holdCount, 88);

    // 50 held samples of hold, a pause, then the rest: the fade starts after 88 held samples in all.
    for (int i = 0; i < 50; ++i)
        tickBlendGate (gate, kickHeld, bassHeld);
    for (int i = 0; i < 500; ++i)
        tickBlendGate (gate, kickHeld, bassFree);
    EXPECT_EQ (gate.holdCount, 38);
    for (int i = 0; i < 38; ++i)
        tickBlendGate (gate, kickHeld, bassHeld);
    EXPECT_EQ (gate.gain, 1.0);

    // Released mid-fade, the gain freezes.
    for (int i = 0; i < 40; ++i)
        tickBlendGate (gate, kickHeld, bassHeld);
    const double frozen = gate.gain;
    EXPECT_NEAR (frozen, 49.0 / 89.0, 1e-14);
    for (int i = 0; i < 500; ++i)
        tickBlendGate (gate, kickHeld, bassFree);
    EXPECT_EQ (gate.gain, frozen);

    // The fade goes on when bass notes return (kick notes held legato never restart it).
    for (int i = 0; i < 49; ++i)
        tickBlendGate (gate, kickHeld, bassHeld);
    EXPECT_EQ (gate.gain, 0.0);
}

TEST (PitchMatch, OneAtThePlayedPitchZeroFromHalfAnOctave)
{
    struct Case
    {
        float cycleRate;
        float frequency;
        float expected;
        float tolerance;
    };
    const float semitoneUp = 100.0f * 1.05946309f;  // 1/12 octave: 1 - sqrt (1/6)
    const float fiftiethUp = 100.0f * 1.01395948f;  // 1/50 octave: 1 - sqrt (0.04)
    const float halfOctaveUp = 100.0f * 1.41421356f;
    const Case cases[] = {
        { 0.0f, 100.0f, -1.0f, 0.0f },     // no measurable cycle rate
        { 100.0f, 0.0f, -1.0f, 0.0f },     // nothing played
        { 100.0f, 100.0f, 1.0f, 0.0f },
        { 200.0f, 100.0f, 0.0f, 0.0f },    // an octave off
        { 50.0f, 100.0f, 0.0f, 0.0f },
        { 12348.0f, 70.0f, 0.0f, 0.0f },
        { halfOctaveUp, 100.0f, 0.0f, 1e-3f },
        { semitoneUp, 100.0f, 0.59175170f, 1e-5f },
        { 100.0f, semitoneUp, 0.59175170f, 1e-5f }, // symmetric in the direction of the miss
        { fiftiethUp, 100.0f, 0.8f, 1e-5f },
        { 100.0f, fiftiethUp, 0.8f, 1e-5f },
    };

    for (const auto& c : cases)
    {
        const KickScopeEntry e = makeKickScopeEntry (0.25f, -0.5f, c.cycleRate, c.frequency);
        EXPECT_EQ (e.left, 0.25f);
        EXPECT_EQ (e.right, -0.5f);
        EXPECT_NEAR (e.pitchMatch, c.expected, c.tolerance) << c.cycleRate << " / " << c.frequency;
        EXPECT_LE (e.pitchMatch, 1.0f);
    }

    EXPECT_EQ (KickScopeEntry {}.pitchMatch, -1.0f);
}
