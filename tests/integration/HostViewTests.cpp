/*
 * Loads the built VST3 through loadZarn and checks what a host reads from it: its description, its
 * output buses and the layouts the wrapper accepts, its parameters in host order with labels,
 * default texts and automation flags, and the shape of a fresh saved state. Each test loads its
 * own instance, so nothing carries over from one test to the next.
 */
#include <gtest/gtest.h>

#include "LoadZarn.h"

TEST (HostView, IdentityAsTheHostSeesIt)
{
    auto plugin = loadZarn();
    // ASSERT ends the test when loading fails, so the lines after it never dereference a null
    // instance.
    ASSERT_NE (plugin, nullptr);
    const auto desc = plugin->getPluginDescription();
    EXPECT_EQ (desc.name, "ZARN");
    EXPECT_EQ (desc.manufacturerName, "Veltrix");
    EXPECT_EQ (desc.version, "1.0.0");
    EXPECT_EQ (desc.pluginFormatName, "VST3");
    EXPECT_TRUE (desc.isInstrument);
    EXPECT_TRUE (desc.category.contains ("Instrument"));
    EXPECT_TRUE (desc.category.contains ("Synth"));
    EXPECT_TRUE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
}

TEST (HostView, BusesAreStereoOutputAndMonoSplitBassBothEnabled)
{
    auto plugin = loadZarn();
    ASSERT_NE (plugin, nullptr);
    // There are no input buses; output bus 0 is the main bus and output bus 1 is the second one.
    EXPECT_EQ (plugin->getBusCount (true), 0);
    ASSERT_EQ (plugin->getBusCount (false), 2);
    auto* main = plugin->getBus (false, 0);
    auto* second = plugin->getBus (false, 1);
    EXPECT_EQ (main->getName(), "Output");
    EXPECT_EQ (main->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (main->isEnabled());
    EXPECT_EQ (second->getName(), "splitBass");
    EXPECT_EQ (second->getCurrentLayout(), juce::AudioChannelSet::mono());
    EXPECT_TRUE (second->isEnabled());
}

TEST (HostView, BusLayoutsThroughTheWrapper)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set main;
        Set second;
        bool accepted;
    };
    // Only a stereo main bus with a mono or disabled second bus is accepted. A mono main bus, or a
    // stereo second bus, is refused.
    const Case cases[] = {
        { Set::stereo(), Set::mono(), true },
        { Set::stereo(), Set::disabled(), true },
        { Set::stereo(), Set::stereo(), false },
        { Set::mono(), Set::mono(), false },
        { Set::mono(), Set::disabled(), false },
    };
    // A VST3 host may always switch a bus off; the wrapper then feeds the processor its last
    // supported layout, so only channel arrangements reach the processor's layout test.
    auto plugin = loadZarn();
    ASSERT_NE (plugin, nullptr);
    // All cases run on one instance in order. The first case is accepted and sets stereo, so each
    // refused case can check that stereo is still in place.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.main.getDescription() + " / " + c.second.getDescription());
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add (c.main);
        layout.outputBuses.add (c.second);
        EXPECT_EQ (plugin->setBusesLayout (layout), c.accepted);
        // A refused layout leaves the previous one in place.
        if (! c.accepted)
        {
            EXPECT_EQ (plugin->getBus (false, 0)->getCurrentLayout(), Set::stereo());
        }
    }
}

TEST (HostView, ParametersInOrderWithNamesLabelsAndDefaults)
{
    struct Row
    {
        const char* name;
        const char* label;
        const char* defaultText;
        bool automatable;
    };
    // One row per plug-in parameter, in host index order. Each default text is what that
    // parameter's getText prints for its own default value, so a changed range, step or format
    // shows here. The last five rows are not automatable.
    const Row rows[] = {
        { "volume", "", "0.6174", true }, { "tune", "ct", "0.00", true }, { "kickDecay", "ms", "1", true },
        { "kickSustain", "", "1.0000", true }, { "kickRelease", "ms", "100", true }, { "kickSlide", "ms", "300", true },
        { "kickHold", "ms", "200", true }, { "kickBassBlend", "ms", "200", true }, { "magnetics", "", "0.5000", true },
        { "bassGain", "", "0.7500", true }, { "brightness", "", "0.2000", true }, { "color", "", "0.5000", true },
        { "revealHipass", "Hz", "61.74", true }, { "revealRate", "", "1.0000", true }, { "lfoFreq", "Hz", "5.00", true },
        { "lfoAmp", "ct", "0.00", true }, { "detune", "ct", "5.00", true }, { "bassAttack", "ms", "10", true },
        { "bassDecay", "ms", "1", true }, { "bassSustain", "", "1.0000", true }, { "bassRelease", "ms", "10", true },
        { "bassSlide", "ms", "300", true }, { "kickTranspose", "", "-2", false }, { "bassTranspose", "", "2", false },
        { "borderNote", "", "11", false }, { "borderOctave", "", "1", false }, { "split", "", "0", false },
    };
    auto plugin = loadZarn();
    ASSERT_NE (plugin, nullptr);
    const auto& params = plugin->getParameters();
    // 27 rows plus the bypass make 28, so params[27] is the bypass.
    ASSERT_GE (params.size(), 28);
    for (int i = 0; i < 27; ++i)
    {
        SCOPED_TRACE (rows[i].name);
        auto* p = params[i];
        EXPECT_EQ (p->getName (1024), rows[i].name);
        EXPECT_EQ (p->getLabel(), rows[i].label);
        EXPECT_EQ (p->getText (p->getDefaultValue(), 1024), rows[i].defaultText);
        EXPECT_EQ (p->isAutomatable(), rows[i].automatable);
    }
    EXPECT_EQ (params[27]->getName (1024), "Bypass");
    // The framework's MIDI controller parameters follow.
    EXPECT_EQ (params.size(), 28 + 2080);
    EXPECT_TRUE (params[28]->getName (1024).startsWith ("MIDI CC "));
}

TEST (HostView, FreshStateNames808BeforeVersion)
{
    auto plugin = loadZarn();
    ASSERT_NE (plugin, nullptr);
    juce::MemoryBlock hostState;
    plugin->getStateInformation (hostState);
    // componentStateFromHostState unwraps the host's state back into the component block that the
    // wrapper wrote.
    const auto state = zarnhost::componentStateFromHostState (hostState);
    ASSERT_GT (state.getSize(), 9u);
    // The block starts with a 4-byte little-endian magic and a 4-byte little-endian length. The
    // size check above ensures both words, and at least one byte after them, exist before they are
    // read.
    const auto* bytes = static_cast<const uint8_t*> (state.getData());
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    const auto length = juce::ByteOrder::littleEndianInt (bytes + 4);
    // The byte at index 8 + length must lie inside the block before it is read and compared with
    // zero.
    ASSERT_LE (length + 9, state.getSize());
    EXPECT_EQ (bytes[8 + length], 0);
    const juce::String text (juce::CharPointer_UTF8 ((const char*) bytes + 8), (size_t) length);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <ZARNSettings"));
    EXPECT_FALSE (text.containsChar ('\n'));
    // indexOf returns -1 when the text is absent, so the check that kick is at least 0 is what
    // makes the order check meaningful.
    const int kick = text.indexOf ("kickFileName=\"*808*\"");
    const int version = text.indexOf ("version=\"1.0.0\"");
    EXPECT_GE (kick, 0);
    EXPECT_GT (version, kick);
    EXPECT_TRUE (text.contains ("<ZARNSettings"));
}
