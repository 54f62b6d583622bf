/*
 * Restores crafted projects into the built VST3: deeply nested or oversized XML, non-finite or
 * non-numeric parameter values, unreadable kick paths, text cut inside a character, a repeated
 * kick attribute, damaged wrapper private-data trailers and blocks longer than announced. For each
 * it checks that the restore ends quickly and that parameters stay finite. It also checks that a
 * state is taken or refused as a whole and that the instance still renders finite, audible sound.
 * States go in either as text through restoreText or as raw component blocks wrapped by
 * hostStateFromComponentState, and savedText reads back the text of a save. Watchdogs bound the
 * steps that could run long.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <tuple>

#include "../../tools/host/UniqueTempFolder.h"
#include "LoadZarn.h"
#include "Watchdog.h"

namespace
{
// Returns piece joined n times; an n of zero or less gives an empty string.
std::string repeated (const std::string& piece, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += piece;
    return out;
}

// Wraps the given children in a root that names the built-in kick "*808*" and a version, the shape
// of a saved project.
std::string stateWith (const std::string& children)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <ZARNSettings kickFileName=\"*808*\" version=\"1.0.0\">"
           + children + "</ZARNSettings>";
}

/** The largest magnitude of a kick and a bass note rendered through the plug-in; -1 if a sample is not finite. */
float renderedPeak (juce::AudioPluginInstance& plugin)
{
    // The kick (note 24) and the bass (note 60) both start at 0 and stop at 0.3 s, so both parts
    // can contribute to the peak.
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
            // A NaN or infinite sample returns -1 at once, so any check that expects a peak above
            // zero also fails on non-finite output.
            if (! std::isfinite (x))
                return -1.0f;
            peak = std::max (peak, std::abs (x));
        }
    return peak;
}
} // namespace

TEST (HostileState, CraftedProjectsThroughTheWrapperNeitherCrashNorPoisonTheSound)
{
    // In each depth case the nesting runs 100000 levels. Tag-like text sits inside an attribute
    // value, a comment, CDATA, a processing instruction or an &...; span, so the depth a reader
    // sees depends on how it skips those constructs. Each of these cases expects the checked
    // parameter to stay untouched.
    constexpr int levels = 100000;
    struct Case
    {
        const char* what;
        std::string text;
        int parameter;         // index of the parameter to check, -1 for none
        bool expectDefault;    // that parameter is at its default afterwards (else untouched)
    };
    // For the NaN, infinite, non-numeric and empty values, the named parameter must end at its
    // default. The element name does not matter, as the X, K and Y cases show. Indices follow the
    // host order: 0 volume, 1 tune, 6 kickHold, 22 kickTranspose, 24 borderNote.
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
        // The checked parameter is set to 0.9 first, so the test can tell a value left alone from
        // one reset to its default.
        auto* param = plugin->getParameters()[c.parameter];
        param->setValueNotifyingHost (0.9f);

        restoreText (*plugin, c.text);

        EXPECT_NEAR (param->getValue(), c.expectDefault ? param->getDefaultValue() : 0.9f, 1.0e-6f);
        // Only the 27 plug-in parameters are checked; the bypass and the framework's MIDI
        // parameters are left out.
        for (int i = 0; i < 27; ++i)
            EXPECT_TRUE (std::isfinite (plugin->getParameters()[i]->getValue())) << i;
        // Each case leaves a kick (restored or, for a refused block, loaded now) and audible output.
        if (! c.expectDefault)
            restoreText (*plugin, stateWith ({}));
        // renderedPeak returns -1 for non-finite output, so this check also fails on NaN or
        // infinity, not only on silence.
        EXPECT_GT (renderedPeak (*plugin), 0.01f);
    }
}

