/*
 * Checks how the processor saves and restores its state. getStateInformation writes a block made
 * of a magic number, a little-endian length, one line of XML and a terminating zero.
 * setStateInformation parses such a block back into the parameter tree and loads the kick it
 * names. The helpers here build blocks by hand around chosen text, so each test can feed in
 * malformed, oversized or crafted input. Afterwards the tests compare parameter values, the value
 * tree and the current kick slot. A refused block must change nothing, and a taken one must save a
 * state that restores to the same values. The preset tests load the built-in table through the
 * same parameter tree.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>

#include "processor/ZarnAudioProcessor.h"
#include "shared/SharedConstants.h"

namespace
{
// Returns the value in the parameter's own units rather than normalised, so tests compare with
// plain numbers such as 1.5 for volume. The id must name an existing parameter.
float valueOf (ZarnAudioProcessor& p, const juce::String& id)
{
    auto* param = p.apvts.getParameter (id);
    return param->convertFrom0to1 (param->getValue());
}

// Takes a value in the parameter's units and normalises it before setting it through the host
// path, as an automation change would.
void setParam (ZarnAudioProcessor& p, const juce::String& id, float value)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

juce::MemoryBlock save (ZarnAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

/** The XML text of a state block. */
juce::String textOf (const juce::MemoryBlock& block)
{
    // Skips the 8-byte header of magic and length and drops the terminating zero, hence a text
    // size of block size minus 9.
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
}

void restore (ZarnAudioProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

/** A state block around the given text, with the magic and length fields as given. */
juce::MemoryBlock makeBlock (const std::string& text, juce::uint32 magic = 0x21324356,
                             std::optional<juce::uint32> length = std::nullopt)
{
    // Writes the header the way a save does: the magic, then the text's length unless an override
    // is given, both as little-endian 32-bit ints. The text and a zero byte follow. A wrong magic
    // or length lets the tests build blocks that must be refused, or that claim more bytes than
    // they hold.
    juce::MemoryOutputStream out;
    out.writeInt ((int) magic);
    out.writeInt ((int) length.value_or ((juce::uint32) text.size()));
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

std::string stateText (const std::string& root, const std::string& attributes, const std::string& children)
{
    // Builds a declaration, a space and one root element with the given attributes and children,
    // in the one-line form that a fresh save starts with.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <" + root + " " + attributes + ">" + children + "</" + root + ">";
}

std::vector<float> allValues (ZarnAudioProcessor& p)
{
    // Collects the normalised values in parameter order, so two vectors are equal only when every
    // parameter matches.
    std::vector<float> v;
    for (auto* param : p.getParameters())
        v.push_back (param->getValue());
    return v;
}

juce::File writeSineKick (const juce::File& dir, const juce::String& name)
{
    // The old file is deleted first so that the writer starts from an empty file. The writer gets
    // 8000 samples of a 60 Hz sine at 44.1 kHz, decaying with a time constant of 3000 samples,
    // written as 16-bit mono WAV.
    auto file = dir.getChildFile (name);
    file.deleteFile();
    juce::AudioBuffer<float> sine (1, 8000);
    for (int i = 0; i < 8000; ++i)
        sine.setSample (0, i, 0.8f * std::exp (-i / 3000.0f) * std::sin (2.0f * juce::MathConstants<float>::pi * 60.0f * (float) i / 44100.0f));
    juce::WavAudioFormat wav;
    // release() hands the stream to the writer, which owns it from then on and closes it when the
    // unique_ptr is destroyed at return.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), 44100.0, 1, 16, {}, 0));
    writer->writeFromAudioSampleBuffer (sine, 0, 8000);
    return file;
}

/** n copies of a piece of text. */
std::string repeated (const std::string& piece, int n)
{
    // Reserves the whole length first, since callers build texts of up to several megabytes this
    // way.
    std::string out;
    out.reserve (piece.size() * (size_t) n);
    for (int i = 0; i < n; ++i)
        out += piece;
    return out;
}

/** Renders a kick and a bass note for a while; returns the largest magnitude, or -1 if any sample is not finite. */
float renderedPeak (ZarnAudioProcessor& p)
{
    // Prepares at 44.1 kHz and plays keys 24 and 60 on channel 1 at the first sample of the first
    // block. It then renders 40 blocks of 512 samples and tracks the peak over all output
    // channels.
    p.prepareToPlay (44100.0, 512);
    float peak = 0.0f;
    for (int b = 0; b < 40; ++b)
    {
        // A fresh, cleared buffer for each block, sized to every output channel, so each block
        // holds only what processBlock wrote into it.
        juce::AudioBuffer<float> buffer (p.getTotalNumOutputChannels(), 512);
        buffer.clear();
        juce::MidiBuffer midi;
        if (b == 0)
        {
            midi.addEvent (juce::MidiMessage::noteOn (1, 24, (juce::uint8) 100), 0);
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        }
        p.processBlock (buffer, midi);
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < 512; ++i)
            {
                const float x = buffer.getSample (ch, i);
                // A non-finite sample returns -1 at once, which fails every check of the form
                // "greater than 0.01" that callers make.
                if (! std::isfinite (x))
                    return -1.0f;
                peak = std::max (peak, std::abs (x));
            }
    }
    return peak;
}

struct TempDir
{
    // A temporary directory with a random 64-bit suffix. It is created on construction and deleted
    // with everything in it on destruction.
    juce::File dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getChildFile ("zarn-state-tests-" + juce::String (juce::Random::getSystemRandom().nextInt64()));
    TempDir() { dir.createDirectory(); }
    ~TempDir() { dir.deleteRecursively(); }
};
} // namespace

TEST (State, FreshBlockIsMagicLengthOneLineOfXmlAndAZero)
{
    ZarnAudioProcessor p;
    // A fresh instance saves its defaults without any restore or kick load beforehand.
    const auto block = save (p);
    const auto* bytes = static_cast<const uint8_t*> (block.getData());
    // At least the 8 header bytes, the terminating zero and one byte of text.
    ASSERT_GT (block.getSize(), 9u);
    // The magic as writeInt stores it, lowest byte first.
    EXPECT_EQ (bytes[0], 0x56);
    EXPECT_EQ (bytes[1], 0x43);
    EXPECT_EQ (bytes[2], 0x32);
    EXPECT_EQ (bytes[3], 0x21);
    // The length counts only the XML text: the block size minus 8 header bytes and the 1
    // terminating zero.
    const auto length = juce::ByteOrder::littleEndianInt (bytes + 4);
    EXPECT_EQ (length, block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);
    const std::string text ((const char*) bytes + 8, length);
    EXPECT_EQ (text.rfind ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <ZARNSettings kickFileName=\"*808*\" version=\"1.0.0\">", 0), 0u);
    EXPECT_EQ (text.find ('\n'), std::string::npos);
    // split is saved at its default, written as 0.0 with a decimal point.
    EXPECT_NE (text.find ("<PARAM id=\"split\" value=\"0.0\"/>"), std::string::npos);
}

