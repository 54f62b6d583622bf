/*
 * Drives ZarnAudioProcessor directly, one processBlock call per block, and checks routing, the key
 * split, event timing, silence, bypass and preparation against exact expectations. The helpers in
 * the anonymous namespace build the blocks. runBlock clears a buffer sized to the current output
 * channels and feeds it one MidiBuffer. render repeats runBlock with events only in the first
 * block, and renderInBlocks cuts a long run into host blocks, moving each event to its offset
 * within its block. Most comparisons are bitwise, so any change in arithmetic between two paths
 * shows up, and the bus layout is always set before prepareToPlay.
 */
#include <gtest/gtest.h>

#include "processor/ZarnAudioProcessor.h"

namespace
{
using Set = juce::AudioChannelSet;

// Takes the value in the parameter's own units and maps it through the parameter's range to 0..1,
// so 11 for borderNote means note 11, not a normalised value; the id must name a parameter in
// apvts.
void setParam (ZarnAudioProcessor& p, const char* id, float value)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

// The main bus is always stereo; a mono second bus gives three output channels and a disabled one
// gives two. ASSERT_TRUE here only leaves this helper, so callers check the channel count
// themselves.
void setSecondBus (ZarnAudioProcessor& p, bool enabled)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.outputBuses.add (Set::stereo());
    layout.outputBuses.add (enabled ? Set::mono() : Set::disabled());
    ASSERT_TRUE (p.setBusesLayout (layout));
}

// A MIDI message with its sample offset, taken relative to the block by runBlock and as absolute
// by renderInBlocks.
struct Event
{
    int position;
    juce::MidiMessage message;
};

/** Runs one block of n samples with the given events; returns the output buffer. */
juce::AudioBuffer<float> runBlock (ZarnAudioProcessor& p, int n, const std::vector<Event>& events = {})
{
    // Cleared so the test sees only what processBlock writes into the buffer.
    juce::AudioBuffer<float> buffer (p.getTotalNumOutputChannels(), n);
    buffer.clear();
    juce::MidiBuffer midi;
    for (const auto& e : events)
        midi.addEvent (e.message, e.position);
    p.processBlock (buffer, midi);
    // The processor must leave no MIDI in the buffer it was given.
    EXPECT_TRUE (midi.isEmpty());
    return buffer;
}

/** Runs the given events in the first block, then more blocks; returns everything rendered. */
juce::AudioBuffer<float> render (ZarnAudioProcessor& p, int blocks, int n, const std::vector<Event>& events)
{
    // Holds blocks × n samples, with block b landing at b × n; later blocks get no events, so
    // notes started in the first block go on sounding through them.
    juce::AudioBuffer<float> all (p.getTotalNumOutputChannels(), blocks * n);
    for (int b = 0; b < blocks; ++b)
    {
        auto block = runBlock (p, n, b == 0 ? events : std::vector<Event> {});
        for (int ch = 0; ch < all.getNumChannels(); ++ch)
            all.copyFrom (ch, b * n, block, ch, 0, n);
    }
    return all;
}

// Compares bit patterns, so -0.0 against 0.0 counts as a difference; the tests need exact
// equality, not closeness.
bool bitwiseEqual (const float* a, const float* b, int n)
{
    return std::memcmp (a, b, sizeof (float) * (size_t) n) == 0;
}

// Compared as floats, so -0.0 also passes as zero.
bool allZero (const float* a, int n)
{
    for (int i = 0; i < n; ++i)
        if (a[i] != 0.0f)
            return false;
    return true;
}

// Channel 1 at velocity 100; with the default border, key 24 reaches the kick voice and keys 48
// and 60 reach the bass voice.
juce::MidiMessage on (int key) { return juce::MidiMessage::noteOn (1, key, (juce::uint8) 100); }
juce::MidiMessage off (int key) { return juce::MidiMessage::noteOff (1, key); }