namespace
{
// Skips the 8-byte header of the component block and decodes as many UTF-8 bytes as the length
// word gives.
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
    // 29.9 s at 768000 frames per second is 22963200 frames. At 8 bytes per frame (two 32-bit
    // float channels) that is 183705600 bytes, while the file holds only 96 data bytes.
    const auto dataBytes = (juce::uint32) (29.9 * 768000) * 8u;
    out.write ("RIFF", 4);
    // The RIFF size of 132 is the 140 bytes of the file minus the 8 bytes of "RIFF" and this
    // field.
    out.writeInt (132);
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    // Format tag 3 is IEEE float, with 2 channels.
    out.writeShort (3);
    out.writeShort (2);
    out.writeInt (768000);
    // Byte rate is the sample rate times a block align of 8 (2 channels × 4 bytes), and each
    // sample has 32 bits.
    out.writeInt (768000 * 8);
    out.writeShort (8);
    out.writeShort (32);
    out.write ("data", 4);
    out.writeInt ((int) dataBytes);
    // The 44-byte header plus 96 zero bytes make the 140 bytes asserted below.
    out.writeRepeatedByte (0, 96);
    ASSERT_EQ (out.getDataSize(), 140u);
    ASSERT_TRUE (file.replaceWithData (out.getData(), out.getDataSize()));
}
} // namespace

TEST (HostileState, KickPathsThatCannotBeReadNowStayInTheSavedProject)
{
    const auto dir = zarnhost::claimTempFolder ("zarn-hostile-");
    ASSERT_TRUE (dir.isDirectory());
    const auto crafted = dir.getChildFile ("claim.wav");
    writeClaimingWav (crafted);
    const auto unmounted = dir.getChildFile ("not-mounted").getChildFile ("kick.wav");

    // Two paths that cannot be read now: a file whose header promises far more data than it holds,
    // and a file inside a folder that does not exist.
    for (const auto& path : { crafted.getFullPathName(), unmounted.getFullPathName() })
    {
        SCOPED_TRACE (path);
        auto plugin = loadZarn();
        ASSERT_NE (plugin, nullptr);
        // The 2 s bound covers the whole restore, including whatever the plug-in does with the
        // path.
        const auto start = std::chrono::steady_clock::now();
        restoreText (*plugin, ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <ZARNSettings kickFileName=\"" + path
                               + "\" version=\"1.0.0\"/>").toStdString());
        EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (2));
        // The save must hold the path exactly as given even though the kick could not be loaded.
        EXPECT_TRUE (savedText (*plugin).contains ("kickFileName=\"" + path + "\""));
    }
    dir.deleteRecursively();
}