TEST (State, EveryParameterAndTheKickPathSurviveARoundTrip)
{
    TempDir temp;
    const auto kick = writeSineKick (temp.dir, "kick.wav");

    ZarnAudioProcessor source;
    // Moves every parameter to 37% of its range, snapped to a legal step, so that choice and
    // boolean parameters land on valid values. The values as a whole then differ from a fresh
    // instance's, which the ASSERT_NE below checks.
    for (auto* param : source.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
        const auto& range = ranged->getNormalisableRange();
        const float v = range.snapToLegalValue (range.start + 0.37f * (range.end - range.start));
        ranged->setValueNotifyingHost (range.convertTo0to1 (v));
    }
    // A real file path rather than a built-in "*...*" name, so the round trip must carry the path
    // through kickFileName and load the file again.
    source.loadKick (kick.getFullPathName());
    ASSERT_EQ (source.apvts.state["kickFileName"].toString(), kick.getFullPathName());

    ZarnAudioProcessor target;
    // Guards against a pass that proves nothing: the target must start out different from the
    // source.
    ASSERT_NE (allValues (target), allValues (source));
    restore (target, save (source));
    EXPECT_EQ (allValues (target), allValues (source));
    EXPECT_EQ (target.apvts.state["kickFileName"].toString(), kick.getFullPathName());
    ASSERT_NE (target.kickSlots.currentSlot(), nullptr);
    // The current slot is named by the full path, so the restore loaded the file that the state
    // names.
    EXPECT_EQ (target.kickSlots.currentSlot()->name, kick.getFullPathName().toStdString());
}

TEST (State, RejectedBlocksChangeNothingAndLoadNoKick)
{
    const auto fatKick = stateText ("ZARNSettings", "kickFileName=\"*fat*\" version=\"1.0.0\"",
                                    "<PARAM id=\"volume\" value=\"1.5\"/>");
    // 100,000 opening tags that are never closed, far deeper than the 64 levels the nesting tests
    // pin.
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    const auto deepText = stateText ("ZARNSettings", "kickFileName=\"*fat*\"", deep);

    struct Case
    {
        const char* what;
        juce::MemoryBlock block;
    };
    std::vector<Case> cases;
    cases.push_back ({ "empty", {} });
    // The header alone, with no text and no terminating zero.
    cases.push_back ({ "8 bytes", juce::MemoryBlock (makeBlock (fatKick).getData(), 8) });
    cases.push_back ({ "wrong magic", makeBlock (fatKick, 0x21324357) });
    cases.push_back ({ "length 0", makeBlock (fatKick, 0x21324356, 0) });
    // 0x80000000 is negative when the length is read as a signed int.
    cases.push_back ({ "negative length", makeBlock (fatKick, 0x21324356, 0x80000000) });
    cases.push_back ({ "malformed XML", makeBlock ("<?xml version=\"1.0\"?> <ZARNSettings kickFileName=\"*fat*\"><PARAM") });
    // Well-formed XML whose root is not ZARNSettings under any case, so the whole block is
    // refused.
    cases.push_back ({ "other root", makeBlock (stateText ("OtherSettings", "kickFileName=\"*fat*\"", "<PARAM id=\"volume\" value=\"1.5\"/>")) });
    cases.push_back ({ "deep nesting", makeBlock (deepText) });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ZarnAudioProcessor p;
        // Each case starts from a volume of 0.25 and the *808* kick, so any partial apply would
        // show up in the checks below.
        setParam (p, "volume", 0.25f);
        p.loadKick ("*808*");
        const auto* kickBefore = p.kickSlots.currentSlot();
        const auto valuesBefore = allValues (p);
        const auto stateBefore = p.apvts.copyState();

        p.setStateInformation (c.block.getData(), (int) c.block.getSize());

        EXPECT_EQ (allValues (p), valuesBefore);
        EXPECT_TRUE (p.apvts.copyState().isEquivalentTo (stateBefore));
        EXPECT_EQ (p.kickSlots.currentSlot(), kickBefore);
        // Slot 1 still has no analysis, so *fat* was never loaded, not even into a slot that is
        // not current.
        EXPECT_EQ (p.kickSlots.slot (1).analysis, nullptr);
    }
}

TEST (State, RootTagIsComparedIgnoringCaseAndKeptAsWritten)
{
    ZarnAudioProcessor p;
    restore (p, makeBlock (stateText ("zarnsettings", "kickFileName=\"*fat*\" version=\"1.0.0\"",
                                      "<PARAM id=\"volume\" value=\"1.5\"/>")));
    // The lowercase root tag is still accepted, and the whole state is applied, kick included.
    EXPECT_FLOAT_EQ (valueOf (p, "volume"), 1.5f);
    ASSERT_NE (p.kickSlots.currentSlot(), nullptr);
    EXPECT_EQ (p.kickSlots.currentSlot()->name, "*fat*");
    // The next save writes the root tag in the spelling that the restore read, not a fixed one.
    EXPECT_TRUE (textOf (save (p)).contains ("<zarnsettings "));
}

TEST (State, ALengthBeyondTheBlockReadsWhatIsThere)
{
    ZarnAudioProcessor p;
    // The length field claims 2^30 bytes while the block holds far less. The restore reads only
    // the text that is there and still applies it.
    restore (p, makeBlock (stateText ("ZARNSettings", "kickFileName=\"*raw*\"", "<PARAM id=\"tune\" value=\"-12.5\"/>"),
                           0x21324356, 1u << 30));
    EXPECT_FLOAT_EQ (valueOf (p, "tune"), -12.5f);
    EXPECT_EQ (p.apvts.state["kickFileName"].toString(), "*raw*");
}

TEST (State, HostileAndMissingValues)
{
    struct Case
    {
        const char* children;
        float expectedVolume;
    };
    // The instance holds volume 1.25 before each restore; the default is 0.6174.
    const Case cases[] = {
        { "<PARAM id=\"volume\" value=\"nan\"/>", 0.6174f },
        { "<PARAM id=\"volume\" value=\"inf\"/>", 0.6174f },
        { "<PARAM id=\"volume\" value=\"-inf\"/>", 0.6174f },
        { "<PARAM id=\"volume\" value=\"1e999\"/>", 0.6174f },
        // An exponent that overflows the framework's int while it reads it (found by fuzzing).
        { "<PARAM id=\"volume\" value=\"1e616666666\"/>", 0.6174f },
        { "<PARAM id=\"volume\" value=\"1.5e00000\"/>", 1.5f }, // leading zeros are no digits of size
        { "<PARAM id=\"volume\"/>", 0.6174f },            // no value: the default
        { "", 1.25f },                                    // not named: keeps its value
        { "<PARAM id=\"volume\" value=\"7\"/>", 2.0f },   // clamped to the range
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.children);
        ZarnAudioProcessor p;
        setParam (p, "volume", 1.25f);
        restore (p, makeBlock (stateText ("ZARNSettings", "kickFileName=\"*808*\"", c.children)));
        EXPECT_FLOAT_EQ (valueOf (p, "volume"), c.expectedVolume);
        // Apart from volume's own result, every smoother's source must stay finite, so no text in
        // these cases reaches the engine as NaN or infinity.
        for (int k = 0; k < numFloatParams; ++k)
            EXPECT_TRUE (std::isfinite (p.paramSmoothers[(size_t) k].source->load()));

        // Whatever the restore kept survives the next save and restore.
        ZarnAudioProcessor again;
        restore (again, save (p));
        EXPECT_FLOAT_EQ (valueOf (again, "volume"), c.expectedVolume);
    }
}

