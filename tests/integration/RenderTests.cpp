/*
 * Integration tests that drive the built plug-in through the VST3 host helpers: they save and
 * restore state across two instances, render MIDI notes and measure the output buffers, switch the
 * second output bus, and read the reported latency. The anonymous-namespace helpers find
 * parameters by display name, build note sequences from (key, on, off) tuples, restore a kick by
 * name through restoreText, and estimate a pitch from zero crossings. Each test loads its own
 * instance, so no state carries from one test to the next.
 */
#include <gtest/gtest.h>

#include "LoadZarn.h"

namespace
{

// Linear search over the instance's parameters by display name (up to 1024 characters), returning
// nullptr when no parameter matches.
juce::AudioProcessorParameter* paramNamed (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (1024) == name)
            return p;
    return nullptr;
}

// Each tuple adds a velocity-110 note-on and a matching note-off on MIDI channel 1, with both
// times in the sequence's own time units; updateMatchedPairs links each note-on to its note-off.
juce::MidiMessageSequence notes (std::initializer_list<std::tuple<int, double, double>> keyOnOff)
{
    juce::MidiMessageSequence seq;
    for (const auto& [key, onTime, offTime] : keyOnOff)
    {
        seq.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 110).withTimeStamp (onTime));
        seq.addEvent (juce::MidiMessage::noteOff (1, key).withTimeStamp (offTime));
    }
    seq.updateMatchedPairs();
    return seq;
}

/** Restores a state that names the given kick, the way a host restores a project. */
void restoreKick (juce::AudioPluginInstance& plugin, const juce::String& kick)
{
    restoreText (plugin, kickState (kick));
}

/** Mean frequency of upward zero crossings over [start, start + length). */
double crossingRate (const float* x, int start, int length, double rate)
{
    // first and last hold the sample indices of the first and last upward crossings seen; count is
    // how many were found.
    int first = -1, last = -1, count = 0;
    for (int i = start + 1; i < start + length; ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            if (first < 0)
                first = i;
            last = i;
            ++count;
        }
    // The frequency is the number of whole cycles between the first and last crossings divided by
    // the time they span. For example, crossings at 100, 200 and 300 at 44100 Hz give 2 * 44100 /
    // 200 = 441 Hz. With fewer than two crossings no cycle is complete, so the result is 0.
    return count > 1 ? (count - 1) * rate / (last - first) : 0.0;
}
} // namespace

TEST (HostRender, StateSurvivesSaveAndRestoreThroughTheWrapper)
{
    auto a = loadZarn();
    ASSERT_NE (a, nullptr);
    struct Change
    {
        const char* name;
        float normalised;
    };
    // Six parameters are set to normalised values spread over the whole 0 to 1 range, ends
    // included, so that a restore which drops or clamps a value shows up as a mismatch.
    const Change changes[] = { { "volume", 0.25f }, { "kickRelease", 0.5f }, { "detune", 0.9f },
                               { "bassTranspose", 0.0f }, { "split", 1.0f }, { "borderOctave", 0.6f } };
    for (const auto& c : changes)
        paramNamed (*a, c.name)->setValueNotifyingHost (c.normalised);
    // The parameters are set again after the restore, so the saved state holds these values
    // whatever the restore did to them.
    restoreKick (*a, "*raw*");
    for (const auto& c : changes)
        paramNamed (*a, c.name)->setValueNotifyingHost (c.normalised);

    juce::MemoryBlock saved;
    a->getStateInformation (saved);
    // The component block must begin with the same magic number that restoreText writes, and the
    // wrapper's trailer follows the plug-in's own data.
    const auto component = zarnhost::componentStateFromHostState (saved);
    // Our block, then the wrapper's trailer with the bypass state.
    ASSERT_GT (component.getSize(), 9u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (component.getData()), 0x21324356u);
    const std::string bytes (static_cast<const char*> (component.getData()), component.getSize());
    EXPECT_NE (bytes.find ("JUCEPrivateData"), std::string::npos);

    auto b = loadZarn();
    ASSERT_NE (b, nullptr);
    b->setStateInformation (saved.getData(), (int) saved.getSize());
    // Compares the first 27 parameters by their displayed text and names the parameter when they
    // differ.
    for (int i = 0; i < 27; ++i)
        EXPECT_EQ (b->getParameters()[i]->getCurrentValueAsText(), a->getParameters()[i]->getCurrentValueAsText())
            << a->getParameters()[i]->getName (100);

    juce::MemoryBlock again;
    b->getStateInformation (again);
    const auto text = zarnhost::componentStateFromHostState (again);
    // Reads the XML back using the layout restoreText writes: a 4-byte magic number, then the text
    // length at offset 4, then the text from offset 8.
    const juce::String xml (juce::CharPointer_UTF8 (static_cast<const char*> (text.getData()) + 8),
                            (size_t) juce::ByteOrder::littleEndianInt (static_cast<const char*> (text.getData()) + 4));
    EXPECT_TRUE (xml.contains ("kickFileName=\"*raw*\""));
}

