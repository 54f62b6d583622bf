/*
 * Tests a monophonic voice that turns raw MIDI bytes into a frequency, a velocity and an ADSR
 * envelope level on each tick. VoiceHarness drives it the way block processing does: events go in
 * first, then setParameters, then one tick per engine sample. hostSample runs two engine samples
 * and hands each event to both, so every note-on puts two copies of the note on the voice's stack.
 * The tests read the public fields directly; as they check them, state 1 is attack, 2 decay, 3
 * sustain, 4 release and 0 idle. They cover pitch, key range, the stack, envelope timing, glide,
 * resets and ignored messages.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "engine/MonoVoice.h"

namespace
{
using Bytes = std::vector<uint8_t>;

// The channel goes in the low nibble of the status byte; the script test shows that a note-on with
// velocity 0 acts as a note-off.
Bytes noteOn (int note, int velocity, int channel = 0) { return { (uint8_t) (0x90 | channel), (uint8_t) note, (uint8_t) velocity }; }
Bytes noteOff (int note, int channel = 0) { return { (uint8_t) (0x80 | channel), (uint8_t) note, 64 }; }
// Controller 123; the test at AllNotesOffTwice shows that any channel and any data byte give the
// same result.
Bytes allNotesOff (int channel = 0) { return { (uint8_t) (0xB0 | channel), 123, 0 }; }

/** A voice driven the way block processing drives it: events, then parameters, then the tick. */
struct VoiceHarness
{
    // The voice keeps a pointer to this field, so it is declared before voice and is set before
    // voice is built.
    double rate;
    MonoVoice voice { &rate };
    float attack = 0.005f;
    float decay = 0.02f;
    float sustain = 0.5f;
    float release = 0.05f;
    double glide = (double) 0.001f; // the smoothed float, widened as the processor does

    // high defaults to INT_MAX, so every key at or above low plays. The constructor ticks once so
    // that the default parameters are applied before the first event arrives.
    explicit VoiceHarness (double engineRate, int low = 0, int high = INT_MAX) : rate (engineRate)
    {
        voice.setKeyRange (low, high);
        engineSample();
    }

    // Events come before setParameters, so a note-on in this call still sees the previous call's
    // rates. Tests that change the rates therefore call this once with no events before sending
    // the note.
    VoiceOutput engineSample (std::initializer_list<Bytes> events = {})
    {
        for (const auto& e : events)
            voice.handleMidiEvent (e.data(), (int) e.size());
        voice.setParameters (attack, decay, sustain, release, glide);
        return voice.tick();
    }

    /** One host sample: every event reaches the voice at both of its engine samples. */
    std::pair<VoiceOutput, VoiceOutput> hostSample (std::initializer_list<Bytes> events = {})
    {
        // Because the same event reaches both samples, a note-on pushes two stack entries, and
        // only the first output reports started.
        const VoiceOutput first = engineSample (events);
        const VoiceOutput second = engineSample (events);
        return { first, second };
    }

    void run (int ticks)
    {
        for (int i = 0; i < ticks; ++i)
            engineSample();
    }

    // Reads the stack from index 0 up to count, oldest entry first, as the scripts below list it.
    std::vector<int> heldNotes() const
    {
        std::vector<int> notes;
        for (uint64_t i = 0; i < voice.count; ++i)
            notes.push_back (voice.stack[i].note);
        return notes;
    }
};

// Exact float comparison is intended: both sides run the same arithmetic, so any difference shows
// a changed result.
bool sameOutput (const VoiceOutput& a, const VoiceOutput& b)
{
    return a.frequency == b.frequency && a.velocity == b.velocity && a.envelope == b.envelope
           && a.started == b.started && a.noNotes == b.noNotes;
}
} // namespace

TEST (MonoVoice, IdleVoiceReportsSilenceFromConstruction)
{
    double rate = 88200.0;
    MonoVoice voice (&rate);
    // noNotes is already 1 before the first tick, so a reader sees silence even before any tick
    // has run.
    EXPECT_EQ (voice.output.noNotes, 1);
    const VoiceOutput& out = voice.tick();
    EXPECT_EQ (out.frequency, 0.0);
    EXPECT_EQ (out.velocity, 0.0f);
    EXPECT_EQ (out.envelope, 0.0f);
    EXPECT_EQ (out.started, 0);
    EXPECT_EQ (out.noNotes, 1);
}