namespace
{
/** Whether an attribute's text is a plain number, whole and finite (no blanks, no hex, no comma). */
bool isPlainNumber (const juce::String& text)
{
    const auto s = text.toStdString();
    char* end = nullptr;
    // Empty text, or text that starts with a blank, leaves end null, which fails the end check
    // below. Otherwise strtod must consume every character, so trailing blanks or letters fail.
    const double number = s.empty() || std::isspace ((unsigned char) s[0]) ? 0.0 : std::strtod (s.c_str(), &end);
    // The search for x, X, n or N rejects spellings strtod would accept. For example "0x10" parses
    // to 16, and "inf" and "nan" parse as non-finite or contain an n.
    return end == s.c_str() + s.size() && std::isfinite (number) && s.find_first_of ("xXnN") == std::string::npos;
}

/** Saves and checks that every PARAM element holds an id and a plain number and nothing else, and
    that each parameter has exactly one, holding its current value. */
void expectEveryParameterSavedAsAPlainNumber (ZarnAudioProcessor& p)
{
    // Parses the saved text with the framework's own parser and walks only the PARAM children of
    // the root.
    const auto xml = juce::parseXML (textOf (save (p)));
    ASSERT_NE (xml, nullptr);
    std::map<juce::String, int> count;
    for (const auto* child : xml->getChildIterator())
    {
        if (! child->hasTagName ("PARAM"))
            continue;
        const auto id = child->getStringAttribute ("id");
        // Exactly two attributes, so a foreign attribute such as colour="red" in the restored text
        // must not be written again.
        EXPECT_EQ (child->getNumAttributes(), 2) << child->toString().toStdString();
        EXPECT_TRUE (child->hasAttribute ("id") && child->hasAttribute ("value")) << child->toString().toStdString();
        EXPECT_TRUE (isPlainNumber (child->getStringAttribute ("value"))) << child->toString().toStdString();
        if (auto* parameter = p.apvts.getParameter (id))
        {
            // The saved number must equal the value the parameter holds, in the parameter's own
            // units.
            EXPECT_FLOAT_EQ ((float) child->getDoubleAttribute ("value"), parameter->convertFrom0to1 (parameter->getValue())) << id;
        }
        // Every PARAM id is counted, known or not. Each real parameter must then appear exactly
        // once, even one that the restored text named twice or did not name at all.
        ++count[id];
    }
    for (auto* parameter : p.getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter*> (parameter)->getParameterID();
        EXPECT_EQ (count[id], 1) << id;
    }
}
} // namespace

TEST (State, EverySaveAfterARestoreHoldsEachParameterAsAPlainNumber)
{
    // Spellings of a value that the restore takes as missing, given to volume while it sits at its
    // default (0.6174) and to tune while it sits away from its own (5 against 0), each on an element
    // that carries a foreign attribute, under the framework's tag or another.
    for (const char* spelling : { "nan", "inf", "", "0x10", "1e39", "1,5" })
        for (const char* tag : { "PARAM", "X" })
        {
            SCOPED_TRACE (testing::Message() << "<" << tag << " value=\"" << spelling << "\">");
            ZarnAudioProcessor p;
            setParam (p, "tune", 5.0f);
            juce::String children;
            // Both ids get the same spelling on the same tag. The checks below expect both to land
            // on their defaults whether the tag is PARAM or X.
            for (const char* id : { "volume", "tune" })
                children << "<" << tag << " id=\"" << id << "\" value=\"" << spelling << "\" colour=\"red\"/>";
            restore (p, makeBlock (stateText ("ZARNSettings", "kickFileName=\"*808*\"", children.toStdString())));
            // Both values land on their defaults: volume stays where it sat, and tune drops from 5
            // to 0. A missing value therefore resets the parameter rather than keeping its current
            // value.
            EXPECT_FLOAT_EQ (valueOf (p, "volume"), 0.6174f);
            EXPECT_FLOAT_EQ (valueOf (p, "tune"), 0.0f);
            expectEveryParameterSavedAsAPlainNumber (p);
        }

    // Usable spellings that are not the number the parameter holds after the restore; a parameter named
    // twice (the last counts); a PARAM naming no parameter of this version, kept only in plain form.
    struct Case
    {
        const char* children;
        float volumeBefore;
        float volumeAfter;
    };
    // The padded " 1.5 " and the "15e-1" both give 1.5, yet neither is a plain number, so the save
    // must write the number afresh. In the fourth case the Q child comes last and sets 0.25. The
    // last case names only ids this version lacks, plus a PARAM without any id.
    const Case cases[] = {
        { "<PARAM id=\"volume\" value=\" 1.5 \"/>", 1.25f, 1.5f },
        { "<PARAM id=\"volume\" value=\"15e-1\"/>", 1.25f, 1.5f },
        { "<PARAM id=\"volume\" value=\"7\"/>", 2.0f, 2.0f }, // clamped to where it already was
        { "<PARAM id=\"volume\" value=\"1.5\" a=\"1\"/><Q id=\"volume\" value=\"0.25\" b=\"2\"/>", 1.25f, 0.25f },
        { "<PARAM id=\"later\" value=\" 4 \" c=\"3\"/><PARAM id=\"odd\" value=\"nan\"/><PARAM value=\"1\"/>", 1.25f, 1.25f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.children);
        ZarnAudioProcessor p;
        setParam (p, "volume", c.volumeBefore);
        restore (p, makeBlock (stateText ("ZARNSettings", "kickFileName=\"*808*\"", c.children)));
        EXPECT_FLOAT_EQ (valueOf (p, "volume"), c.volumeAfter);
        expectEveryParameterSavedAsAPlainNumber (p);
    }
}

TEST (State, UnnamedParametersKeepTheirValuesThroughSaveAndRestore)
{
    ZarnAudioProcessor p;
    setParam (p, "split", 1.0f);
    setParam (p, "detune", -33.0f);
    // The text names only tune and an unknown id. split and detune, which were moved from their
    // defaults, keep their values rather than resetting.
    restore (p, makeBlock (stateText ("ZARNSettings", "kickFileName=\"*808*\"",
                                      "<PARAM id=\"tune\" value=\"3\"/><PARAM id=\"unknownThing\" value=\"4\"/>")));
    EXPECT_EQ (valueOf (p, "split"), 1.0f);
    EXPECT_FLOAT_EQ (valueOf (p, "detune"), -33.0f);
    EXPECT_FLOAT_EQ (valueOf (p, "tune"), 3.0f);

    const auto saved = save (p);
    // The unknown PARAM is carried into the next save.
    EXPECT_TRUE (textOf (saved).contains ("unknownThing"));
    ZarnAudioProcessor fresh;
    restore (fresh, saved);
    // A fresh instance restoring that save gets split and detune back, so the save names them even
    // though the restored text did not.
    EXPECT_EQ (valueOf (fresh, "split"), 1.0f);
    EXPECT_FLOAT_EQ (valueOf (fresh, "detune"), -33.0f);
}

