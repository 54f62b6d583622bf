#include <gtest/gtest.h>

#include "processor/ZarnAudioProcessor.h"

namespace
{
using Set = juce::AudioChannelSet;

void setParam (ZarnAudioProcessor& p, const char* id, float value)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

void setSecondBus (ZarnAudioProcessor& p, bool enabled)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.outputBuses.add (Set::stereo());
    layout.outputBuses.add (enabled ? Set::mono() : Set::disabled());
    ASSERT_TRUE (p.setBusesLayout (layout));
}

struct Event
{
    int position;
    juce::MidiMessage message;
};

/** Runs one block of n samples with the given events; returns the output buffer. */
juce::AudioBuffer<float> runBlock (ZarnAudioProcessor& p, int n, const std::vector<Event>& events = {})
{
    juce::AudioBuffer<float> buffer (p.getTotalNumOutputChannels(), n);
    buffer.clear();
    juce::MidiBuffer midi;
    for (const auto& e : events)
        midi.addEvent (e.message, e.position);
    p.processBlock (buffer, midi);
    EXPECT_TRUE (midi.isEmpty());
    return buffer;
}

/** Runs the given events in the first block, then more blocks; returns everything rendered. */
juce::AudioBuffer<float> render (ZarnAudioProcessor& p, int blocks, int n, const std::vector<Event>& events)
{
    juce::AudioBuffer<float> all (p.getTotalNumOutputChannels(), blocks * n);
    for (int b = 0; b < blocks; ++b)
    {
        auto block = runBlock (p, n, b == 0 ? events : std::vector<Event> {});
        for (int ch = 0; ch < all.getNumChannels(); ++ch)
            all.copyFrom (ch, b * n, block, ch, 0, n);
    }
    return all;
}

bool bitwiseEqual (const float* a, const float* b, int n)
{
    return std::memcmp (a, b, sizeof (float) * (size_t) n) == 0;
}

bool allZero (const float* a, int n)
{
    for (int i = 0; i < n; ++i)
        if (a[i] != 0.0f)
            return false;
    return true;
}

juce::MidiMessage on (int key) { return juce::MidiMessage::noteOn (1, key, (juce::uint8) 100); }
juce::MidiMessage off (int key) { return juce::MidiMessage::noteOff (1, key); }
} // namespace

TEST (BlockProcessing, RoutingFollowsSplitAndTheSecondBus)
{
    struct Case
    {
        bool secondBus;
        bool split;
        bool bassOnSecondBus;
    };
    const Case cases[] = {
        { true, true, true },
        { false, true, false },
        { true, false, false },
        { false, false, false },
    };

    // The bass alone, mixed into the main channels: the reference for every routing.
    juce::AudioBuffer<float> reference;
    {
        ZarnAudioProcessor p;
        setSecondBus (p, false);
        p.prepareToPlay (44100.0, 256);
        reference = render (p, 8, 256, { { 0, on (48) } });
    }
    ASSERT_FALSE (allZero (reference.getReadPointer (0), reference.getNumSamples()));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("second bus ") + (c.secondBus ? "on" : "off") + ", split " + (c.split ? "on" : "off"));
        ZarnAudioProcessor p;
        setSecondBus (p, c.secondBus);
        setParam (p, "split", c.split ? 1.0f : 0.0f);
        p.prepareToPlay (44100.0, 256);
        ASSERT_EQ (p.getTotalNumOutputChannels(), c.secondBus ? 3 : 2);

        const auto out = render (p, 8, 256, { { 0, on (48) } });
        const int n = out.getNumSamples();
        EXPECT_TRUE (bitwiseEqual (out.getReadPointer (0), out.getReadPointer (1), n));
        if (c.bassOnSecondBus)
        {
            EXPECT_TRUE (allZero (out.getReadPointer (0), n));
            EXPECT_TRUE (bitwiseEqual (out.getReadPointer (2), reference.getReadPointer (0), n));
        }
        else
        {
            EXPECT_TRUE (bitwiseEqual (out.getReadPointer (0), reference.getReadPointer (0), n));
            if (c.secondBus)
                EXPECT_TRUE (allZero (out.getReadPointer (2), n));
        }
    }
}