TEST (MonoVoice, NoteFrequencyFollowsKeyAndTransposition)
{
    struct Case
    {
        int transpose;
        int key;
        double hz;
        double tolerance;
    };
    // The values match 440 × 2^((key + transpose − 69) / 12); for example, −24 and 57 give 33,
    // which is 36 semitones below 69, so 440 / 8 = 55. Tolerance is zero wherever the result is a
    // power-of-two multiple of 440.
    const Case cases[] = {
        { 0, 69, 440.0, 0.0 },         { 0, 70, 466.1637615, 1e-7 }, { -24, 57, 55.0, 0.0 },
        { 0, 57, 220.0, 0.0 },         { 12, 69, 880.0, 0.0 },       { -60, 69, 13.75, 0.0 },
        { 24, 0, 32.70319566, 1e-8 },  { 0, 60, 261.6255653, 1e-7 }, { 60, 9, 440.0, 0.0 },
    };

    for (const auto& c : cases)
    {
        VoiceHarness h (88200.0);
        h.voice.setTranspose (c.transpose);
        const auto out = h.hostSample ({ noteOn (c.key, 100) });
        EXPECT_NEAR (out.first.frequency, c.hz, c.tolerance) << c.transpose << " " << c.key;
        // The repeated note-on on the second sample is the same note, so it starts no glide and
        // the pitch does not change.
        EXPECT_EQ (out.second.frequency, out.first.frequency);
    }
}

TEST (MonoVoice, KeyRangeIncludesLowAndExcludesHigh)
{
    struct Case
    {
        int low;
        int high;
        int key;
        bool plays;
    };
    // The range is half-open [low, high): 36 falls outside 0..36 but inside 36..INT_MAX, and {60,
    // 60} plays no key at all.
    const Case cases[] = { { 0, 36, 0, true },   { 0, 36, 35, true },       { 0, 36, 36, false },
                           { 36, INT_MAX, 35, false }, { 36, INT_MAX, 36, true }, { 36, INT_MAX, 127, true },
                           { 60, 61, 60, true }, { 60, 61, 61, false },     { 60, 60, 60, false } };

    for (const auto& c : cases)
    {
        VoiceHarness h (88200.0, c.low, c.high);
        const auto out = h.hostSample ({ noteOn (c.key, 100) });
        EXPECT_EQ (out.first.started == 1, c.plays) << c.low << " " << c.high << " " << c.key;
        // When the note plays, the stack holds two entries because hostSample delivers the note
        // twice.
        EXPECT_EQ (h.voice.count, c.plays ? 2u : 0u);
    }
}

TEST (MonoVoice, NoteOffOutsideRangeLeavesHeldNoteOfOtherVoice)
{
    double rate = 88200.0;
    MonoVoice kick (&rate);
    MonoVoice bass (&rate);
    kick.setKeyRange (0, 36);
    bass.setKeyRange (36, INT_MAX);
    for (auto* v : { &kick, &bass })
        v->setParameters (0.005f, 0.02f, 0.5f, 0.05f, 0.0);

    const Bytes on = noteOn (40, 100);
    const Bytes off = noteOff (40);
    // Each voice gets the note-on twice, as hostSample would deliver it; the note-off then goes
    // only to the kick voice, whose range excludes 40, while bass keeps both copies in attack.
    for (const auto* e : { &on, &on })
        for (auto* v : { &kick, &bass })
            v->handleMidiEvent (e->data(), 3);
    kick.handleMidiEvent (off.data(), 3);
    kick.handleMidiEvent (off.data(), 3);
    EXPECT_EQ (kick.count, 0u);
    EXPECT_EQ (bass.count, 2u);
    EXPECT_EQ (bass.state, 1);
}