TEST (Presets, EachPresetSetsItsSnappedValuesAndItsKick)
{
    // The kick for each preset index, cycling through *808*, *fat* and *raw*.
    const char* kicks[] = { "*808*", "*fat*", "*raw*", "*808*", "*fat*", "*raw*", "*808*", "*fat*", "*raw*" };
    ZarnAudioProcessor p;
    for (int index = 0; index < numInternalPresets; ++index)
    {
        SCOPED_TRACE (internalPresets[(size_t) index].name);
        p.loadFactoryPreset (index);
        const auto& preset = internalPresets[(size_t) index].state;
        int named = 0;
        for (auto child : preset)
        {
            const auto id = child["id"].toString();
            auto* param = p.apvts.getParameter (id);
            ASSERT_NE (param, nullptr) << id;
            const auto& range = param->getNormalisableRange();
            // The expected value is the stored one clamped to the range and then snapped to a
            // legal step. The var is read as a double before it is narrowed to float.
            const float expected = range.snapToLegalValue (juce::jlimit (range.start, range.end, (float) (double) child["value"]));
            EXPECT_FLOAT_EQ (valueOf (p, id), expected) << id;
            ++named;
        }
        // Each preset names 26 parameters, all of which exist.
        EXPECT_EQ (named, 26);
        EXPECT_EQ (p.apvts.state["kickFileName"].toString(), kicks[index]);
        ASSERT_NE (p.kickSlots.currentSlot(), nullptr);
        EXPECT_EQ (p.kickSlots.currentSlot()->name, kicks[index]);
    }
}

TEST (Presets, NotableValuesAfterSnapping)
{
    ZarnAudioProcessor p;
    p.loadFactoryPreset (5);
    EXPECT_EQ (internalPresets[5].name, "unwholesome roots");
    // EXPECT_EQ rather than a tolerance: after snapping, these values must be exactly these whole
    // numbers.
    EXPECT_EQ (valueOf (p, "bassRelease"), 2232.0f);
    EXPECT_EQ (valueOf (p, "kickTranspose"), -2.0f);
    p.loadFactoryPreset (6);
    EXPECT_EQ (internalPresets[6].name, "Fermi paradox");
    EXPECT_EQ (valueOf (p, "kickRelease"), 617.0f);
    EXPECT_EQ (valueOf (p, "bassRelease"), 617.0f);
    const char* names[] = { "0.808 mg", "chainsaw", "piranha soup", "808-D0-N0T-CALL-ME", "flea caught",
                            "unwholesome roots", "Fermi paradox", "moloko", "knock knock" };
    for (int i = 0; i < numInternalPresets; ++i)
        EXPECT_EQ (internalPresets[(size_t) i].name, names[i]);
}

TEST (Presets, IndicesOutsideTheTableDoNothing)
{
    // Below the table, at its size of nine, one past that, and far past it.
    for (int index : { -1, 9, 10, 100 })
    {
        SCOPED_TRACE (index);
        ZarnAudioProcessor p;
        setParam (p, "volume", 0.3f);
        const auto before = p.apvts.copyState();
        p.loadFactoryPreset (index);
        EXPECT_TRUE (p.apvts.copyState().isEquivalentTo (before));
        // No kick is loaded either: the current slot stays -1, as on a fresh instance.
        EXPECT_EQ (p.kickSlots.current(), -1);
    }
}

TEST (Presets, SplitIsKeptAndSavedAndTheStoredPresetNeverChanges)
{
    // A deep copy of preset 2's tree, to show that loading the preset and then editing parameters
    // leave the table as it was.
    const auto storedBefore = internalPresets[2].state.createCopy();
    ZarnAudioProcessor p;
    setParam (p, "split", 1.0f);
    p.loadFactoryPreset (2);
    // Loading the preset leaves split at 1.
    EXPECT_EQ (valueOf (p, "split"), 1.0f);
    setParam (p, "brightness", 0.9f);

    ZarnAudioProcessor fresh;
    restore (fresh, save (p));
    EXPECT_EQ (valueOf (fresh, "split"), 1.0f);
    EXPECT_FLOAT_EQ (valueOf (fresh, "brightness"), 0.9f);
    EXPECT_TRUE (internalPresets[2].state.isEquivalentTo (storedBefore));
}

namespace
{
/** Texts whose real nesting is 100,000 levels, hidden from a count of angle brackets. */
std::vector<std::pair<const char*, std::string>> deepStateTexts()
{
    // In each text, markup that the parser does not build as elements sits next to the real
    // levels. This markup is quoted values holding closing tags, comments, CDATA, processing
    // instructions, or the name of an unterminated entity. A depth found by counting angle
    // brackets would therefore be wrong.
    constexpr int levels = 100000;
    const auto wrap = [] (const std::string& children) {
        return stateText ("ZARNSettings", "kickFileName=\"*fat*\" version=\"1.0.0\"", children);
    };
    return {
        { "quoted attribute values", wrap (repeated ("<a b=\"/>\">", levels)) },
        { "single-quoted values", wrap (repeated ("<a b='</a></a>'>", levels)) },
        { "comments", wrap (repeated ("<a><!-- </a> -->", levels)) },
        { "CDATA", wrap (repeated ("<a><![CDATA[</a>]]>", levels)) },
        { "processing instructions", wrap (repeated ("<a><?p </a>?>", levels)) },
        { "an entity's text", wrap ("<a>&" + repeated ("<b>", levels) + ";</a>") },
        { "plain", wrap (repeated ("<a>", levels)) },
    };
}

/** Markup that the parser steps over without building an element: before the root, or after each level's
    opening tag. Each hides a "<a>" that a walk that misread it would count or miss. */
struct LevelShape
{
    const char* what;
    std::string beforeRoot;
    std::string betweenLevels;
};

std::vector<LevelShape> markupAroundLevels()
{
    // The last shape puts an instruction and a comment before the root, and all three kinds
    // between every pair of levels at once.
    return {
        { "a comment before the root", "<!-- <a><a> --> ", "" },
        { "a processing instruction before the root", "<?p <a><a>?> ", "" },
        { "comments between the levels", "", "<!-- <a> -->" },
        { "comments after text between the levels", "", "x<!-- <a> -->" },
        { "processing instructions between the levels", "", "<?p <a>?>" },
        { "CDATA between the levels", "", "<![CDATA[<a>]]>" },
        { "all of them", "<?p <a>?> <!-- <a> --> ", "<!--<a>--><?p <a>?><![CDATA[<a>]]>" },
    };
}

/** A state whose root holds the parameters and a chain of elements `levels` deep, the root's level included. */
std::string nestedStateText (const LevelShape& shape, const std::string& params, int levels)
{
    // Puts levels - 1 elements named a inside the root, each followed right away by betweenLevels,
    // and closes them all at the end. With 64, the root plus 63 of these makes 64 levels.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> " + shape.beforeRoot + "<ZARNSettings kickFileName=\"*fat*\">"
           + params + repeated ("<a>" + shape.betweenLevels, levels - 1) + repeated ("</a>", levels - 1)
           + "</ZARNSettings>";
}
} // namespace