TEST (BlockProcessing, BorderNoteSplitsTheKeysBetweenTheVoices)
{
    struct Case
    {
        int borderNote, borderOctave, key;
        bool kick;
    };
    const Case cases[] = {
        { 11, 1, 35, true }, { 11, 1, 36, false }, // defaults: border key 36
        { 0, 0, 12, true },  { 0, 0, 13, false },
        { 11, 5, 83, true }, { 11, 5, 84, false },
        { 4, 2, 40, true },  { 4, 2, 41, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.borderNote) + "/" + juce::String (c.borderOctave) + " key " + juce::String (c.key));
        ZarnAudioProcessor p;
        setParam (p, "borderNote", (float) c.borderNote);
        setParam (p, "borderOctave", (float) c.borderOctave);
        p.prepareToPlay (44100.0, 64);
        runBlock (p, 64, { { 0, on (c.key) } });
        // Every event reaches a voice twice, so a held note takes two stack entries.
        EXPECT_EQ (p.kickVoice.count, c.kick ? 2u : 0u);
        EXPECT_EQ (p.bassVoice.count, c.kick ? 0u : 2u);
    }
}

TEST (BlockProcessing, RangeAndTranspositionChangesResetOnlyTheVoicesTheyConcern)
{
    struct Case
    {
        const char* param;
        float value;
        bool kickReset, bassReset;
    };
    const Case cases[] = {
        { "borderNote", 11.0f, false, false }, // unchanged
        { "borderNote", 10.0f, true, true },
        { "borderOctave", 2.0f, true, true },
        { "kickTranspose", -1.0f, true, false },
        { "bassTranspose", 3.0f, false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.param) + " " + juce::String (c.value));
        ZarnAudioProcessor p;
        p.prepareToPlay (44100.0, 64);
        runBlock (p, 64, { { 0, on (24) }, { 0, on (60) } });
        ASSERT_EQ (p.kickVoice.count, 2u);
        ASSERT_EQ (p.bassVoice.count, 2u);

        setParam (p, c.param, c.value);
        runBlock (p, 64);
        EXPECT_EQ (p.kickVoice.count, c.kickReset ? 0u : 2u);
        EXPECT_EQ (p.kickVoice.state == 0, c.kickReset);
        EXPECT_EQ (p.bassVoice.count, c.bassReset ? 0u : 2u);
        EXPECT_EQ (p.bassVoice.state == 0, c.bassReset);
    }
}

TEST (BlockProcessing, EventsOutsideTheBlockAreDroppedAndTheLastSampleIsDelivered)
{
    struct Case
    {
        int position;
        bool delivered;
    };
    const Case cases[] = { { 63, true }, { 0, true }, { 64, false }, { 1000, false }, { -1, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.position);
        ZarnAudioProcessor p;
        p.prepareToPlay (44100.0, 64);
        runBlock (p, 64, { { c.position, on (60) } });
        EXPECT_EQ (p.bassVoice.count, c.delivered ? 2u : 0u);
        // A note that started at the last host sample has ticked twice: the start and one more.
        if (c.position == 63)
            EXPECT_EQ (p.bassVoice.output.started, 0);
        runBlock (p, 64);
        EXPECT_EQ (p.bassVoice.count, c.delivered ? 2u : 0u);
    }
}

TEST (BlockProcessing, NothingSoundingGivesExactSilence)
{
    ZarnAudioProcessor p;
    p.prepareToPlay (48000.0, 128);
    p.loadKick ("*808*");
    for (int b = 0; b < 20; ++b)
    {
        auto out = runBlock (p, 128);
        for (int ch = 0; ch < out.getNumChannels(); ++ch)
            ASSERT_TRUE (allZero (out.getReadPointer (ch), 128)) << "block " << b;
    }

    // Volume 0 from the start: the engine runs, every sample it writes is 0.
    ZarnAudioProcessor muted;
    setParam (muted, "volume", 0.0f);
    muted.prepareToPlay (48000.0, 128);
    const auto out = render (muted, 10, 128, { { 0, on (60) } });
    ASSERT_GT (muted.bassVoice.count, 0u);
    for (int ch = 0; ch < out.getNumChannels(); ++ch)
        EXPECT_TRUE (allZero (out.getReadPointer (ch), out.getNumSamples()));
}

