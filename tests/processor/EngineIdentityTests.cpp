#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "processor/ZarnAudioProcessor.h"

// processBlock renders with a restructured engine; processBlockReference runs every part's per-sample function
// one engine sample after another. Both must give the same bits: both buses, every scope entry and the scope's
// silent count, at every rate and block size, through notes, glides, tails, silence and parameter moves.

namespace
{
/** Something that happens before the block that starts at host sample `at`, or a MIDI event inside it. */
struct Step
{
    int at;                   // host sample
    const char* param;        // a parameter to set before the block that contains `at`, or null for MIDI
    float value;              // the parameter's value in its own unit
    juce::MidiMessage message;
};

Step midiAt (int at, const juce::MidiMessage& m) { return { at, nullptr, 0.0f, m }; }
Step paramAt (int at, const char* id, float value) { return { at, id, value, {} }; }
juce::MidiMessage on (int key, int velocity = 100) { return juce::MidiMessage::noteOn (1, key, (juce::uint8) velocity); }
juce::MidiMessage off (int key) { return juce::MidiMessage::noteOff (1, key); }

struct Phrase
{
    const char* name;
    const char* kick;         // built-in kick to load, or null for none
    int lengthSeconds100;     // length in hundredths of a second
    std::vector<Step> steps;  // in time order
};

/** Everything a host and the scope see of one render. */
struct Render
{
    std::vector<std::vector<float>> channels;
    std::vector<KickScopeEntry> kickEntries;
    std::vector<BassScopeEntry> bassEntries;
    std::vector<int> silentCounts; // after each block
};

void setParam (ZarnAudioProcessor& p, const char* id, float value)
{
    auto* param = p.apvts.getParameter (id);
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

/** Renders the phrase in blocks whose sizes cycle through `blockSizes`, prepared for the largest of them or
    for `preparedBlock` when it is set. */
enum class Form
{
    reference,
    restructured,          // with the widest instruction set this CPU has
    restructuredBaseline,  // with the baseline instruction set
};

Render render (const Phrase& phrase, double rate, const std::vector<int>& blockSizes, int preparedBlock,
               bool secondBus, Form form)
{
    auto p = std::make_unique<ZarnAudioProcessor>();
    if (form == Form::restructuredBaseline)
        p->keepToBaselineInstructions();
    juce::AudioProcessor::BusesLayout layout;
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (secondBus ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::disabled());
    EXPECT_TRUE (p->setBusesLayout (layout));

    int largest = preparedBlock;
    for (int b : blockSizes)
        largest = juce::jmax (largest, preparedBlock > 0 ? 0 : b);
    p->prepareToPlay (rate, largest);
    if (phrase.kick != nullptr)
        p->loadKick (phrase.kick);

    const int total = (int) ((double) phrase.lengthSeconds100 * 0.01 * rate);
    const int channels = p->getTotalNumOutputChannels();
    Render r;
    r.channels.resize ((size_t) channels);
    size_t next = 0;
    int done = 0;
    for (size_t b = 0; done < total; ++b)
    {
        const int n = juce::jmin (blockSizes[b % blockSizes.size()], total - done);
        juce::MidiBuffer midi;
        while (next < phrase.steps.size() && phrase.steps[next].at < done + n)
        {
            const auto& s = phrase.steps[next++];
            if (s.param != nullptr)
                setParam (*p, s.param, s.value);
            else
                midi.addEvent (s.message, s.at - done);
        }
        juce::AudioBuffer<float> buffer (channels, n);
        for (int ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.25f, n); // the processor must clear it
        if (form == Form::reference)
            p->processBlockReference (buffer, midi);
        else
            p->processBlock (buffer, midi);
        EXPECT_TRUE (midi.isEmpty());
        for (int ch = 0; ch < channels; ++ch)
            r.channels[(size_t) ch].insert (r.channels[(size_t) ch].end(), buffer.getReadPointer (ch),
                                            buffer.getReadPointer (ch) + n);
        r.silentCounts.push_back (p->scopeRing.silentCount.load());
        done += n;
    }
    const int written = p->scopeRing.writeIndex.load();
    r.kickEntries.assign (p->scopeRing.kickEntries.begin(), p->scopeRing.kickEntries.begin() + written);
    r.bassEntries.assign (p->scopeRing.bassEntries.begin(), p->scopeRing.bassEntries.begin() + written);
    return r;
}

template <typename T>
bool sameBytes (const std::vector<T>& a, const std::vector<T>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp (a.data(), b.data(), a.size() * sizeof (T)) == 0);
}

/** The first index at which two float vectors differ bit for bit, or -1. */
long firstDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
        if (std::memcmp (&a[i], &b[i], sizeof (float)) != 0)
            return (long) i;
    return a.size() == b.size() ? -1 : (long) std::min (a.size(), b.size());
}