TEST (State, DeepNestingIsRefusedHoweverItIsHidden)
{
    for (const auto& [what, text] : deepStateTexts())
    {
        SCOPED_TRACE (what);
        ZarnAudioProcessor p;
        setParam (p, "volume", 0.25f);
        p.loadKick ("*808*");
        const auto valuesBefore = allValues (p);
        const auto stateBefore = p.apvts.copyState();

        restore (p, makeBlock (text));

        EXPECT_EQ (allValues (p), valuesBefore);
        EXPECT_TRUE (p.apvts.copyState().isEquivalentTo (stateBefore));
        EXPECT_EQ (p.kickSlots.slot (1).analysis, nullptr); // "*fat*" was never loaded
    }
}

TEST (State, NestingLooksOnlyAtWhatTheParserBuilds)
{
    const std::string params = "<PARAM id=\"volume\" value=\"1.5\"/><PARAM id=\"tune\" value=\"-3\"/>";
    struct Case
    {
        const char* what;
        juce::MemoryBlock block;
        // Refused cases expect what a fresh instance holds: volume 0.6174, tune 0 and no kick.
        bool applied = true; // false: refused, nothing changes
    };
    std::vector<Case> cases;
    // Markup-like text where the parser builds no element.
    cases.push_back ({ "angle brackets in comments, values and CDATA",
                       makeBlock (stateText ("ZARNSettings", "kickFileName=\"*fat*\" note='" + repeated ("<a>", 200) + "'",
                                             "<!-- " + repeated ("<a>", 200) + " -->" + params
                                                 + "<X><![CDATA[" + repeated ("<a>", 200) + "]]></X>")) });
    // The text ends at its first zero byte: what follows it is never parsed.
    {
        const auto text = stateText ("ZARNSettings", "kickFileName=\"*fat*\"", params);
        juce::MemoryOutputStream out;
        const std::string after = repeated ("<a>", 100000);
        out.writeInt (0x21324356);
        // The length covers the text, its zero, the deep tail and the final zero, so the header
        // does not cut off the tail. Only the first zero byte ends the text the parser is given.
        out.writeInt ((int) (text.size() + 1 + after.size()));
        out.write (text.data(), text.size());
        out.writeByte (0);
        out.write (after.data(), after.size());
        out.writeByte (0);
        cases.push_back ({ "deep text after the zero byte", out.getMemoryBlock() });
    }
    // 64 levels, the root's included: the deepest the parser is given.
    cases.push_back ({ "64 levels", makeBlock (stateText ("ZARNSettings", "kickFileName=\"*fat*\"",
                                                          params + repeated ("<a>", 63) + repeated ("</a>", 63))) });
    // The same with what the parser steps over before the root or between the levels: each still counts 64.
    for (const auto& shape : markupAroundLevels())
        cases.push_back ({ shape.what, makeBlock (nestedStateText (shape, params, 64)) });

    // One level more is refused, however the levels are interleaved.
    cases.push_back ({ "65 levels", makeBlock (stateText ("ZARNSettings", "kickFileName=\"*fat*\"",
                                                          params + repeated ("<a>", 64) + repeated ("</a>", 64))),
                       false });
    for (const auto& shape : markupAroundLevels())
        cases.push_back ({ shape.what, makeBlock (nestedStateText (shape, params, 65)), false });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.what << (c.applied ? "" : ", one level too deep"));
        ZarnAudioProcessor p;
        p.setStateInformation (c.block.getData(), (int) c.block.getSize());
        EXPECT_FLOAT_EQ (valueOf (p, "volume"), c.applied ? 1.5f : 0.6174f);
        EXPECT_FLOAT_EQ (valueOf (p, "tune"), c.applied ? -3.0f : 0.0f);
        const KickSlot* kick = p.kickSlots.currentSlot();
        // Only an applied state loads its kick. A fresh instance has none otherwise.
        EXPECT_EQ (kick != nullptr, c.applied);
        if (kick != nullptr)
        {
            EXPECT_EQ (kick->name, "*fat*");
        }
    }
}

TEST (State, ACommentRightBeforeEachElementHidesNoLevel)
{
    // The parser steps over a comment and goes on at the character right after its "-->": here that
    // is the "<" of the next element, before the root and before every element inside it, with or
    // without text before the comment. A walk that stepped one character further would miss that "<"
    // and, with it, the nesting below it.
    const std::string params = "<PARAM id=\"volume\" value=\"1.5\"/><PARAM id=\"tune\" value=\"-3\"/>";
    for (const std::string before : { "<!--c-->", "x<!--c-->" })
        for (const int levels : { 64, 65 })
        {
            // 64 is the deepest nesting accepted: the root plus 63 elements named a.
            const bool applied = levels <= 64; // the root's level included
            SCOPED_TRACE (testing::Message() << "\"" << before << "\" before each element, " << levels << " levels");
            // Before the root goes only the comment, with any leading text stripped, since text is
            // not allowed there. Before every element inside the root goes the whole string, text
            // included.
            const auto comment = before.substr (before.find ('<'));
            const auto text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + comment + "<ZARNSettings kickFileName=\"*fat*\">"
                              + before + params + repeated (before + "<a>", levels - 1) + repeated ("</a>", levels - 1)
                              + "</ZARNSettings>";
            ZarnAudioProcessor p;
            restore (p, makeBlock (text));
            EXPECT_FLOAT_EQ (valueOf (p, "volume"), applied ? 1.5f : 0.6174f);
            EXPECT_FLOAT_EQ (valueOf (p, "tune"), applied ? -3.0f : 0.0f);
            EXPECT_EQ (p.kickSlots.currentSlot() != nullptr, applied);
        }
}

TEST (State, TextsThatWouldMisleadTheParserAreRefused)
{
    struct Case
    {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        // A hex character reference cut off by the end of the text makes the parser read past it.
        { "character reference at the end", "<?xml version=\"1.0\"?> <ZARNSettings kickFileName=\"*fat*\">&#x" },
        { "character reference at the end of a value", "<?xml version=\"1.0\"?> <ZARNSettings kickFileName=\"&#x" },
        // Declared entities are expanded by an unbounded recursion.
        { "declared entity", "<?xml version=\"1.0\"?> <!DOCTYPE z [<!ENTITY x \"&x;\">]> <ZARNSettings kickFileName=\"*fat*\">&x;</ZARNSettings>" },
        // Each entity without a closing semicolon sends the parser to the end of the text again.
        { "many open entities", stateText ("ZARNSettings", "kickFileName=\"*fat*\"", "<a>" + repeated ("&", 300000)) },
        // Text behind a processing instruction: the parser reads the same place again forever.
        { "instruction then text", "<ZARNSettings kickFileName=\"*fat*\"><?p?>x</ZARNSettings>" },
        { "instruction then text, deeper", "<ZARNSettings kickFileName=\"*fat*\"><a> <!--c--><?p?>x</a></ZARNSettings>" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ZarnAudioProcessor p;
        // Each text must be refused within 2 seconds, so a parse that loops or takes quadratic
        // time fails here instead of stalling the run.
        const auto start = std::chrono::steady_clock::now();
        restore (p, makeBlock (c.text));
        EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (2));
        // Refused: no kick, and volume at its fresh default.
        EXPECT_EQ (p.kickSlots.currentSlot(), nullptr);
        EXPECT_FLOAT_EQ (valueOf (p, "volume"), 0.6174f);
    }
}