TEST (MonoVoice, NoteStackFollowsScriptsWithEveryEventTwice)
{
    struct Step
    {
        Bytes event;
        std::vector<int> held;
        int state;
        bool started;
    };
    struct Script
    {
        const char* name;
        std::vector<Step> steps;
    };
    // The stack holds at most eight entries, which is four notes in doubled form. In the second
    // script the fifth note pushes out both copies of 60, so the later note-off for 60 changes
    // nothing. Once the stack is empty the voice enters release (4); it does not go idle at once.
    const Script scripts[] = {
        { "legato and back",
          { { noteOn (60, 100), { 60, 60 }, 1, true },
            { noteOn (64, 80), { 60, 60, 64, 64 }, 1, false },
            { noteOff (64), { 60, 60 }, 1, false },
            { noteOff (60), {}, 4, false } } },
        { "a fifth note pushes the oldest out",
          { { noteOn (60, 100), { 60, 60 }, 1, true },
            { noteOn (62, 100), { 60, 60, 62, 62 }, 1, false },
            { noteOn (64, 100), { 60, 60, 62, 62, 64, 64 }, 1, false },
            { noteOn (65, 100), { 60, 60, 62, 62, 64, 64, 65, 65 }, 1, false },
            { noteOn (67, 100), { 62, 62, 64, 64, 65, 65, 67, 67 }, 1, false },
            { noteOff (60), { 62, 62, 64, 64, 65, 65, 67, 67 }, 1, false },
            { noteOff (67), { 62, 62, 64, 64, 65, 65 }, 1, false },
            { noteOff (62), { 64, 64, 65, 65 }, 1, false },
            { noteOff (65), { 64, 64 }, 1, false },
            { noteOff (64), {}, 4, false },
            { noteOff (60), {}, 4, false } } },
        { "note-on with velocity 0 is a note-off",
          { { noteOn (60, 100), { 60, 60 }, 1, true }, { noteOn (60, 0), {}, 4, false } } },
        { "any channel, and a note not held changes nothing",
          { { noteOn (60, 100, 1), { 60, 60 }, 1, true },
            { noteOff (61, 1), { 60, 60 }, 1, false },
            { noteOff (60, 15), {}, 4, false } } },
        { "a note starting during the release restarts",
          { { noteOn (60, 100), { 60, 60 }, 1, true },
            { noteOff (60), {}, 4, false },
            { noteOn (62, 100, 9), { 62, 62 }, 1, true } } },
        { "the same note again with another velocity stacks without a restart",
          { { noteOn (60, 100), { 60, 60 }, 1, true },
            { noteOn (60, 50), { 60, 60, 60, 60 }, 1, false },
            { noteOff (60), { 60, 60 }, 1, false },
            { noteOff (60), {}, 4, false } } },
    };

    for (const auto& script : scripts)
    {
        VoiceHarness h (88200.0);
        int index = 0;
        for (const auto& step : script.steps)
        {
            const auto out = h.hostSample ({ step.event });
            EXPECT_EQ (h.heldNotes(), step.held) << script.name << " step " << index;
            EXPECT_EQ (h.voice.state, step.state) << script.name << " step " << index;
            EXPECT_EQ (out.first.started == 1, step.started) << script.name << " step " << index;
            // The second delivery of a note-on never restarts the envelope, and noNotes is 1
            // exactly when the stack is empty.
            EXPECT_EQ (out.second.started, 0) << script.name << " step " << index;
            EXPECT_EQ (out.second.noNotes, step.held.empty() ? 1 : 0) << script.name << " step " << index;
            ++index;
        }
    }
}

TEST (MonoVoice, VelocityUsesTheFrameworksFloatArithmetic)
{
    struct Case
    {
        int velocity;
        float expected;
    };
    // v * (1/127) in float: for 9 this is one bit below v / 127.
    const Case cases[] = { { 127, 1.0f }, { 9, 0x1.224488p-4f }, { 104, 0x1.a3468cp-1f }, { 1, 0x1.020408p-7f } };

    for (const auto& c : cases)
    {
        VoiceHarness h (88200.0);
        const auto out = h.hostSample ({ noteOn (60, c.velocity) });
        EXPECT_EQ (out.first.velocity, c.expected) << c.velocity;
        // The scaled velocity is stored in the stack entry too, so returning to an older note
        // restores the exact same float.
        EXPECT_EQ (h.voice.stack[0].velocity, c.expected) << c.velocity;
    }
}