void expectIdentical (const Phrase& phrase, double rate, const std::vector<int>& blockSizes, int preparedBlock,
                      bool secondBus)
{
    SCOPED_TRACE (juce::String (phrase.name) + " at " + juce::String (rate) + " Hz, blocks of " + juce::String (blockSizes[0])
                  + (blockSizes.size() > 1 ? " and others" : "") + (secondBus ? ", second bus" : ""));
    const Render expected = render (phrase, rate, blockSizes, preparedBlock, secondBus, Form::reference);
    bool anySound = false;
    for (const auto& channel : expected.channels)
        for (float x : channel)
            anySound = anySound || x != 0.0f;
    EXPECT_TRUE (anySound);

    for (Form form : { Form::restructured, Form::restructuredBaseline })
    {
        SCOPED_TRACE (form == Form::restructured ? "widest instructions" : "baseline instructions");
        const Render actual = render (phrase, rate, blockSizes, preparedBlock, secondBus, form);
        ASSERT_EQ (expected.channels.size(), actual.channels.size());
        for (size_t ch = 0; ch < expected.channels.size(); ++ch)
        {
            const long at = firstDifference (expected.channels[ch], actual.channels[ch]);
            EXPECT_EQ (at, -1) << "channel " << ch << ": "
                               << (at >= 0 && (size_t) at < expected.channels[ch].size() ? expected.channels[ch][(size_t) at] : 0.0f)
                               << " expected, "
                               << (at >= 0 && (size_t) at < actual.channels[ch].size() ? actual.channels[ch][(size_t) at] : 0.0f)
                               << " rendered";
        }
        EXPECT_TRUE (sameBytes (expected.kickEntries, actual.kickEntries));
        EXPECT_TRUE (sameBytes (expected.bassEntries, actual.bassEntries));
        EXPECT_EQ (expected.silentCounts, actual.silentCounts);
    }
}

const std::vector<Phrase>& phrases()
{
    static const std::vector<Phrase> all {
        { "kick and bass with legato, release tail and silence", "*808*", 300,
          { midiAt (0, on (28, 120)), midiAt (10, on (45)), midiAt (9000, on (52, 80)), midiAt (15000, off (52)),
            midiAt (20000, off (28)), midiAt (22050, on (28, 127)), midiAt (30000, off (45)),
            midiAt (31000, off (28)), midiAt (60000, on (33, 90)), midiAt (60001, on (40)), midiAt (70000, off (40)),
            midiAt (71000, off (33)) } },
        { "high notes, LFO, detune and moving parameters", "*fat*", 200,
          { paramAt (0, "lfoAmp", 50.0f), paramAt (0, "detune", -37.0f), midiAt (0, on (100)), midiAt (5, on (20)),
            paramAt (4000, "magnetics", 1.0f), paramAt (9000, "brightness", 0.9f), midiAt (12000, on (110)),
            paramAt (15000, "lfoFreq", 15.0f), paramAt (20000, "tune", 60.0f), midiAt (26000, off (110)),
            paramAt (30000, "volume", 0.0f), paramAt (40000, "volume", 1.5f), midiAt (45000, off (100)),
            midiAt (46000, juce::MidiMessage::allNotesOff (1)) } },
        { "low bass, no kick loaded, MIDI Start and split", nullptr, 150,
          { paramAt (0, "split", 1.0f), midiAt (0, on (36, 1)), midiAt (3000, on (37)), midiAt (6000, off (37)),
            paramAt (8000, "bassSlide", 2.0f), midiAt (9000, on (70)), midiAt (12000, juce::MidiMessage::midiStart()),
            paramAt (20000, "split", 0.0f), midiAt (25000, on (48)), paramAt (30000, "bassRelease", 1500.0f),
            midiAt (31000, off (48)) } },
    };
    return all;
}
} // namespace

TEST (EngineIdentity, ProcessBlockMatchesTheReferenceAtEveryRateAndBlockSize)
{
    struct Case
    {
        double rate;
        std::vector<int> blockSizes;
        int preparedBlock; // 0: the largest block size
        bool secondBus;
    };
    const Case cases[] = {
        { 44100.0, { 512 }, 0, true },
        { 44100.0, { 64 }, 0, false },
        { 48000.0, { 128 }, 0, true },
        { 96000.0, { 256 }, 0, true },
        { 44100.0, { 100, 37, 1, 512, 2 }, 512, true }, // hosts may send smaller blocks than prepared
        { 48000.0, { 300 }, 64, false },                 // and a block longer than prepared comes in pieces
        { 22050.0, { 512 }, 0, true },
        { 192000.0, { 1024 }, 0, false },
    };
    for (const auto& c : cases)
        for (const auto& phrase : phrases())
            expectIdentical (phrase, c.rate, c.blockSizes, c.preparedBlock, c.secondBus);
}