TEST (State, CraftedValuesInAnyChildCountAsMissing)
{
    struct Case
    {
        const char* child;
        const char* id;
        float expected; // each parameter is set away from its default before the restore
    };
    const Case cases[] = {
        { "<X id=\"volume\" value=\"nan\"/>", "volume", 0.6174f },
        { "<PARAM id=\"volume\" value=\"abc\"/>", "volume", 0.6174f },
        { "<PARAM id=\"volume\" value=\"\"/>", "volume", 0.6174f },
        { "<PARAM id=\"volume\" value=\"0.5abc\"/>", "volume", 0.6174f },
        { "<PARAM id=\"volume\" value=\"0x1\"/>", "volume", 0.6174f },
        { "<PARAM id=\"volume\" value=\" 1.5 \"/>", "volume", 1.5f },
        { "<PARAM id=\"volume\" value=\"15e-1\"/>", "volume", 1.5f },
        { "<tune id=\"tune\" value=\"NaN\"/>", "tune", 0.0f },
        { "<PARAM id=\"tune\" value=\"1e39\"/>", "tune", 0.0f },
        { "<PARAM id=\"tune\" value=\"-inf\"/>", "tune", 0.0f },
        { "<Y id=\"borderNote\" value=\"nan\"/>", "borderNote", 11.0f },
        { "<PARAM id=\"borderNote\" value=\"-\"/>", "borderNote", 11.0f },
        { "<Z id=\"kickTranspose\" value=\"inf\"/>", "kickTranspose", -2.0f },
        { "<PARAM id=\"kickHold\" value=\"-nan\"/>", "kickHold", 200.0f },
        { "<PARAM id=\"kickHold\" value=\".\"/>", "kickHold", 200.0f },
        { "<PARAM id=\"split\" value=\"e1\"/>", "split", 0.0f },
        // The last child of an id is the one the framework keeps.
        { "<PARAM id=\"volume\" value=\"1.5\"/><Q id=\"volume\" value=\"nan\"/>", "volume", 0.6174f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.child);
        ZarnAudioProcessor p;
        // Six parameters are moved away from the values the cases expect, so a reset to those
        // values is visible. Bad text gives volume 0.6174, tune 0, borderNote 11, kickTranspose
        // -2, kickHold 200 and split 0.
        const char* awayIds[] = { "volume", "tune", "borderNote", "kickTranspose", "kickHold", "split" };
        const float awayValues[] = { 1.25f, 50.0f, 3.0f, 1.0f, 1000.0f, 1.0f };
        for (int i = 0; i < 6; ++i)
            setParam (p, awayIds[i], awayValues[i]);

        restore (p, makeBlock (stateText ("ZARNSettings", "kickFileName=\"*808*\"", c.child)));
        EXPECT_FLOAT_EQ (valueOf (p, c.id), c.expected);
        // Every normalised value stays finite, and the instance still renders a peak above 0.01. A
        // crafted value therefore neither reached the engine nor silenced it.
        for (auto* param : p.getParameters())
            EXPECT_TRUE (std::isfinite (param->getValue()));
        EXPECT_GT (renderedPeak (p), 0.01f);
    }
}

TEST (State, NonFiniteValuesFromTheHostNeverReachTheEngine)
{
    ZarnAudioProcessor p;
    p.loadKick ("*808*");
    ASSERT_GT (renderedPeak (p), 0.01f);
    for (const char* id : { "volume", "tune", "kickHold", "kickBassBlend", "bassRelease", "borderNote",
                            "borderOctave", "kickTranspose", "bassTranspose", "split" })
        p.apvts.getParameter (id)->setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());
    // The engine keeps sounding, and every smoother's current and target values stay finite.
    EXPECT_GT (renderedPeak (p), 0.01f);
    for (const auto& s : p.paramSmoothers)
        EXPECT_TRUE (std::isfinite (s.value) && std::isfinite (s.target));
}

