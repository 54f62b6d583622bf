// Which parameter reaches which engine input through processBlock: one change per parameter, each with the
// effect its definition predicts at a host rate of 44.1 kHz (engine rate 88.2 kHz, 1024 engine samples per
// 512-sample block). Durations avoid whole multiples of 5 ms so that no count sits on a truncation edge.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE__) || defined(_M_X64) || defined(_M_AMD64)
#include <xmmintrin.h>
#endif

#include "processor/ZarnAudioProcessor.h"

namespace
{
constexpr double engineRate = 88200.0;
constexpr int block = 512;

struct Setting
{
    const char* id;
    float value;
};

struct Event
{
    int position;
    int key; // negative: note-off of -key
};

double noteFrequency (int semitonesFromA4) { return 440.0 * std::pow (2.0, semitonesFromA4 / 12.0); }

// Key 60 played two octaves down (bassTranspose 2) and key 24 two octaves up (kickTranspose -2).
const double bass60 = noteFrequency (60 - 24 - 69);
const double bass62 = noteFrequency (62 - 24 - 69);
const double kick24 = noteFrequency (24 + 24 - 69);
const double kick26 = noteFrequency (26 + 24 - 69);

void set (ZarnAudioProcessor& p, const Setting& s)
{
    auto* param = p.apvts.getParameter (s.id);
    ASSERT_NE (param, nullptr) << s.id;
    param->setValueNotifyingHost (param->convertTo0to1 (s.value));
}

juce::AudioBuffer<float> runBlock (ZarnAudioProcessor& p, int n, const std::vector<Event>& events = {})
{
    juce::AudioBuffer<float> buffer (p.getTotalNumOutputChannels(), n);
    buffer.clear();
    juce::MidiBuffer midi;
    for (const auto& e : events)
        midi.addEvent (e.key >= 0 ? juce::MidiMessage::noteOn (1, e.key, (juce::uint8) 100)
                                  : juce::MidiMessage::noteOff (1, -e.key),
                       e.position);
    p.processBlock (buffer, midi);
    return buffer;
}

double rms (const juce::AudioBuffer<float>& b, int channel) { return (double) b.getRMSLevel (channel, 0, b.getNumSamples()); }

/** The scope's bass entries of the last n host samples. */
const BassScopeEntry& bassEntry (ZarnAudioProcessor& p, int n, int i)
{
    const int capacity = p.scopeRing.capacity;
    const int index = ((p.scopeRing.writeIndex.load() - n + i) % capacity + capacity) % capacity;
    return p.scopeRing.bassEntries[(std::size_t) index];
}

double kickReaderPosition (ZarnAudioProcessor& p) { return p.kickSlots.currentSlot()->analysis->position; }

/** The largest relative difference between each pulled partial's increment and its natural one, k fs / rate. */
double largestPull (ZarnAudioProcessor& p)
{
    const auto& s = p.bassSynth;
    double largest = 0.0;
    for (int k = 1; k <= 16; ++k)
        largest = std::max (largest, std::abs (s.incTarget[k - 1] * engineRate / ((double) k * s.freqSm.value) - 1.0));
    return largest;
}

double ampSum (ZarnAudioProcessor& p)
{
    double sum = 0.0;
    for (const auto& a : p.bassSynth.ampSm)
        sum += a.value;
    return sum;
}

double largestBassScopeSample (ZarnAudioProcessor& p)
{
    double largest = 0.0;
    for (int i = 0; i < block; ++i)
        largest = std::max (largest, (double) std::abs (bassEntry (p, block, i).sample));
    return largest;
}

using Measure = double (*) (ZarnAudioProcessor&, const juce::AudioBuffer<float>&);

struct Case
{
    const char* what;
    std::vector<Setting> base; // applied in both runs
    Setting change;            // the one change (none when id is null)
    bool kick;                 // load the built-in "*808*" kick
    std::vector<Event> events; // in the first measured block
    int n, blocks;             // measured blocks and their length
    Measure measure;
    double expected, tolerance;
    bool ratio; // expected is the measure with the change over the measure without it
};

double run (const Case& c, bool withChange)
{
    ZarnAudioProcessor p;
    for (const auto& s : c.base)
        set (p, s);
    if (withChange && c.change.id != nullptr)
        set (p, c.change);
    p.prepareToPlay (44100.0, block);
    if (c.kick)
        p.loadKick ("*808*");
    // Let every smoother settle on its target before the notes: from 0 that takes about 5,100 engine samples
    // (a distance of 1e-5 of the value at 2 / 883 per sample) after the first refresh.
    for (int b = 0; b < 8; ++b)
        runBlock (p, block);
    juce::AudioBuffer<float> last;
    for (int b = 0; b < c.blocks; ++b)
        last = runBlock (p, c.n, b == 0 ? c.events : std::vector<Event> {});
    return c.measure (p, last);
}

// Tables 0..1 are read through the lookup at the bass note's frequency; these strengths come from
// tests/derivations/engine_values.py.
constexpr double partial3AtFullBrightness = 0.16425576156966892;  // color 0, revealRate 0
constexpr double partial2WithAllPartials = 0.07462636284810088;   // color 1, revealRate 0
constexpr double partial1WeightedAtTopHipass = 0.2120847124316262; // color 0, revealRate 1, revealHipass 123.47
constexpr double partial1Unweighted = 0.9730556434515116;         // color 0, revealRate 0

const std::vector<Case>& cases()
{
    static const std::vector<Case> all = {
        { "volume scales the output", {}, { "volume", 1.2348f }, false, { { 0, 60 } }, block, 4,
          [] (ZarnAudioProcessor&, const juce::AudioBuffer<float>& out) { return rms (out, 0); }, 2.0, 1e-4, true },
        { "volume scales the scope entries", {}, { "volume", 1.2348f }, false, { { 0, 60 } }, block, 4,
          [] (ZarnAudioProcessor& p, const juce::AudioBuffer<float>&) { return largestBassScopeSample (p); }, 2.0, 1e-4,
          true },
        { "tune raises the bass by its cents", {}, { "tune", 100.0f }, false, { { 0, 60 } }, block, 2,
          [] (ZarnAudioProcessor& p, const juce::AudioBuffer<float>&) { return p.bassSynth.freqSm.value; },
          bass60 * std::pow (2.0, 1.0 / 12.0), 1e-4, false },
        { "tune raises the kick by its cents", {}, { "tune", 100.0f }, true, { { 0, 24 } }, block, 1,
          [] (ZarnAudioProcessor& p, const juce::AudioBuffer<float>&) { return kickReaderPosition (p); },
          std::pow (2.0, 1.0 / 12.0), 1e-6, true },
        { "kickTranspose -1 plays the kick an octave lower than -2", {}, { "kickTranspose", -1.0f }, true, { { 0, 24 } },
          block, 1, [] (ZarnAudioProcessor& p, const juce::AudioBuffer<float>&) { return kickReaderPosition (p); }, 0.5,
          1e-6, true },
        { "bassTranspose 1 plays the bass one octave down", {}, { "bassTranspose", 1.0f }, false, { { 0, 60 } }, block, 2,
          [] (ZarnAudioProcessor& p, const juce::AudioBuffer<float>&) { return p.bassSynth.freqSm.value; },
          noteFrequency (60 - 12 - 69), 1e-4, false },
        { "the kick's attack is fixed at 0.1 ms", {}, { nullptr, 0.0f }, false, { { 0, 24 } }, 2, 1,
          [] (ZarnAudioProcessor& p, const juce::AudioBuffer<float>&) { return (double) p.kickVoice.envelope; },
          4.0 / (0.0001 * engineRate), 1e-6, false },
        // The kick reaches full level in 9 engine samples and then decays for the remaining 1015.
        { "kickDecay sets the kick's decay", { { "kickSustain", 0.5f } }, { "kickDecay", 137.0f }, false, { { 0, 24 } },
          block, 1, [] (ZarnAudioProcessor& p, const juce::AudioBuffer<float>&) { return (double) p.kickVoice.envelope; },
          1.0 - 1015.0 * 0.5 / (0.137 * engineRate), 1e-4, false },
        { "kickSustain sets the kick's sustain", {}, { "kickSustain", 0.5f }, false, { { 0, 24 } }, block, 1,
          [] (ZarnAudioProcessor& p, const juce::AudioBuffer<float>&) { return (double) p.kickVoice.envelope; }, 0.5, 1e-6,
          false },
        // The note-off's second delivery, at engine sample 513, starts the release: 511 steps of the block remain.
        { "kickRelease sets the kick's release", {}, { "kickRelease", 50.0f }, false, { { 0, 24 }, { 256, -24 } }, block,
          1, [] (ZarnAudioProcessor& p, const juce::AudioBuffer<float>&) { return (double) p.kickVoice.envelope; },
          1.0 - 511.0 / (0.05 * engineRate), 1e-4, false },
        // A legato note at engine sample 200 glides over (int)(0.012 x 88200) + 1 = 1059 samples; 824 have passed.
        { "kickSlide sets the kick's glide", {}, { "kickSlide", 12.0f }, false, { { 0, 24 }, { 100, 26 } }, block, 1,
          [] (ZarnAudioProcessor& p, const juce::AudioBuffer<float>&) { return p.kickVoice.output.frequency; },
          kick24 + (kick26 - kick24) * 824.0 / 1059.0, 1e-4, false },
        // Hold (int)(0.007 x 88200) = 617 samples, then 407 of the (int)(0.203 x 88200) + 1 = 17905 fade steps.
        { "kickHold sets the blend gate's hold", { { "kickBassBlend", 203.0f } }, { "kickHold", 7.0f }, false,
          { { 0, 24 }, { 0, 60 } }, block, 1,
          [] (ZarnAudioProcessor& p, const juce::AudioBuffer<float>&) { return p.blendGate.gain; }, 1.0 - 407.0 / 17905.0,
          1e-6, false },
        // Hold 88 samples, then 936 of the (int)(0.023 x 88200) + 1 = 2029 fade steps.
        { "kickBassBlend sets the blend gate's fade", { { "kickHold", 1.0f } }, { "kickBassBlend", 23.0f }, false,
          { { 0, 24 }, { 0, 60 } }, block, 1,
          [] (ZarnAudioProcessor& p, const juce::AudioBuffer<float>&) { return p.blendGate.gain; }, 1.0 - 936.0 / 2029.0,
          1e-6, false },
        // The kick's cycles sit on partial 2 of the bass: magnetics 0 leaves every partial at its own increment.
        { "magnetics 0 pulls no partial", { { "detune", 0.0f } }, { "magnetics", 0.0f }, true, { { 0, 24 }, { 0, 60 } },
          block, 2, [] (ZarnAudioProcessor& p, const juce::AudioBuffer<float>&) { return largestPull (p); }, 0.0, 1e-9,
          false },
        { "bassGain sets the sum of the partial levels", {}, { "bassGain", 0.375f }, false, { { 0, 60 } }, block, 8,
          [] (ZarnAudioProcessor& p, const juce::AudioBuffer<float>&) { return ampSum (p); },
          0.375 * (double) (100.0f * (1.0f / 127.0f)), 1e-6, false },
        { "brightness reaches the table lookup", { { "color", 0.0f }, { "revealRate", 0.0f } }, { "brightness", 1.0f },
          false, { { 0, 60 } }, block, 2,
          [] (ZarnAudioProcessor& p, const juce::AudioBuffer<float>&) { return p.bassSynth.target[2]; },
          partial3AtFullBrightness, 1e-6, false },
        { "color mixes in the even partials", { { "revealRate", 0.0f } }, { "color", 1.0f }, false, { { 0, 60 } }, block, 2,
          [] (ZarnAudioProcessor& p, const juce::AudioBuffer<float>&) { return p.bassSynth.target[1]; },
          partial2WithAllPartials, 1e-6, false },
        { "revealHipass reaches the table lookup", { { "color", 0.0f } }, { "revealHipass", 123.47f }, false,
          { { 0, 60 } }, block, 2,
          [] (ZarnAudioProcessor& p, const juce::AudioBuffer<float>&) { return p.bassSynth.target[0]; },
          partial1WeightedAtTopHipass, 1e-6, false },
        { "revealRate 0 leaves the weighted variants out", { { "color", 0.0f }, { "revealHipass", 123.47f } },
          { "revealRate", 0.0f }, false, { { 0, 60 } }, block, 2,
          [] (ZarnAudioProcessor& p, const juce::AudioBuffer<float>&) { return p.bassSynth.target[0]; }, partial1Unweighted,
          1e-6, false },
        { "lfoFreq sets the vibrato rate", {}, { "lfoFreq", 9.18f }, false, { { 0, 60 } }, block, 2,
          [] (ZarnAudioProcessor& p, const juce::AudioBuffer<float>&) { return p.bassSynth.lfoPhase; },
          2048.0 * 9.18 / engineRate, 1e-6, false },
        // The scope keeps sub-sample 0: host sample 100 shows the vibrato at engine sample 200.
        { "lfoAmp sets the vibrato depth", {}, { "lfoAmp", 100.0f }, false, { { 0, 60 } }, block, 1,
          [] (ZarnAudioProcessor& p, const juce::AudioBuffer<float>&) { return (double) bassEntry (p, block, 100).lfo; },
          std::sqrt (std::sin (2.0 * M_PI * 200.0 * 5.0 / engineRate) * 0.5), 1e-6, false },
        { "detune reaches the synthesiser", {}, { "detune", 50.0f }, false, { { 0, 60 } }, block, 1,
          [] (ZarnAudioProcessor& p, const juce::AudioBuffer<float>&) { return (double) bassEntry (p, block, 100).detune; },
          std::sqrt (0.5), 1e-6, false },
        { "bassAttack sets the bass attack", {}, { "bassAttack", 50.0f }, false, { { 0, 60 } }, block, 1,
          [] (ZarnAudioProcessor& p, const juce::AudioBuffer<float>&) { return (double) p.bassVoice.envelope; },
          1024.0 / (0.05 * engineRate), 5e-5, false },
        // A 1 ms attack takes 89 engine samples; the decay runs for the remaining 935.
        { "bassDecay sets the bass decay", { { "bassSustain", 0.5f }, { "bassAttack", 1.0f } }, { "bassDecay", 100.0f },
          false, { { 0, 60 } }, block, 1,
          [] (ZarnAudioProcessor& p, const juce::AudioBuffer<float>&) { return (double) p.bassVoice.envelope; },
          1.0 - 935.0 * 0.5 / (0.1 * engineRate), 1e-4, false },
        { "bassSustain sets the bass sustain", {}, { "bassSustain", 0.5f }, false, { { 0, 60 } }, block, 1,
          [] (ZarnAudioProcessor& p, const juce::AudioBuffer<float>&) { return (double) p.bassVoice.envelope; }, 0.5, 1e-6,
          false },
        { "bassRelease sets the bass release", { { "bassAttack", 1.0f } }, { "bassRelease", 50.0f }, false,
          { { 0, 60 }, { 256, -60 } }, block, 1,
          [] (ZarnAudioProcessor& p, const juce::AudioBuffer<float>&) { return (double) p.bassVoice.envelope; },
          1.0 - 511.0 / (0.05 * engineRate), 1e-4, false },
        { "bassSlide sets the bass glide", {}, { "bassSlide", 12.0f }, false, { { 0, 60 }, { 100, 62 } }, block, 1,
          [] (ZarnAudioProcessor& p, const juce::AudioBuffer<float>&) { return p.bassVoice.output.frequency; },
          bass60 + (bass62 - bass60) * 824.0 / 1059.0, 1e-4, false },
        // borderKey = note + 12 x octave + 13.
        { "borderNote 0 gives key 30 to the bass", {}, { "borderNote", 0.0f }, false, { { 0, 30 } }, block, 1,
          [] (ZarnAudioProcessor& p, const juce::AudioBuffer<float>&) { return (double) p.bassVoice.count; }, 2.0, 0.0,
          false },
        { "borderOctave 0 gives key 24 to the bass", {}, { "borderOctave", 0.0f }, false, { { 0, 24 } }, block, 1,
          [] (ZarnAudioProcessor& p, const juce::AudioBuffer<float>&) { return (double) p.bassVoice.count; }, 2.0, 0.0,
          false },
        { "split takes the bass out of the main bus", {}, { "split", 1.0f }, false, { { 0, 60 } }, block, 2,
          [] (ZarnAudioProcessor&, const juce::AudioBuffer<float>& out) { return rms (out, 0); }, 0.0, 0.0, false },
    };
    return all;
}
} // namespace