namespace
{
/** The plug-in component's state block around the given text: magic, length, text, a zero byte. */
juce::MemoryBlock componentBlock (const std::string& text)
{
    // Layout: magic, a length equal to the text size + 1 (the zero is counted), the text, then a
    // zero byte. For example, "ab" gives a length of 3 and a block of 8 + 2 + 1 = 11 bytes.
    juce::MemoryOutputStream block;
    block.writeInt (0x21324356);
    block.writeInt ((int) text.size() + 1);
    block.write (text.data(), text.size());
    block.writeByte (0);
    return block.getMemoryBlock();
}

void restoreComponent (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& component)
{
    // The component block is wrapped as host state, so setStateInformation parses it through the
    // VST3 wrapper like a host's project.
    const auto hostState = zarnhost::hostStateFromComponentState (component);
    plugin.setStateInformation (hostState.getData(), (int) hostState.getSize());
}

// Written without its terminating zero; 15 is the length of the magic text.
constexpr const char* privateDataMagic = "JUCEPrivateData";
constexpr size_t privateDataMagicSize = 15;

/** A component state as the framework's VST3 wrapper writes it: the plug-in's block, a zero word, the
    private data, the size field (here whatever is given) and the magic. */
juce::MemoryBlock withTrailer (const juce::MemoryBlock& pluginBlock, const juce::MemoryBlock& privateData, juce::uint64 sizeField)
{
    // Written in order: the plug-in block, 8 zero bytes, the private data, an 8-byte size field
    // and the 15-byte magic. splitTrailer reads this layout back from the end.
    juce::MemoryOutputStream out;
    out.write (pluginBlock.getData(), pluginBlock.getSize());
    out.writeInt64 (0);
    out.write (privateData.getData(), privateData.getSize());
    out.writeInt64 ((juce::int64) sizeField);
    out.write (privateDataMagic, privateDataMagicSize);
    return out.getMemoryBlock();
}

/** The plug-in's block and the private data of a component state the wrapper wrote. */
std::pair<juce::MemoryBlock, juce::MemoryBlock> splitTrailer (const juce::MemoryBlock& component)
{
    const auto* bytes = static_cast<const char*> (component.getData());
    const auto size = component.getSize();
    EXPECT_GE (size, privateDataMagicSize + 16);
    EXPECT_EQ (std::string (bytes + size - privateDataMagicSize, privateDataMagicSize), privateDataMagic);
    // The size field sits just before the magic. For example, a 20-byte plug-in block with 30
    // bytes of private data makes 81 bytes: privateStart = 81 - 15 - 8 - 30 = 28, and the plug-in
    // block is the first 28 - 8 = 20 bytes.
    const auto privateSize = (size_t) juce::ByteOrder::littleEndianInt64 (bytes + size - privateDataMagicSize - 8);
    const auto privateStart = size - privateDataMagicSize - 8 - privateSize;
    return { juce::MemoryBlock (bytes, privateStart - 8), juce::MemoryBlock (bytes + privateStart, privateSize) };
}

juce::MemoryBlock bytesOf (std::initializer_list<int> values)
{
    juce::MemoryBlock block;
    // Values must lie in 0..255, since only one byte of each int is kept.
    for (auto v : values)
        block.append (&v, 1); // little-endian: the low byte
    return block;
}

juce::MemoryBlock concat (std::initializer_list<juce::MemoryBlock> parts)
{
    juce::MemoryBlock out;
    for (const auto& part : parts)
        out.append (part.getData(), part.getSize());
    return out;
}

// The strings in the serialised private data are written with their zero, so the zero counts in
// every size built from these blocks.
juce::MemoryBlock textBytes (const char* text) // with its terminating zero
{
    return juce::MemoryBlock (text, std::strlen (text) + 1);
}

float volumeOf (juce::AudioPluginInstance& plugin)
{
    // Parameter 0 is the volume; getValue gives its normalised value.
    return plugin.getParameters()[0]->getValue();
}

// The bass starts 13 ms into the first kick, and a second kick (note 26) starts 24.5 ms after the
// first one stops. At 44.1 kHz these times fall inside 512-sample blocks, not on their edges.
juce::MidiMessageSequence kickAndBass()
{
    juce::MidiMessageSequence seq;
    seq.addEvent (juce::MidiMessage::noteOn (1, 24, (juce::uint8) 110).withTimeStamp (0.0));
    seq.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 110).withTimeStamp (0.013));
    seq.addEvent (juce::MidiMessage::noteOff (1, 24).withTimeStamp (0.21));
    seq.addEvent (juce::MidiMessage::noteOn (1, 26, (juce::uint8) 90).withTimeStamp (0.2345));
    seq.addEvent (juce::MidiMessage::noteOff (1, 60).withTimeStamp (0.3));
    seq.addEvent (juce::MidiMessage::noteOff (1, 26).withTimeStamp (0.41));
    return seq;
}

// Compares only the channels and samples both buffers share, after flagging any size mismatch. It
// returns infinity on the first non-finite difference, so an expectation of exactly zero fails on
// NaN.
float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    EXPECT_EQ (a.getNumChannels(), b.getNumChannels());
    EXPECT_EQ (a.getNumSamples(), b.getNumSamples());
    float largest = 0.0f;
    for (int ch = 0; ch < std::min (a.getNumChannels(), b.getNumChannels()); ++ch)
        for (int i = 0; i < std::min (a.getNumSamples(), b.getNumSamples()); ++i)
        {
            const float d = std::abs (a.getSample (ch, i) - b.getSample (ch, i));
            if (! std::isfinite (d))
                return INFINITY;
            largest = std::max (largest, d);
        }
    return largest;
}
} // namespace