TEST (State, AttributesAndEntitiesBeyondAnyRealStateAreRefused)
{
    // Past these the framework's parser and value tree take quadratic time (minutes at the sizes below).
    const auto attributes = [] (int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += " a" + std::to_string (i) + "=\"\"";
        return out;
    };
    struct Case
    {
        const char* what;
        std::string text;
        bool taken;
    };
    // The limits these cases pin are at most 4,096 entities or references in one attribute and at
    // most 256 attributes on one element. The 256 include kickFileName on the root, or id and
    // value on a child: 255 plus kickFileName is taken, while 65,535 plus kickFileName is refused.
    // The 4 MB case holds only 4,000 entities and is still refused.
    const Case cases[] = {
        { "1.5 million entities in one attribute",
          stateText ("ZARNSettings", "kickFileName=\"*fat*\" a=\"" + repeated ("&amp;", 1500000) + "\"", {}), false },
        { "4,097 entities in one attribute",
          stateText ("ZARNSettings", "kickFileName=\"*fat*\" a=\"" + repeated ("&lt;", 4097) + "\"", {}), false },
        { "4,096 escaped characters in one attribute",
          stateText ("ZARNSettings", "kickFileName=\"*fat*\" a=\"" + repeated ("&#65533;", 4096) + "\"", {}), true },
        { "a few entities spread over a 4 MB attribute",
          stateText ("ZARNSettings", "kickFileName=\"*fat*\" a=\"" + repeated ("&lt;" + std::string (1000, 'x'), 4000) + "\"", {}),
          false },
        { "65,536 attributes on the root", stateText ("ZARNSettings", "kickFileName=\"*fat*\"" + attributes (65535), {}), false },
        { "257 attributes on a child",
          stateText ("ZARNSettings", "kickFileName=\"*fat*\"", "<PARAM" + attributes (255) + " id=\"tune\" value=\"-3\"/>"), false },
        { "256 attributes on the root and on a child",
          stateText ("ZARNSettings", "kickFileName=\"*fat*\"" + attributes (255),
                     "<PARAM" + attributes (254) + " id=\"tune\" value=\"-3\"/>"), true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ZarnAudioProcessor p;
        restore (p, makeBlock (c.text));
        // Taken cases load *fat*. Refused ones leave no kick, and tune stays at its fresh value of
        // 0.
        if (c.taken)
        {
            ASSERT_NE (p.kickSlots.currentSlot(), nullptr);
            EXPECT_EQ (p.kickSlots.currentSlot()->name, "*fat*");
        }
        else
        {
            EXPECT_EQ (p.kickSlots.currentSlot(), nullptr);
            EXPECT_FLOAT_EQ (valueOf (p, "tune"), 0.0f);
        }
    }
}

TEST (State, TextThatIsNotWellFormedUtf8IsRefusedAndWholeCharactersAreKept)
{
    // The framework steps over a character by its lead byte: a cut one sent the walk past the end.
    // It also decodes what the standard does not allow: "k\xC0\xAF.wav" opened the file of those
    // bytes, and the next save named "k/.wav".
    TempDir temp;
    const std::string overlongName = temp.dir.getFullPathName().toStdString() + "/k\xC0\xAF.wav";
#if ! JUCE_WINDOWS
    // Named by its bytes: the framework's own path functions would read the slash in it.
    const auto plain = writeSineKick (temp.dir, "plain.wav");
    ASSERT_EQ (std::rename (plain.getFullPathName().toRawUTF8(), overlongName.c_str()), 0);
#endif
    // A valid state apart from the kick name, so the bytes of the name alone decide whether the
    // state is taken.
    const auto withName = [] (const std::string& name) {
        return stateText ("ZARNSettings", "kickFileName=\"" + name + "\" version=\"1.0.0\"", "<PARAM id=\"volume\" value=\"1.5\"/>");
    };
    struct Case
    {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        { "0xFF in a value at the end", "<ZARNSettings a=\"\xFF" },
        { "0xFF at the end", "<ZARNSettings kickFileName=\"*fat*\">\xFF" },
        { "a three-byte character cut after two", "<ZARNSettings kickFileName=\"*fat*\"><!-- \xE2\x82" },
        { "a four-byte character cut in a tag name", "<ZARNSettings kickFileName=\"*fat*\"><\xF0\x9F\x8E" },
        { "a lone continuation byte", stateText ("ZARNSettings", "kickFileName=\"*fat*\" a=\"\x80\"", {}) },
        { "a lead byte followed by ASCII", stateText ("ZARNSettings", "kickFileName=\"*fat*\" a=\"\xC3x\"", {}) },
        { "an overlong slash naming a file that exists", withName (overlongName) },
        { "an overlong slash in three bytes", withName ("*fat*\xE0\x80\xAF") },
        { "an overlong letter", withName ("*f\xC1\xA1t*") },
        { "an encoded surrogate", withName ("*fat*\xED\xA0\x80") },
        { "a code point past U+10FFFF", withName ("*fat*\xF4\x90\x80\x80") },
        { "a lead byte past U+10FFFF", withName ("*fat*\xF5\x80\x80\x80") },
        { "a surrogate by reference", withName ("*fat*&#xD800;") },
        { "a low surrogate by reference", withName ("*fat*&#57343;") },
        { "a reference past U+10FFFF", withName ("*fat*&#x110000;") },
        { "a decimal reference past U+10FFFF", withName ("*fat*&#1114112;") },
        { "a reference the framework would cut to 32 bits", withName ("*fat*&#4294967338;") },
        { "a surrogate by reference in text", stateText ("ZARNSettings", "kickFileName=\"*fat*\"", "<a>&#xDFFF;</a>") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ZarnAudioProcessor p;
        setParam (p, "volume", 0.25f);
        restore (p, makeBlock (c.text));
        // Each case is refused whole: no kick loads, volume stays 0.25, and kickFileName keeps the
        // *808* that a fresh instance holds.
        EXPECT_EQ (p.kickSlots.currentSlot(), nullptr);
        EXPECT_FLOAT_EQ (valueOf (p, "volume"), 0.25f);
        EXPECT_EQ (p.apvts.state["kickFileName"].toString(), "*808*");
    }

    // The last characters that are allowed, raw and by reference.
    for (const std::string name : { "*fat*\xF4\x8F\xBF\xBF\xED\x9F\xBF\xEE\x80\x80", "*fat*&#x10FFFF;&#xD7FF;&#xE000;" })
    {
        SCOPED_TRACE (name);
        ZarnAudioProcessor p;
        restore (p, makeBlock (withName (name)));
        EXPECT_FLOAT_EQ (valueOf (p, "volume"), 1.5f);
        // Both spellings end as the same stored string, because references are decoded into the
        // raw characters they name.
        EXPECT_EQ (p.apvts.state["kickFileName"].toString(),
                   juce::String::fromUTF8 ("*fat*\xF4\x8F\xBF\xBF\xED\x9F\xBF\xEE\x80\x80"));
    }

    // The 26-byte block exactly as a host may cut it: no terminating zero after the 0xFF.
    {
        ZarnAudioProcessor p;
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        // Length 18 covers the text alone. No zero byte follows, so the parse must stop at the
        // block's end.
        out.writeInt (18);
        out.write ("<ZARNSettings a=\"\xFF", 18);
        ASSERT_EQ (out.getDataSize(), 26u);
        p.setStateInformation (out.getData(), (int) out.getDataSize());
        EXPECT_EQ (p.kickSlots.currentSlot(), nullptr);
    }

    // Whole characters of every length stay as written, through a restore, a save (which escapes them
    // all) and another restore; so does a path as long as Linux allows, every character escaped.
    const std::string shortPath = "/home/j\xC3\xBCrgen/\xE2\x82\xAC/\xF0\x9F\x8E\xB5 kick.wav";
    // 1,364 three-byte characters, plus the slash and ".wav", make 4,097 bytes.
    const std::string longPath = "/" + repeated ("\xE2\x82\xAC", 1364) + ".wav";
    for (const auto& path : { shortPath, longPath })
    {
        // The string that the restore must hold for these valid bytes, and that must survive the
        // save.
        const auto name = juce::String::fromUTF8 (path.c_str());
        ZarnAudioProcessor p;
        restore (p, makeBlock (stateText ("ZARNSettings", "kickFileName=\"" + path + "\"", "<PARAM id=\"tune\" value=\"-3\"/>")));
        EXPECT_FLOAT_EQ (valueOf (p, "tune"), -3.0f);
        EXPECT_EQ (p.apvts.state["kickFileName"].toString(), name);
        ZarnAudioProcessor reopened;
        restore (reopened, save (p));
        EXPECT_FLOAT_EQ (valueOf (reopened, "tune"), -3.0f);
        EXPECT_EQ (reopened.apvts.state["kickFileName"].toString(), name);
    }
}

TEST (State, RepeatedAttributesPlayAndSaveTheFirst)
{
    ZarnAudioProcessor p;
    restore (p, makeBlock (stateText ("ZARNSettings", "kickFileName=\"*fat*\" version=\"1.0.0\" kickFileName=\"*raw*\"",
                                      "<PARAM id=\"tune\" value=\"-3\" value=\"7\"/><PARAM id=\"volume\" value=\"1.5\"/>")));
    // kickFileName appears twice, and the first spelling, *fat*, is the one played. tune has value
    // twice, and the first, -3, is the one taken.
    ASSERT_NE (p.kickSlots.currentSlot(), nullptr);
    EXPECT_EQ (p.kickSlots.currentSlot()->name, "*fat*");
    EXPECT_FLOAT_EQ (valueOf (p, "tune"), -3.0f);
    EXPECT_FLOAT_EQ (valueOf (p, "volume"), 1.5f);

    const auto saved = textOf (save (p));
    EXPECT_TRUE (saved.contains ("kickFileName=\"*fat*\""));
    // The save keeps only the first: *raw* is gone from the text.
    EXPECT_FALSE (saved.contains ("*raw*"));

    // The saved project reopens with the same kick and values.
    ZarnAudioProcessor reopened;
    restore (reopened, save (p));
    ASSERT_NE (reopened.kickSlots.currentSlot(), nullptr);
    EXPECT_EQ (reopened.kickSlots.currentSlot()->name, "*fat*");
    EXPECT_FLOAT_EQ (valueOf (reopened, "tune"), -3.0f);
}

namespace
{
/** The number that a saved state gives a parameter, read as the framework reads it. */
double savedValueOf (ZarnAudioProcessor& p, const juce::String& id)
{
    // Returns NaN when the save does not parse or has no child with this id. NaN equals nothing,
    // so a comparison with it fails.
    const auto xml = juce::parseXML (textOf (save (p)));
    if (xml == nullptr)
        return std::numeric_limits<double>::quiet_NaN();
    for (const auto* child : xml->getChildIterator())
        if (child->getStringAttribute ("id") == id)
            return child->getDoubleAttribute ("value");
    return std::numeric_limits<double>::quiet_NaN();
}
} // namespace

TEST (State, AValuePastItsBoundIsSavedAsTheParameterHoldsIt)
{
    // Each value rounds, as a float, to the bound that the parameter is clamped to.
    struct Case
    {
        const char* id;
        const char* text;
        float held;
    };
    // 2.0000000000002 is past volume's top but rounds as a float to exactly 2. -1e-46 lies below
    // the smallest float subnormal and rounds to volume's bottom of 0. The save must write the
    // float the parameter holds, not the longer input.
    const Case cases[] = {
        { "volume", "2.0000000000002", 2.0f },
        { "volume", "-1e-46", 0.0f },
        { "kickDecay", "10000.0001", 10000.0f },
        { "tune", "1.5", 1.5f }, // within the range: kept as it is
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.id << " = " << c.text);
        ZarnAudioProcessor p;
        restore (p, makeBlock (stateText ("ZARNSettings", "kickFileName=\"*808*\"",
                                          std::string ("<PARAM id=\"") + c.id + "\" value=\"" + c.text + "\"/>")));
        EXPECT_EQ (valueOf (p, c.id), c.held);
        // An exact comparison: the saved double must be the held float with nothing added.
        EXPECT_EQ (savedValueOf (p, c.id), (double) c.held);

        ZarnAudioProcessor reopened;
        restore (reopened, save (p));
        EXPECT_EQ (valueOf (reopened, c.id), c.held);
        EXPECT_EQ (savedValueOf (reopened, c.id), (double) c.held);
    }
}

TEST (State, EveryStateTheRestoreTakesSavesAStateItTakesAgain)
{
    // The framework's writer puts an entity for every character that is not ASCII, for the characters
    // XML reserves and for control characters, however the restored text held them. The restore counts
    // them the same way, so that what it takes it also takes back from its own save.
    const std::string euro = "\xE2\x82\xAC";
    const std::string note = "\xF0\x9F\x8E\xB5";
    const auto attributes = [] (int n, const std::string& value) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += " a" + std::to_string (i) + "=\"" + value + "\"";
        return out;
    };
    struct Case
    {
        const char* what;
        std::string rootAttributes;
        bool taken;
    };
    // 4,096 characters per attribute is the most allowed, each counted as the escape the writer
    // will turn it into. 1,024 groups of four make 4,096, and a trailing "\r" or "\n" makes 4,097,
    // which is refused. 4,096 "&#65;" references sit exactly at the limit and are taken.
    const Case cases[] = {
        { "a kick name of 4,096 raw euro signs", "kickFileName=\"/" + repeated (euro, 4096) + "\"", true },
        { "a kick name of 4,097 raw euro signs", "kickFileName=\"/" + repeated (euro, 4097) + "\"", false },
        { "a kick name of 4,096 euro signs by reference", "kickFileName=\"/" + repeated ("&#8364;", 4096) + "\"", true },
        { "4,096 raw characters the writer escapes", "kickFileName=\"*fat*\" a=\"" + repeated ("<\t>\x01", 1024) + "\"", true },
        { "4,097 raw characters the writer escapes", "kickFileName=\"*fat*\" a=\"" + repeated ("<\t>\x01", 1024) + "\r\"", false },
        { "4,097 escaped and raw characters", "kickFileName=\"*fat*\" a=\"" + repeated ("&lt;" + euro, 2048) + "\n\"", false },
        { "an entity named by 4,096 characters the writer escapes", "kickFileName=\"*fat*\" a=\"&" + repeated ("<", 4096) + ";\"", true },
        { "an entity named by 4,097 characters the writer escapes", "kickFileName=\"*fat*\" a=\"&" + repeated ("<", 4097) + ";\"", false },
        { "references the writer does not escape", "kickFileName=\"*fat*\" a=\"" + repeated ("&#65;", 4096) + "\"", true },
        // Each value's copies are charged as the parser of the next save would make them.
        { "three values of 4,096 raw four-byte characters", "kickFileName=\"*fat*\"" + attributes (3, repeated (note, 4096)), true },
        { "five values of 4,096 raw four-byte characters", "kickFileName=\"*fat*\"" + attributes (5, repeated (note, 4096)), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ZarnAudioProcessor p;
        restore (p, makeBlock (stateText ("ZARNSettings", c.rootAttributes + " version=\"1.0.0\"", "<PARAM id=\"tune\" value=\"-3\"/>")));
        EXPECT_FLOAT_EQ (valueOf (p, "tune"), c.taken ? -3.0f : 0.0f);
        if (! c.taken)
            continue;

        const auto saved = save (p);
        ZarnAudioProcessor reopened;
        restore (reopened, saved);
        EXPECT_FLOAT_EQ (valueOf (reopened, "tune"), -3.0f);
        // The reopened tree equals the first, and its save matches the first save byte for byte. A
        // taken state is thus unchanged by a further save and restore.
        EXPECT_TRUE (reopened.apvts.state.isEquivalentTo (p.apvts.state));
        EXPECT_EQ (textOf (save (reopened)), textOf (saved));
    }
}

TEST (State, AStateThatNamesNoKickKeepsTheKickThatSounds)
{
    struct Case
    {
        const char* what;
        const char* attributes;
        const char* sounding; // loaded before the restore; null: a new instance that loaded nothing yet
        const char* expected; // the kick that sounds after the restore, and the name saved
    };
    // An absent or empty name keeps the kick already sounding. With nothing loaded, the restore
    // falls back to *808*.
    const Case cases[] = {
        { "no name", "version=\"1.0.0\"", "*raw*", "*raw*" },
        { "an empty name", "kickFileName=\"\" version=\"1.0.0\"", "*raw*", "*raw*" },
        { "no name, nothing loaded yet", "version=\"1.0.0\"", nullptr, "*808*" },
        { "an empty name, nothing loaded yet", "version=\"1.0.0\" kickFileName=\"\"", nullptr, "*808*" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ZarnAudioProcessor p;
        if (c.sounding != nullptr)
            p.loadKick (c.sounding);
        restore (p, makeBlock (stateText ("ZARNSettings", c.attributes, "<PARAM id=\"tune\" value=\"-3\"/>")));
        EXPECT_FLOAT_EQ (valueOf (p, "tune"), -3.0f);
        EXPECT_EQ (p.apvts.state["kickFileName"].toString(), c.expected);
        ASSERT_NE (p.kickSlots.currentSlot(), nullptr);
        EXPECT_EQ (p.kickSlots.currentSlot()->name, c.expected);
        // The kick is loaded with its analysis, not merely named.
        EXPECT_NE (p.kickSlots.currentSlot()->analysis, nullptr);

        ZarnAudioProcessor reopened;
        restore (reopened, save (p));
        ASSERT_NE (reopened.kickSlots.currentSlot(), nullptr);
        EXPECT_EQ (reopened.kickSlots.currentSlot()->name, c.expected);
        EXPECT_FLOAT_EQ (valueOf (reopened, "tune"), -3.0f);
    }
}