/** Renders `total` samples in blocks of `blockSize`, each event at its absolute sample position. */
juce::AudioBuffer<float> renderInBlocks (ZarnAudioProcessor& p, int total, int blockSize, const std::vector<Event>& events)
{
    juce::AudioBuffer<float> all (p.getTotalNumOutputChannels(), total);
    for (int start = 0; start < total; start += blockSize)
    {
        // The last block takes what remains: 10 samples in blocks of 4 run as 4, 4 and 2.
        const int n = juce::jmin (blockSize, total - start);
        std::vector<Event> inBlock;
        for (const auto& e : events)
            if (e.position >= start && e.position < start + n)
                inBlock.push_back ({ e.position - start, e.message });
        const auto block = runBlock (p, n, inBlock);
        for (int ch = 0; ch < all.getNumChannels(); ++ch)
            all.copyFrom (ch, start, block, ch, 0, n);
    }
    return all;
}

/** A float WAV of an 80 Hz tone at full level that stops dead on a peak after 40 ms. */
juce::File writeAbruptKick()
{
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("zarn-abrupt-kick", ".wav", false);
    constexpr int frames = 1764; // 40 ms at 44.1 kHz, an odd number of quarter periods of 80 Hz
    juce::AudioBuffer<float> tone (1, frames);
    for (int i = 0; i < frames; ++i)
        tone.setSample (0, i, (float) std::sin (2.0 * juce::MathConstants<double>::pi * 80.0 * (i + 1) / 44100.0 + 0.5 * juce::MathConstants<double>::pi));
    // The last frame is forced to 1.0 so the file ends at full level whatever the wave reaches
    // there.
    tone.setSample (0, frames - 1, 1.0f);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (file.createOutputStream().release(), 44100.0, 1, 32, {}, 0));
    writer->writeFromAudioSampleBuffer (tone, 0, frames);
    return file;
}
} // namespace

TEST (BlockProcessing, RoutingFollowsSplitAndTheSecondBus)
{
    struct Case
    {
        bool secondBus;
        bool split;
        bool bassOnSecondBus;
    };
    // The third field is true only when the first two are both true.
    const Case cases[] = {
        { true, true, true },
        { false, true, false },
        { true, false, false },
        { false, false, false },
    };

    // The bass alone, mixed into the main channels: the reference for every routing.
    juce::AudioBuffer<float> reference;
    {
        // Built with the second bus disabled, so the bass can only reach the main channels.
        ZarnAudioProcessor p;
        setSecondBus (p, false);
        p.prepareToPlay (44100.0, 256);
        reference = render (p, 8, 256, { { 0, on (48) } });
    }
    // With a silent reference, the comparisons below could pass for any routing.
    ASSERT_FALSE (allZero (reference.getReadPointer (0), reference.getNumSamples()));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("second bus ") + (c.secondBus ? "on" : "off") + ", split " + (c.split ? "on" : "off"));
        ZarnAudioProcessor p;
        setSecondBus (p, c.secondBus);
        setParam (p, "split", c.split ? 1.0f : 0.0f);
        p.prepareToPlay (44100.0, 256);
        // Confirms that the layout took effect before channel 2 is read.
        ASSERT_EQ (p.getTotalNumOutputChannels(), c.secondBus ? 3 : 2);

        const auto out = render (p, 8, 256, { { 0, on (48) } });
        const int n = out.getNumSamples();
        // In every routing, channels 0 and 1 carry bit-identical signals.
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
            {
                EXPECT_TRUE (allZero (out.getReadPointer (2), n));
            }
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
    // The cases fit one rule: a key goes to the kick when key ≤ borderNote + 12 × (borderOctave +
    // 1), and otherwise to the bass. With 11 and 1 that limit is 35, and with 4 and 2 it is 40.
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
    // Setting borderNote to 11, its default, changes nothing and resets nothing. Moving the border
    // resets both voices, while a transposition resets only its own voice.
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
        // Key 24 goes to the kick and key 60 to the bass, so both voices hold a note before the
        // change.
        runBlock (p, 64, { { 0, on (24) }, { 0, on (60) } });
        ASSERT_EQ (p.kickVoice.count, 2u);
        ASSERT_EQ (p.bassVoice.count, 2u);

        setParam (p, c.param, c.value);
        // The change is checked after the next block; a reset shows as count 0 and state 0.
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
    // A 64-sample block accepts offsets 0 to 63; offsets of 64 or more, and negative ones, are
    // dropped.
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
        {
            EXPECT_EQ (p.bassVoice.output.started, 0);
        }
        // A dropped event must not appear in the next block either, and a delivered one is not
        // delivered twice.
        runBlock (p, 64);
        EXPECT_EQ (p.bassVoice.count, c.delivered ? 2u : 0u);
    }
}