TEST (HostileState, TextsTheFrameworkWouldParseForTooLongAreRefusedAtOnce)
{
    std::string manyAttributes;
    // Makes 65535 empty attributes named a0 to a65534; with kickFileName the root has 65536
    // attributes.
    for (int i = 0; i < 65535; ++i)
        manyAttributes += " a" + std::to_string (i) + "=\"\"";
    struct Case
    {
        const char* what;
        std::string text;
    };
    // Each text also sets the volume to 0.1. The volume staying at 0.9 afterwards shows that
    // nothing of a refused text was taken.
    const Case cases[] = {
        // Before: 25 s to restore (the parser appends once per entity, copying the value each time).
        { "an attribute of 1.5 million entities",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <ZARNSettings kickFileName=\"*fat*\" a=\""
              + repeated ("&amp;", 1500000) + "\"><PARAM id=\"volume\" value=\"0.1\"/></ZARNSettings>" },
        // Before: restored in 0.4 s, then every save took 25 s (one search through all others per attribute).
        { "65,536 attributes on the root",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <ZARNSettings kickFileName=\"*fat*\"" + manyAttributes
              + "><PARAM id=\"volume\" value=\"0.1\"/></ZARNSettings>" },
        // Before: the restore never ended (the parser reads the text behind the instruction again and
        // again).
        { "text behind a processing instruction",
          "<ZARNSettings kickFileName=\"*fat*\"><?p?>x<PARAM id=\"volume\" value=\"0.1\"/></ZARNSettings>" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto plugin = loadZarn();
        ASSERT_NE (plugin, nullptr);
        plugin->getParameters()[0]->setValueNotifyingHost (0.9f);
        {
            // The watchdog, named for the case, is given 10 s over both the restore and the save,
            // since a text that restores quickly could still make the save slow.
            const Watchdog watchdog (std::string ("restore and save: ") + c.what, std::chrono::seconds (10));
            restoreComponent (*plugin, componentBlock (c.text));
            const auto saved = savedText (*plugin);
            // The save must hold neither the numbered attributes nor the attribute full of
            // entities.
            EXPECT_FALSE (saved.contains ("a0=") || saved.contains ("a=\""));
        }
        EXPECT_NEAR (volumeOf (*plugin), 0.9f, 1.0e-6f);
    }
}

TEST (HostileState, StateCutInsideACharacterIsRefused)
{
    // 26 bytes: "<ZARNSettings a=\"", a 0xFF lead byte announcing three more, and the end.
    juce::MemoryOutputStream component;
    // 4 + 4 + 18 = 26 bytes. The length 18 covers the 17 ASCII characters and the 0xFF, and no
    // zero byte follows.
    component.writeInt (0x21324356);
    component.writeInt (18);
    component.write ("<ZARNSettings a=\"\xFF", 18);
    ASSERT_EQ (component.getDataSize(), 26u);

    auto plugin = loadZarn();
    ASSERT_NE (plugin, nullptr);
    // A refused restore leaves the volume at 0.9, and a save that still starts as XML shows the
    // instance stayed usable.
    plugin->getParameters()[0]->setValueNotifyingHost (0.9f);
    restoreComponent (*plugin, component.getMemoryBlock());
    EXPECT_NEAR (volumeOf (*plugin), 0.9f, 1.0e-6f);
    EXPECT_TRUE (savedText (*plugin).startsWith ("<?xml"));
}

TEST (HostileState, RepeatedKickNamePlaysAndSavesTheFirst)
{
    // Builds a component block whose root holds the given kick attributes followed by a version.
    const auto state = [] (const std::string& names) {
        return componentBlock ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <ZARNSettings " + names + " version=\"1.0.0\"/>");
    };
    auto repeatedName = loadZarn();
    auto fatOnly = loadZarn();
    ASSERT_NE (repeatedName, nullptr);
    ASSERT_NE (fatOnly, nullptr);
    // The same attribute appears twice on one element; the expected outcome is that the first one,
    // *fat*, wins both in the save and in the sound.
    restoreComponent (*repeatedName, state ("kickFileName=\"*fat*\" kickFileName=\"*raw*\""));
    restoreComponent (*fatOnly, state ("kickFileName=\"*fat*\""));

    const auto saved = savedText (*repeatedName);
    EXPECT_TRUE (saved.contains ("kickFileName=\"*fat*\""));
    EXPECT_FALSE (saved.contains ("*raw*"));

    // What plays is the kick that was saved.
    const auto heard = zarnhost::render (*repeatedName, kickAndBass(), 44100.0, 512, 0.2);
    const auto expected = zarnhost::render (*fatOnly, kickAndBass(), 44100.0, 512, 0.2);
    EXPECT_GT (expected.main.getMagnitude (0, expected.main.getNumSamples()), 0.01f);
    // Exact equality: the instance given both names must render sample for sample like the one
    // given only *fat*.
    EXPECT_EQ (largestDifference (heard.main, expected.main), 0.0f);
}