TEST (MonoVoice, EnvelopeTimingAtEngineRates)
{
    struct Case
    {
        double rate;
        float attack, decay, sustain, release;
        int attackTicks, decayTicks, releaseTicks;
    };
    // Tick counts of the float envelope; close to time x rate, one more where the float sum falls short.
    const Case cases[] = {
        { 88200.0, 0.0001f, 0.1f, 1.0f, 0.1f, 9, 0, 8821 },   // the kick voice's fixed attack
        { 96000.0, 0.0001f, 0.1f, 1.0f, 0.1f, 10, 0, 9600 },
        { 88200.0, 0.005f, 0.02f, 0.5f, 0.05f, 441, 1765, 4411 },
        { 96000.0, 0.005f, 0.02f, 0.5f, 0.05f, 480, 1921, 4801 },
    };

    for (const auto& c : cases)
    {
        VoiceHarness h (c.rate);
        h.attack = c.attack;
        h.decay = c.decay;
        h.sustain = c.sustain;
        h.release = c.release;
        // Applies this case's rates before the note-on; without this call, the note would start
        // with the rates the constructor set.
        h.engineSample();

        // Counting starts at 1 because the tick that handles the note-on also advances the
        // envelope.
        int ticks = 1;
        VoiceOutput out = h.engineSample ({ noteOn (60, 127) });
        EXPECT_EQ (out.started, 1);
        while (out.envelope < 1.0f && ticks < 100000)
        {
            EXPECT_EQ (h.voice.state, 1);
            out = h.engineSample();
            ++ticks;
        }
        EXPECT_EQ (ticks, c.attackTicks) << c.rate << " attack " << c.attack;
        EXPECT_EQ (out.envelope, 1.0f);

        ticks = 0;
        while (h.voice.state == 2 && ticks < 100000)
        {
            out = h.engineSample();
            ++ticks;
        }
        EXPECT_EQ (ticks, c.decayTicks) << c.rate << " decay " << c.decay;
        EXPECT_EQ (h.voice.state, 3);
        EXPECT_EQ (out.envelope, c.sustain);

        // Ten ticks at the sustain level, so that the release starts from a steady value.
        h.run (10);
        ticks = 1;
        out = h.engineSample ({ noteOff (60) });
        EXPECT_EQ (h.voice.state, 4);
        while (out.envelope > 0.0f && ticks < 100000)
        {
            out = h.engineSample();
            ++ticks;
        }
        EXPECT_EQ (ticks, c.releaseTicks) << c.rate << " release " << c.release;
        EXPECT_EQ (h.voice.state, 0);
        // The tick that ends the release still reports the note; the next one reports 0.
        EXPECT_GT (out.frequency, 0.0);
        EXPECT_GT (out.velocity, 0.0f);
        out = h.engineSample();
        EXPECT_EQ (out.frequency, 0.0);
        EXPECT_EQ (out.velocity, 0.0f);
        EXPECT_EQ (out.envelope, 0.0f);
    }
}

TEST (MonoVoice, NoteStartFollowsEnvelopeRates)
{
    struct Case
    {
        float attack, decay, sustain;
        int state;
        float envelope; // internal envelope right after the note start, before the tick
    };
    // The state and the internal envelope are read straight after handleMidiEvent, with no tick. A
    // zero attack jumps to decay at level 1. A zero decay, or a sustain of 1, goes straight to
    // sustain, and the note start itself leaves the field at 0.
    const Case cases[] = {
        { 0.005f, 0.02f, 0.5f, 1, 0.0f },
        { 0.0f, 0.02f, 0.5f, 2, 1.0f },
        { 0.0f, 0.0f, 0.5f, 3, 0.0f },
        { 0.0f, 0.02f, 1.0f, 3, 0.0f }, // sustain 1: no decay
    };

    for (const auto& c : cases)
    {
        VoiceHarness h (88200.0);
        h.attack = c.attack;
        h.decay = c.decay;
        h.sustain = c.sustain;
        h.engineSample();
        const Bytes on = noteOn (60, 100);
        h.voice.handleMidiEvent (on.data(), 3);
        EXPECT_EQ (h.voice.state, c.state) << c.attack << " " << c.decay << " " << c.sustain;
        EXPECT_EQ (h.voice.envelope, c.envelope);
    }
}

TEST (MonoVoice, SetParametersFixesStatesWhoseRateVanished)
{
    struct Case
    {
        int stateBefore;
        float attack, decay, sustain;
        float releaseRate;
        int stateAfter;
        float envelopeAfter;
    };
    // setParameters moves a state whose rate is now zero onto the next state and keeps the level.
    // The exception is release, which drops to idle at level 0; a release that still has a nonzero
    // rate stays where it is.
    const Case cases[] = {
        { 1, 0.0f, 0.02f, 0.5f, 0.0f, 2, 0.3f },
        { 1, 0.0f, 0.02f, 1.0f, 0.0f, 3, 0.3f },
        { 2, 0.005f, 0.0f, 0.5f, 0.0f, 3, 0.3f },
        { 4, 0.005f, 0.02f, 0.5f, 0.0f, 0, 0.0f },
        { 4, 0.005f, 0.02f, 0.5f, 0.001f, 4, 0.3f },
        { 3, 0.0f, 0.0f, 0.5f, 0.0f, 3, 0.3f },
    };

    for (const auto& c : cases)
    {
        double rate = 88200.0;
        MonoVoice voice (&rate);
        voice.state = c.stateBefore;
        voice.envelope = 0.3f;
        // Both release cases pass 0.05 s as the release time, so the outcome depends on the
        // releaseRate value set here.
        voice.releaseRate = c.releaseRate;
        voice.setParameters (c.attack, c.decay, c.sustain, 0.05f, 0.0);
        EXPECT_EQ (voice.state, c.stateAfter) << "from " << c.stateBefore;
        EXPECT_EQ (voice.envelope, c.envelopeAfter) << "from " << c.stateBefore;
    }
}