TEST (BlockProcessing, NothingSoundingGivesExactSilence)
{
    ZarnAudioProcessor p;
    p.prepareToPlay (48000.0, 128);
    // With a kick loaded but no note played, twenty blocks stay all zero on every channel.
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
    // The note did reach the bass voice, so the silence comes from the volume and not from a
    // dropped event.
    ASSERT_GT (muted.bassVoice.count, 0u);
    for (int ch = 0; ch < out.getNumChannels(); ++ch)
        EXPECT_TRUE (allZero (out.getReadPointer (ch), out.getNumSamples()));
}

TEST (BlockProcessing, KickSoundsOnlyOnceAKickIsLoaded)
{
    ZarnAudioProcessor p;
    p.prepareToPlay (44100.0, 512);
    // Key 24 lies in the kick range; with no kick loaded it renders nothing.
    auto silent = render (p, 4, 512, { { 0, on (24) } });
    EXPECT_TRUE (allZero (silent.getReadPointer (0), silent.getNumSamples()));

    p.loadKick ("*808*");
    // Releases the held key 24, so the next note-on starts a fresh kick.
    runBlock (p, 512, { { 0, off (24) } });
    auto loud = render (p, 8, 512, { { 0, on (24) } });
    // The kick must be heard on both main channels.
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
    // One entry is written per host sample: 100 + 37 = 137. Entry before + 136 is the last one
    // written, and it holds the bass note that is still sounding.
    EXPECT_EQ (p.scopeRing.writeIndex.load() - before, 137);
    EXPECT_NE (p.scopeRing.bassEntries[(size_t) (before + 136)].sample, 0.0f);
}

TEST (BlockProcessing, ABlockLongerThanPreparedIsRenderedInPiecesWithEventsInPlace)
{
    // The processor is prepared for only 64 samples, yet it must render a 200-sample block with
    // events at 10, 70, 150 and 199. The output must match, bit for bit, a processor prepared for
    // 256.
    const std::vector<Event> events { { 10, on (24) }, { 70, on (60) }, { 150, on (62) }, { 199, off (24) } };

    ZarnAudioProcessor whole;
    whole.prepareToPlay (44100.0, 256);
    whole.loadKick ("*fat*");
    const auto expected = runBlock (whole, 200, events);

    ZarnAudioProcessor pieces;
    pieces.prepareToPlay (44100.0, 64);
    pieces.loadKick ("*fat*");
    const auto actual = runBlock (pieces, 200, events);

    // Ensures the two outputs cannot match merely by both being silent.
    ASSERT_GT (expected.getMagnitude (0, 0, 200), 0.0f);
    for (int ch = 0; ch < expected.getNumChannels(); ++ch)
        EXPECT_TRUE (bitwiseEqual (expected.getReadPointer (ch), actual.getReadPointer (ch), 200)) << ch;
    // The bass voice must have taken the same events along both paths.
    EXPECT_EQ (pieces.bassVoice.count, whole.bassVoice.count);
}