TEST (HostileState, PrivateDataTrailerIsCheckedBeforeTheWrapperReadsIt)
{
    // A real component state with the wrapper's trailer: the bypass on, the volume at 0.1.
    juce::MemoryBlock pluginBlock, privateData;
    {
        // A writer instance saves a real state, so every trailer case starts from bytes the
        // wrapper actually wrote.
        auto writer = loadZarn();
        ASSERT_NE (writer, nullptr);
        ASSERT_NE (writer->getBypassParameter(), nullptr);
        writer->getParameters()[0]->setValueNotifyingHost (0.1f);
        writer->getBypassParameter()->setValueNotifyingHost (1.0f);
        juce::MemoryBlock saved;
        writer->getStateInformation (saved);
        std::tie (pluginBlock, privateData) = splitTrailer (zarnhost::componentStateFromHostState (saved));
        // Rebuilding from the split parts must give back the exact bytes, which confirms the split
        // and rebuild match the wrapper's layout before the cases change it.
        ASSERT_EQ (withTrailer (pluginBlock, privateData, privateData.getSize()),
                   zarnhost::componentStateFromHostState (saved));
    }

    const auto typeName = textBytes (privateDataMagic);
    // These blocks follow the serialised-tree layout, with the magic text and its zero as the type
    // name.
    const auto bypassOn = concat ({ textBytes ("Bypass"), bytesOf ({ 1, 1, 2 }) }); // var: 1 byte, "true"
    struct Case
    {
        const char* what;
        juce::MemoryBlock component;
        bool pluginStateTaken; // else the whole block is refused
        bool bypassTaken;
    };
    // If pluginStateTaken is false, the volume stays at 0.9 and the bypass stays off. If it is
    // true and bypassTaken is false, the plug-in block (volume 0.1) was used but the private data
    // was not. The size-field cases claim more private data than comes before the trailer. The
    // crafted-tree cases give size fields that match their data exactly, so only the tree's
    // contents are at fault.
    const Case cases[] = {
        { "as written", withTrailer (pluginBlock, privateData, privateData.getSize()), true, true },
        // Before: SIGSEGV in the wrapper, before any of our code ran.
        { "size field 2^31", withTrailer (pluginBlock, privateData, 1ull << 31), false, false },
        { "size field one past the block", withTrailer (pluginBlock, privateData, pluginBlock.getSize() + privateData.getSize() + 9), false, false },
        { "size field 2^64 - 1", withTrailer (pluginBlock, privateData, ~0ull), false, false },
        { "nothing but a size field and the magic", [] {
              // Only a size of 1 and the magic, 23 bytes in all, so there is no plug-in block and
              // no room for the claimed byte.
              juce::MemoryOutputStream out;
              out.writeInt64 (1);
              out.write (privateDataMagic, privateDataMagicSize);
              return out.getMemoryBlock();
          }(),
          false, false },
        // Before: a hang of minutes in ValueTree::readFromStream.
        { "0x7fffffff properties",
          withTrailer (pluginBlock, concat ({ typeName, bytesOf ({ 4, 0xff, 0xff, 0xff, 0x7f }), bypassOn, bytesOf ({ 0 }) }),
                       typeName.getSize() + 5 + bypassOn.getSize() + 1),
          true, false },
        { "an array of 0x7fffffff values",
          withTrailer (pluginBlock, concat ({ typeName, bytesOf ({ 1, 2 }), bypassOn, textBytes ("x"),
                                              bytesOf ({ 1, 1, 7, 4, 0xff, 0xff, 0xff, 0x7f }), bytesOf ({ 0 }) }),
                       typeName.getSize() + 2 + bypassOn.getSize() + 2 + 8 + 1),
          true, false },
        { "a binary value claiming 2 GB",
          withTrailer (pluginBlock, concat ({ typeName, bytesOf ({ 1, 2 }), bypassOn, textBytes ("x"),
                                              bytesOf ({ 4, 0xff, 0xff, 0xff, 0x7f, 8 }), bytesOf ({ 0 }) }),
                       typeName.getSize() + 2 + bypassOn.getSize() + 2 + 6 + 1),
          true, false },
        // Found by fuzzing: an int whose size says one byte. The parser reads four more, so that the
        // children's count it reads next is not the one a walk by the size would see.
        { "an int whose size leaves it out",
          withTrailer (pluginBlock, concat ({ typeName, bytesOf ({ 1, 2 }), bypassOn, textBytes ("x"),
                                              bytesOf ({ 1, 1, 1, 0, 0, 0, 0, 4, 0xff, 0xff, 0xff, 0x7f }) }),
                       typeName.getSize() + 2 + bypassOn.getSize() + 2 + 12),
          true, false },
        { "0x7fffffff children",
          withTrailer (pluginBlock, concat ({ typeName, bytesOf ({ 1, 1 }), bypassOn, bytesOf ({ 4, 0xff, 0xff, 0xff, 0x7f }) }),
                       typeName.getSize() + 2 + bypassOn.getSize() + 5),
          true, false },
    };
    // Each case uses a fresh instance with the volume at 0.9 and restores under a 10 s watchdog.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto plugin = loadZarn();
        ASSERT_NE (plugin, nullptr);
        plugin->getParameters()[0]->setValueNotifyingHost (0.9f);
        {
            const Watchdog watchdog (std::string ("trailer: ") + c.what, std::chrono::seconds (10));
            restoreComponent (*plugin, c.component);
        }
        EXPECT_NEAR (volumeOf (*plugin), c.pluginStateTaken ? 0.1f : 0.9f, 1.0e-6f);
        // A bypass value of 0.5 or more counts as on.
        EXPECT_EQ (plugin->getBypassParameter()->getValue() >= 0.5f, c.bypassTaken);
        // A bypassed instance may be silent, so the bound of -0.5 only asks for finite output
        // (renderedPeak gives -1 otherwise). When not bypassed, the peak must exceed 0.01.
        EXPECT_GT (renderedPeak (*plugin), c.bypassTaken ? -0.5f : 0.01f); // finite; audible unless bypassed
    }
}