TEST (MonoVoice, LegatoGlidesWithoutRestartAndBackToOlderNoteVelocity)
{
    VoiceHarness h (88200.0);
    h.hostSample ({ noteOn (60, 100) });
    h.run (50);
    const double f60 = h.voice.noteFrequency (60);
    const double f64 = h.voice.noteFrequency (64);
    // Built with the same float multiply the voice uses, so that exact equality holds.
    const float v100 = 100.0f * (1.0f / 127.0f);
    const float v80 = 80.0f * (1.0f / 127.0f);

    // (int) (0.001 s x 88200) = 88 steps: the glide lands on the 89th tick.
    auto out = h.hostSample ({ noteOn (64, 80) });
    EXPECT_EQ (out.first.started, 0);
    double previous = out.second.frequency;
    // Even the first tick after a legato note-on has moved above f60 towards the new pitch.
    EXPECT_GT (out.first.frequency, f60);
    // The two ticks of hostSample count as ticks 1 and 2. From then on the pitch rises strictly
    // and stays below f64, and it lands on f64 exactly at tick 89.
    for (int tick = 3; tick <= 89; ++tick)
    {
        const auto o = h.engineSample();
        EXPECT_EQ (o.started, 0);
        if (tick < 89)
        {
            EXPECT_GT (o.frequency, previous);
            EXPECT_LT (o.frequency, f64);
        }
        previous = o.frequency;
    }
    EXPECT_EQ (previous, f64);
    // The velocity has reached the new note's value; the test at 847 shows that velocity glides
    // along with pitch.
    EXPECT_EQ (h.voice.output.velocity, v80);
    // A steps value of −1 marks that no glide is in progress.
    EXPECT_EQ (h.voice.freqGlide.steps, -1);

    // Releasing the top note: the first delivery drops the older copy, the second glides back.
    out = h.hostSample ({ noteOff (64) });
    EXPECT_EQ (out.first.frequency, f64);
    EXPECT_LT (out.second.frequency, f64);
    EXPECT_EQ (h.voice.state, 1);
    // The second delivery of the note-off began an 88-step glide back to 60. After 88 more ticks
    // the pitch is exactly f60 and the velocity is the one stored for 60, with no restart.
    h.run (88);
    EXPECT_EQ (h.voice.output.frequency, f60);
    EXPECT_EQ (h.voice.output.velocity, v100);
    EXPECT_EQ (h.voice.output.started, 0);
}

TEST (MonoVoice, NoteStartDuringReleaseJumpsAndRisesFromCurrentLevel)
{
    VoiceHarness h (88200.0);
    h.hostSample ({ noteOn (60, 100) });
    // 3000 ticks take the note well past the 441 attack ticks and the 1765 decay ticks, into
    // sustain at 0.5. Then 1000 ticks of release leave a level between 0.1 and 0.5.
    h.run (3000);
    h.hostSample ({ noteOff (60) });
    h.run (1000);
    const float level = h.voice.output.envelope;
    ASSERT_GT (level, 0.1f);
    ASSERT_LT (level, 0.5f);

    const auto out = h.hostSample ({ noteOn (67, 100) });
    EXPECT_EQ (out.first.started, 1);
    EXPECT_EQ (out.first.frequency, h.voice.noteFrequency (67));
    // The restart does not reset the level to zero. One attack step is about 1/441, so the level
    // rises by less than 0.01 on the first tick.
    EXPECT_GT (out.first.envelope, level);
    EXPECT_LT (out.first.envelope, level + 0.01f);
}