TEST (Wiring, EveryParameterReachesItsEngineInput)
{
    for (const auto& c : cases())
    {
        SCOPED_TRACE (c.what);
        const double changed = run (c, true);
        if (c.change.id == nullptr)
        {
            EXPECT_NEAR (changed, c.expected, c.tolerance);
            continue;
        }
        const double unchanged = run (c, false);
        if (c.ratio)
        {
            ASSERT_NE (unchanged, 0.0);
            EXPECT_NEAR (changed / unchanged, c.expected, c.tolerance);
        }
        else
        {
            EXPECT_NEAR (changed, c.expected, c.tolerance * std::max (1.0, std::abs (c.expected)));
            // The change itself is what moves the measure there.
            EXPECT_GT (std::abs (unchanged - c.expected), 10.0 * c.tolerance + 1e-7) << "unchanged: " << unchanged;
        }
    }
}

TEST (Wiring, VolumeFadesInAndAZeroTargetLandsExactlyOnZero)
{
    ZarnAudioProcessor p;
    p.prepareToPlay (44100.0, block);
    runBlock (p, block, { { 0, 60 } });
    // Each engine sample covers 2 / 883 of the distance from 0 toward 0.6174.
    EXPECT_NEAR (p.paramSmoothers[ParamIndex::volume].value, 0.6174 * (1.0 - std::pow (1.0 - 2.0 / 883.0, 1024.0)), 2e-5);

    for (int b = 0; b < 20; ++b)
        runBlock (p, block);
    ASSERT_EQ (p.paramSmoothers[ParamIndex::volume].value, 0.6174f);

    // 0.6174 x (881/883)^k falls below the smallest normal float after about 38,300 engine samples; flushed to
    // zero there, it lands on 0 and settles. Without the flush it would stop on the smallest denormal.
    set (p, { "volume", 0.0f });
#if defined(__SSE__) || defined(_M_X64) || defined(_M_AMD64)
    const unsigned int callerCsr = _mm_getcsr();
#endif
    for (int b = 0; b < 36; ++b)
        runBlock (p, block);
    EXPECT_GT (p.paramSmoothers[ParamIndex::volume].value, 0.0f);
    juce::AudioBuffer<float> out;
    for (int b = 0; b < 4; ++b)
        out = runBlock (p, block);
    EXPECT_EQ (p.paramSmoothers[ParamIndex::volume].value, 0.0f);
    EXPECT_EQ (p.paramSmoothers[ParamIndex::volume].moving, 0);
    for (int ch = 0; ch < out.getNumChannels(); ++ch)
        EXPECT_EQ (out.getMagnitude (ch, 0, block), 0.0f);
#if defined(__SSE__) || defined(_M_X64) || defined(_M_AMD64)
    EXPECT_EQ (_mm_getcsr(), callerCsr);
#endif
}