TEST (BlockProcessing, ProcessingBeforePrepareClearsTheOutputs)
{
    ZarnAudioProcessor p;
    // Never prepared: a block holding 0.5 on every channel, plus a note-on, must come back all
    // zero.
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
    // Bypass must zero all three channels, even when they come in filled with 0.5.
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
    // The cases fit an interval of rate / 50 that never drops below 1: 44100 gives 882, and 40
    // gives 0.8, which is raised to 1.
    const Case cases[] = { { 44100.0, 882 }, { 48000.0, 960 }, { 96000.0, 1920 }, { 40.0, 1 } };

    ZarnAudioProcessor p;
    p.prepareToPlay (44100.0, 64);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        // Each case starts with a sounding note, so the reset done by prepareToPlay can be seen.
        runBlock (p, 64, { { 0, on (60) } });
        ASSERT_GT (p.bassVoice.count, 0u);
        p.prepareToPlay (c.rate, 64);
        EXPECT_EQ (p.controlInterval, c.controlInterval);
        EXPECT_EQ (p.controlCounter, 0);
        // The smoother coefficient is 2 / (interval + 1): at 44100 that is 2 / 883.
        EXPECT_EQ (p.paramSmoothers[0].coefficient, 2.0f / (float) (c.controlInterval + 1));
        EXPECT_EQ (p.paramSmoothers[0].primed, 0);
        EXPECT_EQ (p.bassVoice.count, 0u);
        EXPECT_EQ (p.bassVoice.state, 0);
        // Latency stays at 49 samples for every rate tested.
        EXPECT_EQ (p.getLatencySamples(), 49);
    }
}

TEST (BlockProcessing, OutputIsTheSameForEveryBlockSizeWhenSoundsStopAbruptly)
{
    const auto kickFile = writeAbruptKick();
    struct Case
    {
        const char* label;
        std::vector<Event> events; // absolute sample positions
    };
    // Each sound stops dead well inside a long silence, and a later note follows the silence.
    const Case cases[] = {
        { "kick file ending at full level", { { 300, on (24) }, { 9000, off (24) }, { 13001, on (24) }, { 20000, off (24) } } },
        { "bass with a 1 ms release", { { 200, on (48) }, { 4453, off (48) }, { 13001, on (50) }, { 15000, off (50) } } },
    };
    // 24576 samples is six blocks of the largest size, so every block size in the loop divides it
    // exactly.
    constexpr int total = 6 * 4096;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        std::vector<juce::AudioBuffer<float>> outputs;
        // Block size 4096 runs last and serves as the reference that the smaller sizes must match
        // bit for bit.
        for (int blockSize : { 1, 64, 512, 4096 })
        {
            ZarnAudioProcessor p;
            // These short releases, 1 ms in the bass case label, make each sound end soon after
            // its note-off.
            setParam (p, "bassRelease", 1.0f);
            setParam (p, "kickRelease", 1.0f);
            p.prepareToPlay (44100.0, blockSize);
            p.loadKick (kickFile.getFullPathName());
            // A failed load would leave the kick silent and make the kick case meaningless.
            ASSERT_NE (p.kickSlots.currentSlot(), nullptr);
            outputs.push_back (renderInBlocks (p, total, blockSize, c.events));
        }
        const auto& reference = outputs.back();
        // The first 12000 samples hold both opening sounds, so the reference is not silent.
        ASSERT_GT (reference.getMagnitude (0, 0, 12000), 0.1f);
        // The sound's end came out within the first silence, not at the start of the next note.
        EXPECT_EQ (reference.getMagnitude (0, 12000, 1000), 0.0f);
        for (std::size_t k = 0; k + 1 < outputs.size(); ++k)
            for (int ch = 0; ch < reference.getNumChannels(); ++ch)
            {
                const float* a = outputs[k].getReadPointer (ch);
                const float* b = reference.getReadPointer (ch);
                int firstDifference = -1;
                // Finds the first sample whose bits differ, so the failure message shows where a
                // block size parts from the reference.
                for (int i = 0; i < total && firstDifference < 0; ++i)
                    if (std::memcmp (a + i, b + i, sizeof (float)) != 0)
                        firstDifference = i;
                // k indexes the block sizes 1, 64 and 512 in loop order.
                EXPECT_EQ (firstDifference, -1) << "block size " << (k == 0 ? 1 : k == 1 ? 64 : 512) << ", channel " << ch
                                                << ": " << a[firstDifference] << " against " << b[firstDifference];
            }
    }
    // Removes the temporary WAV once every case has run.
    kickFile.deleteFile();
}