TEST (MonoVoice, SustainZeroHoldsPitchAndGoesIdleOnRelease)
{
    VoiceHarness h (88200.0);
    h.sustain = 0.0f;
    h.hostSample ({ noteOn (60, 100) });
    // 441 attack ticks plus 1800 is more than the 1765 decay ticks, so the voice is in sustain at
    // level 0 while still reporting the pitch.
    h.run (441 + 1800);
    EXPECT_EQ (h.voice.state, 3);
    EXPECT_EQ (h.voice.output.envelope, 0.0f);
    EXPECT_EQ (h.voice.output.frequency, h.voice.noteFrequency (60));

    const auto out = h.hostSample ({ noteOff (60) });
    EXPECT_EQ (out.first.frequency, h.voice.noteFrequency (60));
    // A release that starts at level 0 ends within the first delivery's tick, so the second tick
    // already reports frequency 0.
    EXPECT_EQ (out.second.frequency, 0.0);
    EXPECT_EQ (h.voice.state, 0);
}

TEST (MonoVoice, AllNotesOffTwiceEndsReleaseOneSampleLater)
{
    auto releaseTicks = [] (bool twice)
    {
        VoiceHarness h (88200.0);
        // Two different notes are held, so one all-notes-off must clear both of them, as the count
        // check after the first delivery shows.
        h.hostSample ({ noteOn (60, 100), noteOn (64, 100) });
        h.run (3000);
        EXPECT_EQ (h.voice.state, 3);
        // Any data byte, any channel.
        const Bytes cc { 0xB5, 123, 77 };
        int ticks = 1;
        VoiceOutput out = h.engineSample ({ cc });
        EXPECT_EQ (h.voice.count, 0u);
        EXPECT_EQ (h.voice.state, 4);
        out = twice ? h.engineSample ({ cc }) : h.engineSample();
        ++ticks;
        while (out.envelope > 0.0f && ticks < 100000)
        {
            out = h.engineSample();
            ++ticks;
        }
        return ticks;
    };

    // Sustain 0.5, release 0.05 s at 88.2 kHz: 4411 ticks from the level; the second delivery restarts
    // the full release from the level one tick lower.
    EXPECT_EQ (releaseTicks (false), 4411);
    EXPECT_EQ (releaseTicks (true), 4412);
}

TEST (MonoVoice, AllNotesOffReachesVoicesOfEveryRange)
{
    double rate = 88200.0;
    MonoVoice kick (&rate);
    MonoVoice bass (&rate);
    kick.setKeyRange (0, 36);
    bass.setKeyRange (36, INT_MAX);
    // Notes 30 and 50 land in different voices; the controller on channel 3 still empties both,
    // whatever their ranges.
    const Bytes events[] = { noteOn (30, 100), noteOn (50, 100), allNotesOff (3) };
    for (const auto& e : events)
        for (auto* v : { &kick, &bass })
        {
            v->setParameters (0.005f, 0.02f, 0.5f, 0.05f, 0.0);
            v->handleMidiEvent (e.data(), 3);
        }
    EXPECT_EQ (kick.count, 0u);
    EXPECT_EQ (bass.count, 0u);
    EXPECT_EQ (kick.state, 4);
    EXPECT_EQ (bass.state, 4);
}

TEST (MonoVoice, MidiStartSilencesAtOnceAndEmptiesStack)
{
    VoiceHarness h (88200.0);
    h.hostSample ({ noteOn (60, 100), noteOn (64, 90) });
    h.run (100);
    // 0xFA is the MIDI Start message. In that same tick the voice stops the sound, the envelope
    // and the glide at once, with no release, and the second delivery changes nothing further.
    const auto out = h.hostSample ({ { 0xFA } });
    EXPECT_EQ (out.first.frequency, 0.0);
    EXPECT_EQ (out.first.envelope, 0.0f);
    EXPECT_EQ (out.first.noNotes, 1);
    EXPECT_EQ (h.voice.state, 0);
    EXPECT_EQ (h.voice.envelope, 0.0f);
    EXPECT_EQ (h.voice.freqGlide.steps, -1);
    EXPECT_TRUE (sameOutput (out.first, out.second));

    // The next note starts from silence.
    const auto next = h.hostSample ({ noteOn (62, 100) });
    EXPECT_EQ (next.first.started, 1);
    EXPECT_EQ (h.heldNotes(), (std::vector<int> { 62, 62 }));
}

