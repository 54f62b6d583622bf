#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "LoadZarn.h"

namespace
{
std::string repeated (const std::string& piece, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += piece;
    return out;
}

std::string stateWith (const std::string& children)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <ZARNSettings kickFileName=\"*808*\" version=\"1.0.0\">"
           + children + "</ZARNSettings>";
}

/** The largest magnitude of a kick and a bass note rendered through the plug-in; -1 if a sample is not finite. */
float renderedPeak (juce::AudioPluginInstance& plugin)
{
    juce::MidiMessageSequence seq;
    seq.addEvent (juce::MidiMessage::noteOn (1, 24, (juce::uint8) 110).withTimeStamp (0.0));
    seq.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 110).withTimeStamp (0.0));
    seq.addEvent (juce::MidiMessage::noteOff (1, 24).withTimeStamp (0.3));
    seq.addEvent (juce::MidiMessage::noteOff (1, 60).withTimeStamp (0.3));
    const auto out = zarnhost::render (plugin, seq, 44100.0, 512, 0.1);
    float peak = 0.0f;
    for (int ch = 0; ch < out.main.getNumChannels(); ++ch)
        for (int i = 0; i < out.main.getNumSamples(); ++i)
        {
            const float x = out.main.getSample (ch, i);
            if (! std::isfinite (x))
                return -1.0f;
            peak = std::max (peak, std::abs (x));
        }
    return peak;
}
} // namespace

TEST (HostileState, CraftedProjectsThroughTheWrapperNeitherCrashNorPoisonTheSound)
{
    constexpr int levels = 100000;
    struct Case
    {
        const char* what;
        std::string text;
        int parameter;         // index of the parameter to check, -1 for none
        bool expectDefault;    // that parameter is at its default afterwards (else untouched)
    };
    const Case cases[] = {
        { "values hiding depth", stateWith (repeated ("<a b=\"/>\">", levels)), 0, false },
        { "comments hiding depth", stateWith (repeated ("<a><!-- </a> -->", levels)), 0, false },
        { "CDATA hiding depth", stateWith (repeated ("<a><![CDATA[</a>]]>", levels)), 0, false },
        { "instructions hiding depth", stateWith (repeated ("<a><?p </a>?>", levels)), 0, false },
        { "entity text hiding depth", stateWith ("<a>&" + repeated ("<b>", levels) + ";</a>"), 0, false },
        { "NaN volume in any child", stateWith ("<X id=\"volume\" value=\"nan\"/>"), 0, true },
        { "non-numeric volume", stateWith ("<PARAM id=\"volume\" value=\"abc\"/>"), 0, true },
        { "empty volume", stateWith ("<PARAM id=\"volume\" value=\"\"/>"), 0, true },
        { "NaN tune", stateWith ("<PARAM id=\"tune\" value=\"nan\"/>"), 1, true },
        { "NaN kick hold", stateWith ("<K id=\"kickHold\" value=\"nan\"/>"), 6, true },
        { "NaN border note", stateWith ("<Y id=\"borderNote\" value=\"nan\"/>"), 24, true },
        { "infinite kick transposition", stateWith ("<PARAM id=\"kickTranspose\" value=\"inf\"/>"), 22, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto plugin = loadZarn();
        ASSERT_NE (plugin, nullptr);
        auto* param = plugin->getParameters()[c.parameter];
        param->setValueNotifyingHost (0.9f);

        restoreText (*plugin, c.text);

        EXPECT_NEAR (param->getValue(), c.expectDefault ? param->getDefaultValue() : 0.9f, 1.0e-6f);
        for (int i = 0; i < 27; ++i)
            EXPECT_TRUE (std::isfinite (plugin->getParameters()[i]->getValue())) << i;
        // Each case leaves a kick (restored or, for a refused block, loaded now) and audible output.
        if (! c.expectDefault)
            restoreText (*plugin, stateWith ({}));
        EXPECT_GT (renderedPeak (*plugin), 0.01f);
    }
}

namespace
{
juce::String savedText (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock saved;
    plugin.getStateInformation (saved);
    const auto component = zarnhost::componentStateFromHostState (saved);
    return juce::String::fromUTF8 (static_cast<const char*> (component.getData()) + 8,
                                   (int) juce::ByteOrder::littleEndianInt (static_cast<const char*> (component.getData()) + 4));
}

/** A 140-byte WAV whose header claims 29.9 s of 768 kHz float stereo. */
void writeClaimingWav (const juce::File& file)
{
    juce::MemoryOutputStream out;
    const auto dataBytes = (juce::uint32) (29.9 * 768000) * 8u;
    out.write ("RIFF", 4);
    out.writeInt (132);
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (3);
    out.writeShort (2);
    out.writeInt (768000);
    out.writeInt (768000 * 8);
    out.writeShort (8);
    out.writeShort (32);
    out.write ("data", 4);
    out.writeInt ((int) dataBytes);
    out.writeRepeatedByte (0, 96);
    ASSERT_EQ (out.getDataSize(), 140u);
    ASSERT_TRUE (file.replaceWithData (out.getData(), out.getDataSize()));
}
} // namespace

TEST (HostileState, KickPathsThatCannotBeReadNowStayInTheSavedProject)
{
    const auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("zarn-hostile", "", false);
    ASSERT_TRUE (dir.createDirectory());
    const auto crafted = dir.getChildFile ("claim.wav");
    writeClaimingWav (crafted);
    const auto unmounted = dir.getChildFile ("not-mounted").getChildFile ("kick.wav");

    for (const auto& path : { crafted.getFullPathName(), unmounted.getFullPathName() })
    {
        SCOPED_TRACE (path);
        auto plugin = loadZarn();
        ASSERT_NE (plugin, nullptr);
        const auto start = std::chrono::steady_clock::now();
        restoreText (*plugin, ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <ZARNSettings kickFileName=\"" + path
                               + "\" version=\"1.0.0\"/>").toStdString());
        EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (2));
        EXPECT_TRUE (savedText (*plugin).contains ("kickFileName=\"" + path + "\""));
    }
    dir.deleteRecursively();
}