TEST (Wiring, KickMadeCurrentDuringAHeldKickNoteWaitsForTheNextNoteStart)
{
    ZarnAudioProcessor p;
    p.prepareToPlay (44100.0, block);
    runBlock (p, block, { { 0, 24 } });
    p.loadKick ("*808*");
    ASSERT_EQ (p.kickSlots.currentSlot()->name, "*808*");
    for (int b = 0; b < 4; ++b)
    {
        const auto out = runBlock (p, block);
        EXPECT_EQ (out.getMagnitude (0, block), 0.0f) << "block " << b;
    }
    ASSERT_GT (p.kickVoice.count, 0u);

    const auto out = runBlock (p, block, { { 0, -24 }, { 10, 24 } });
    EXPECT_GT (out.getMagnitude (0, block), 0.01f);
}

TEST (Wiring, BlendGateSilencesTheKickOnlyWhileBassIsHeld)
{
    // Hold 88 engine samples and fade over 89 more: from host sample 89 on the kick is exactly 0.
    for (const bool bassHeld : { true, false })
    {
        SCOPED_TRACE (bassHeld ? "bass held" : "no bass");
        ZarnAudioProcessor p;
        set (p, { "kickHold", 1.0f });
        set (p, { "kickBassBlend", 1.0f });
        p.prepareToPlay (44100.0, block);
        p.loadKick ("*808*");
        for (int b = 0; b < 16; ++b)
            runBlock (p, block);
        std::vector<Event> events { { 0, 24 } };
        if (bassHeld)
            events.push_back ({ 0, 60 });
        runBlock (p, block, events);

        const int capacity = p.scopeRing.capacity;
        auto kickAt = [&] (int i) {
            return p.scopeRing.kickEntries[(std::size_t) (((p.scopeRing.writeIndex.load() - block + i) % capacity + capacity) % capacity)].left;
        };
        // The note start opens the gate before the player reads it, so the very first sample sounds.
        EXPECT_NE (kickAt (0), 0.0f);
        EXPECT_NE (kickAt (20), 0.0f);
        if (bassHeld)
        {
            EXPECT_NE (kickAt (60), 0.0f);
            for (int i = 89; i < block; ++i)
                ASSERT_EQ (kickAt (i), 0.0f) << i;
        }
        else
        {
            EXPECT_NE (kickAt (300), 0.0f);
        }
    }
}