TEST (HostileState, BlocksLongerThanPreparedArePlayedInPiecesThatFit)
{
    struct Case
    {
        // prepared is the block size announced before playing; sent is the size of each block
        // actually passed.
        int prepared, sent;
    };
    // Before: 64 then 512 overran the wrapper's scratch channels (heap corruption, abort).
    for (const auto c : { Case { 64, 512 }, Case { 100, 1023 }, Case { 1, 37 }, Case { 512, 8192 } })
    {
        SCOPED_TRACE (std::to_string (c.prepared) + " prepared, " + std::to_string (c.sent) + " sent");
        auto plugin = loadZarn();
        auto reference = loadZarn();
        ASSERT_NE (plugin, nullptr);
        ASSERT_NE (reference, nullptr);
        restoreText (*plugin, stateWith ({}));
        restoreText (*reference, stateWith ({}));

        const Watchdog watchdog ("render in pieces", std::chrono::seconds (60));
        // The last argument announces prepared apart from the sent size. For example, 100 prepared
        // with 1023 sent must sound the same as plain blocks of 100.
        const auto pieces = zarnhost::render (*plugin, kickAndBass(), 44100.0, c.sent, 0.2, c.prepared);
        // A host that keeps to what it announced, with the blocks the pieces make.
        const auto fitting = zarnhost::render (*reference, kickAndBass(), 44100.0, c.prepared, 0.2);
        EXPECT_GT (fitting.main.getMagnitude (0, fitting.main.getNumSamples()), 0.01f);
        EXPECT_EQ (largestDifference (pieces.main, fitting.main), 0.0f);
        // The second output bus must match exactly too, not only the main mix.
        EXPECT_EQ (largestDifference (pieces.second, fitting.second), 0.0f);
    }
}