TEST (HostRender, KickNoteWithThe808IsAudibleAndFollowsThePlayedPitch)
{
    auto plugin = loadZarn();
    ASSERT_NE (plugin, nullptr);
    restoreKick (*plugin, "*808*");
    // Index 0 is set to 0.5, which the comment on this line reads as a volume of 1.
    plugin->getParameters()[0]->setValueNotifyingHost (0.5f); // volume 1

    const double rate = 44100.0;
    // Keys 12 and 24 are one octave apart. Both notes last 0.4 s, and each is rendered at 44100 Hz
    // in blocks of 512.
    auto low = zarnhost::render (*plugin, notes ({ { 12, 0.0, 0.4 } }), rate, 512, 0.1);
    auto high = zarnhost::render (*plugin, notes ({ { 24, 0.0, 0.4 } }), rate, 512, 0.1);
    ASSERT_EQ (low.main.getNumChannels(), 2);
    EXPECT_GT (low.main.getMagnitude (0, 0, low.main.getNumSamples()), 0.1f);
    EXPECT_GT (high.main.getMagnitude (0, 0, high.main.getNumSamples()), 0.1f);

    // An octave up plays the kick twice as fast: what the low note plays from 2t on, the high note
    // plays from t on, with its cycles coming twice as often (the kick's pitch glides meanwhile).
    const int start = (int) (0.02 * rate), length = (int) (0.1 * rate);
    // start is 882 samples and length is 4410. The low note is measured over samples [1764,
    // 10584), and the high note over [882, 5292), which is half the offset and half the span.
    const double fLow = crossingRate (low.main.getReadPointer (0), 2 * start, 2 * length, rate);
    const double fHigh = crossingRate (high.main.getReadPointer (0), start, length, rate);
    ASSERT_GT (fLow, 0.0) << fHigh;
    // An octave ratio of 2 is accepted within ±0.2, which leaves room for the glide and for error
    // in the crossing count.
    EXPECT_NEAR (fHigh / fLow, 2.0, 0.2);
}

TEST (HostRender, SplitRoutesTheBassToTheSecondBusOnlyWhenItIsEnabled)
{
    for (bool secondBus : { true, false })
    {
        // Each pass loads a new instance, so the bus layout from the first pass cannot leak into
        // the second.
        SCOPED_TRACE (secondBus ? "second bus enabled" : "second bus disabled");
        auto plugin = loadZarn();
        ASSERT_NE (plugin, nullptr);
        ASSERT_TRUE (zarnhost::setSecondBusEnabled (*plugin, secondBus));
        paramNamed (*plugin, "split")->setValueNotifyingHost (1.0f);

        auto out = zarnhost::render (*plugin, notes ({ { 48, 0.0, 0.3 } }), 48000.0, 256, 0.1);
        const int n = out.main.getNumSamples();
        if (secondBus)
        {
            ASSERT_EQ (out.second.getNumChannels(), 1);
            // With the bus enabled and split at 1, key 48 must reach only the mono second bus, so
            // every channel of the main output stays exactly silent.
            EXPECT_EQ (out.main.getMagnitude (0, n), 0.0f);
            EXPECT_GT (out.second.getMagnitude (0, 0, n), 0.05f);
        }
        else
        {
            EXPECT_EQ (out.second.getNumChannels(), 0);
            EXPECT_GT (out.main.getMagnitude (0, 0, n), 0.05f);
            // With no second bus, the bass falls back to the main output, and its two channels
            // must be identical sample for sample.
            EXPECT_EQ (std::memcmp (out.main.getReadPointer (0), out.main.getReadPointer (1), sizeof (float) * (size_t) n), 0);
        }
    }
}

TEST (HostRender, LatencyReachesTheHostAfterActivation)
{
    auto plugin = loadZarn();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 256);
    // Runs the message thread for up to 200 ms, so that any update posted to it after
    // prepareToPlay is delivered before the latency is read.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    EXPECT_EQ (plugin->getLatencySamples(), 49);
    plugin->releaseResources();
}