TEST (MonoVoice, OtherMessagesChangeNothing)
{
    // Messages longer than three bytes are ignored even when they begin like a note-on, an
    // all-notes-off or a Start, and so is an empty message.
    const Bytes ignored[] = {
        { 0xE0, 0x00, 0x40 },                   // pitch bend
        { 0xB0, 7, 100 },                       // volume controller
        { 0xB0, 120, 0 },                       // all sound off
        { 0xB0, 122, 127 },                     // local control
        { 0xA0, 60, 50 },                       // poly aftertouch on the held note
        { 0xC0, 5 },                            // program change
        { 0xD0, 64 },                           // channel pressure
        { 0xF8 }, { 0xFB }, { 0xFC }, { 0xFE }, { 0xFF },
        { 0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7 }, // system exclusive
        { 0x90, 62, 100, 0 },                   // longer than three bytes: dropped before reading
        { 0xB0, 123, 0, 0 },
        { 0xFA, 0, 0, 0 },
        {},
    };

    // Each message is checked against a reference voice that has played the same note for the same
    // 20 ticks but did not receive the message.
    for (const auto& message : ignored)
    {
        VoiceHarness reference (88200.0);
        VoiceHarness h (88200.0);
        for (auto* v : { &reference, &h })
        {
            v->hostSample ({ noteOn (60, 100) });
            v->run (20);
        }
        const auto expected = reference.hostSample();
        const auto out = h.hostSample ({ message });
        EXPECT_TRUE (sameOutput (out.first, expected.first)) << "message size " << message.size();
        EXPECT_TRUE (sameOutput (out.second, expected.second)) << "message size " << message.size();
        EXPECT_EQ (h.heldNotes(), reference.heldNotes());
        EXPECT_EQ (h.voice.state, reference.voice.state);
    }

    // A null pointer is ignored whatever size comes with it.
    VoiceHarness h (88200.0);
    h.voice.handleMidiEvent (nullptr, 3);
    EXPECT_EQ (h.voice.count, 0u);
}

TEST (MonoVoice, RangeOrTranspositionChangeResetsVoice)
{
    struct Case
    {
        int low, high, transpose;
        bool resets;
    };
    const Case cases[] = { { 0, 36, 0, false }, { 0, 37, 0, true }, { 1, 36, 0, true },
                           { 0, 36, 12, true }, { 0, 36, -24, true } };

    for (const auto& c : cases)
    {
        VoiceHarness h (88200.0, 0, 36);
        h.hostSample ({ noteOn (30, 100) });
        h.run (10);
        const VoiceOutput before = h.voice.output;

        // Setting the same range and transposition again keeps the note. Any change empties the
        // stack and goes idle, but output keeps its last value until the next tick reports
        // silence.
        h.voice.setKeyRange (c.low, c.high);
        h.voice.setTranspose (c.transpose);
        EXPECT_EQ (h.voice.state == 0, c.resets) << c.low << " " << c.high << " " << c.transpose;
        EXPECT_EQ (h.voice.count, c.resets ? 0u : 2u);
        EXPECT_TRUE (sameOutput (h.voice.output, before)); // reset leaves the last output alone

        const auto out = h.engineSample();
        EXPECT_EQ (out.frequency == 0.0, c.resets);
        EXPECT_EQ (out.noNotes == 1, c.resets);
        if (c.resets)
        {
            // A note-off for the forgotten note changes nothing.
            h.hostSample ({ noteOff (30) });
            EXPECT_EQ (h.voice.state, 0);
        }
    }
}

TEST (MonoVoice, NoteOffRemovesOldestCopyWhateverItsVelocity)
{
    VoiceHarness h (88200.0);
    h.hostSample ({ noteOn (60, 100) });
    h.hostSample ({ noteOn (60, 50) }); // same note, new velocity on top: velocity glides, no restart
    h.hostSample ({ noteOff (60) });    // both copies of velocity 100 go; velocity 50 stays on top
    h.run (100);

    const float v50 = 50.0f * (1.0f / 127.0f);
    // Both copies of velocity 100 are gone, so two entries remain, both with velocity 50, and the
    // glide has settled on that velocity.
    ASSERT_EQ (h.voice.count, 2u);
    EXPECT_EQ (h.voice.stack[0].velocity, v50);
    EXPECT_EQ (h.voice.stack[1].velocity, v50);
    EXPECT_EQ (h.voice.output.velocity, v50);
    EXPECT_EQ (h.voice.output.frequency, h.voice.noteFrequency (60));
}