TEST (HostileState, EachSaveOfARestoredProjectReopensToWhatPlays)
{
    // A kick file whose name on disk is Latin-1 (a pack made on Windows): the state's text cannot name
    // its bytes, so it is never played from a state, and what plays is what the save reopens.
    const auto dir = zarnhost::claimTempFolder ("zarn-hostile-");
    ASSERT_TRUE (dir.isDirectory());
    // Copies a real kick and renames it with std::rename on raw bytes, so the 0xE0 in its name is
    // never converted to UTF-8.
    const std::string latin1Path = dir.getFullPathName().toStdString() + "/C\xE0ssa.wav";
#if ! JUCE_WINDOWS
    {
        const auto copy = dir.getChildFile ("copy.wav");
        ASSERT_TRUE (juce::File (ZARN_TEST_DATA_DIR).getChildFile ("ElectricEmpireKit/EE_Kick_Hard_1.wav").copyFileTo (copy));
        ASSERT_EQ (std::rename (copy.getFullPathName().toRawUTF8(), latin1Path.c_str()), 0);
    }
#endif
    // The same name written as the XML character reference &#224;, which the parser reads as the
    // character à, not as the raw byte.
    const auto latin1ByReference = dir.getFullPathName() + "/C&#224;ssa.wav";
    const auto withRoot = [] (const std::string& attributes) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <ZARNSettings " + attributes
               + "><PARAM id=\"volume\" value=\"0.5\"/></ZARNSettings>";
    };
    struct Case
    {
        const char* what;
        std::string text;
        const char* savedName; // the kick name the save holds
    };
    // A null savedName means the save keeps the character-reference name; otherwise it holds the
    // named built-in kick. The longest name is "/" plus 4097 two-byte sequences, 8195 bytes.
    const Case cases[] = {
        { "the Latin-1 name's bytes", withRoot ("kickFileName=\"" + latin1Path + "\""), "*fat*" },
        { "the Latin-1 name's characters", withRoot ("kickFileName=\"" + latin1ByReference.toStdString() + "\""), nullptr },
        { "no kick name", withRoot ("version=\"1.0.0\""), "*fat*" },
        { "an empty kick name", withRoot ("kickFileName=\"\""), "*fat*" },
        { "a kick name of 4,097 raw non-ASCII characters", withRoot ("kickFileName=\"/" + repeated ("\xC3\xA0", 4097) + "\""), "*fat*" },
        { "a volume a hair past its top", "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <ZARNSettings kickFileName=\"*fat*\">"
                                          "<PARAM id=\"volume\" value=\"2.0000000000002\"/></ZARNSettings>", "*fat*" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto plugin = loadZarn();
        ASSERT_NE (plugin, nullptr);
        // Restoring *fat* first gives every case the same sounding kick; the cases whose name
        // cannot be read keep it.
        restoreText (*plugin, kickState ("*fat*"));
        restoreComponent (*plugin, componentBlock (c.text));
        const auto saved = savedText (*plugin);
        // The writer escapes the "à" of a name as the reference it came in.
        const auto expectedName = c.savedName != nullptr ? juce::String (c.savedName) : latin1ByReference;
        EXPECT_TRUE (saved.contains ("kickFileName=\"" + expectedName + "\"")) << saved;
        // The volume just past its top must not be saved as given.
        EXPECT_FALSE (saved.contains ("2.0000000000002"));

        auto reopened = loadZarn();
        ASSERT_NE (reopened, nullptr);
        // A name that cannot be read stays in the project and keeps the kick that sounded before it,
        // here the one the project named first.
        if (c.savedName == nullptr)
            restoreText (*reopened, kickState ("*fat*"));
        juce::MemoryBlock hostState;
        plugin->getStateInformation (hostState);
        // The host state goes byte for byte into a fresh instance, as when a host reopens the
        // project.
        reopened->setStateInformation (hostState.getData(), (int) hostState.getSize());
        // The reopened instance must save exactly what the first save held, so a further round
        // trip gives the same text.
        EXPECT_EQ (savedText (*reopened), saved);

        const auto heard = zarnhost::render (*plugin, kickAndBass(), 44100.0, 512, 0.2);
        const auto reheard = zarnhost::render (*reopened, kickAndBass(), 44100.0, 512, 0.2);
        EXPECT_GT (heard.main.getMagnitude (0, heard.main.getNumSamples()), 0.01f);
        // Exact sample equality ties what plays before the save to what plays after reopening.
        EXPECT_EQ (largestDifference (heard.main, reheard.main), 0.0f);
    }
    zarnhost::removeTempFolder (dir);
}