TEST (BlockProcessing, KickSoundsOnlyOnceAKickIsLoaded)
{
    ZarnAudioProcessor p;
    p.prepareToPlay (44100.0, 512);
    auto silent = render (p, 4, 512, { { 0, on (24) } });
    EXPECT_TRUE (allZero (silent.getReadPointer (0), silent.getNumSamples()));

    p.loadKick ("*808*");
    runBlock (p, 512, { { 0, off (24) } });
    auto loud = render (p, 8, 512, { { 0, on (24) } });
    EXPECT_GT (loud.getMagnitude (0, 0, loud.getNumSamples()), 0.05f);
    EXPECT_GT (loud.getMagnitude (1, 0, loud.getNumSamples()), 0.05f);
}

TEST (BlockProcessing, ScopeReceivesOneEntryPerHostSample)
{
    ZarnAudioProcessor p;
    p.prepareToPlay (44100.0, 100);
    const int before = p.scopeRing.writeIndex.load();
    runBlock (p, 100, { { 0, on (60) } });
    runBlock (p, 37);
    EXPECT_EQ (p.scopeRing.writeIndex.load() - before, 137);
    EXPECT_NE (p.scopeRing.bassEntries[(size_t) (before + 136)].sample, 0.0f);
}

TEST (BlockProcessing, ABlockLongerThanPreparedIsRenderedInPiecesWithEventsInPlace)
{
    const std::vector<Event> events { { 10, on (24) }, { 70, on (60) }, { 150, on (62) }, { 199, off (24) } };

    ZarnAudioProcessor whole;
    whole.prepareToPlay (44100.0, 256);
    whole.loadKick ("*fat*");
    const auto expected = runBlock (whole, 200, events);

    ZarnAudioProcessor pieces;
    pieces.prepareToPlay (44100.0, 64);
    pieces.loadKick ("*fat*");
    const auto actual = runBlock (pieces, 200, events);

    ASSERT_GT (expected.getMagnitude (0, 0, 200), 0.0f);
    for (int ch = 0; ch < expected.getNumChannels(); ++ch)
        EXPECT_TRUE (bitwiseEqual (expected.getReadPointer (ch), actual.getReadPointer (ch), 200)) << ch;
    EXPECT_EQ (pieces.bassVoice.count, whole.bassVoice.count);
}

TEST (BlockProcessing, ProcessingBeforePrepareClearsTheOutputs)
{
    ZarnAudioProcessor p;
    juce::AudioBuffer<float> buffer (3, 300);
    for (int ch = 0; ch < 3; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.5f, 300);
    juce::MidiBuffer midi;
    midi.addEvent (on (60), 5);
    p.processBlock (buffer, midi);
    for (int ch = 0; ch < 3; ++ch)
        EXPECT_TRUE (allZero (buffer.getReadPointer (ch), 300));
}

TEST (BlockProcessing, BypassClearsTheOutputs)
{
    ZarnAudioProcessor p;
    p.prepareToPlay (44100.0, 64);
    juce::AudioBuffer<float> buffer (3, 64);
    for (int ch = 0; ch < 3; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.5f, 64);
    juce::MidiBuffer midi;
    p.processBlockBypassed (buffer, midi);
    for (int ch = 0; ch < 3; ++ch)
        EXPECT_TRUE (allZero (buffer.getReadPointer (ch), 64));
}

TEST (BlockProcessing, PrepareAtANewRateRederivesTheControlRateAndResetsTheVoices)
{
    struct Case
    {
        double rate;
        int controlInterval;
    };
    const Case cases[] = { { 44100.0, 882 }, { 48000.0, 960 }, { 96000.0, 1920 }, { 40.0, 1 } };

    ZarnAudioProcessor p;
    p.prepareToPlay (44100.0, 64);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        runBlock (p, 64, { { 0, on (60) } });
        ASSERT_GT (p.bassVoice.count, 0u);
        p.prepareToPlay (c.rate, 64);
        EXPECT_EQ (p.controlInterval, c.controlInterval);
        EXPECT_EQ (p.controlCounter, 0);
        EXPECT_EQ (p.paramSmoothers[0].coefficient, 2.0f / (float) (c.controlInterval + 1));
        EXPECT_EQ (p.paramSmoothers[0].primed, 0);
        EXPECT_EQ (p.bassVoice.count, 0u);
        EXPECT_EQ (p.bassVoice.state, 0);
        EXPECT_EQ (p.getLatencySamples(), 49);
    }
}
