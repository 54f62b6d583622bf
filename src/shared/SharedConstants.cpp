#include "shared/SharedConstants.h"

#include "shared/FactoryPresetTexts.h"

#include <BinaryData.h>

// Every object of the shared constants lives in this one file, so their construction order is the
// order of definition below; the later ones (item lists) copy the earlier ones (transposeNames).

namespace
{
juce::String letterColumn (const char* word)
{
    juce::String s;
    for (auto* c = word; *c != 0; ++c)
    {
        if (c != word)
            s << "\n";
        s << juce::String::charToString ((juce::juce_wchar) (unsigned char) *c);
    }
    return s;
}

InternalPreset makePreset (const FactoryPresetText& text)
{
    InternalPreset preset;
    preset.name = text.name;
    const juce::String source (juce::CharPointer_UTF8 (text.xml));
    if (auto xml = juce::parseXML (source))
        preset.state = juce::ValueTree::fromXml (*xml);
    return preset;
}
} // namespace

// juce::Colour has no constant initialisation, so the palette is defined here, ahead of its users.
const juce::Colour themeColour { 0xff2381b1 };
const juce::Colour accentColour { 0xffe65ec2 };
const juce::Colour kickColour { 0xfff1f10e };
const juce::Colour detuneColour { 0xff30efb2 };

const std::array<juce::String, 3> sectionTitles { letterColumn ("timbre"), letterColumn ("reveal"), letterColumn ("LFO") };

const juce::StringArray transposeNames {
    "5 octaves up  ", "4 octaves up  ", "3 octaves up  ", "2 octaves up  ", "1 octave up   ",
    "no transpose",
    "1 octave down ", "2 octaves down", "3 octaves down", "4 octaves down", "5 octaves down"
};

const juce::StringArray octaveNames { "0", "1", "2", "3", "4", "5" };

const std::array<juce::StringArray, numChoiceParams> choiceItemLists {
    transposeNames,
    transposeNames,
    juce::StringArray (noteNames.data(), (int) noteNames.size()),
    octaveNames
};

const juce::Colour kickMixColour = juce::Colour (0xfff27c66).interpolatedWith (kickColour, 0.5f);

const std::array<juce::Colour, numFloatParams> knobFillColours {
    accentColour, accentColour,
    kickMixColour, kickMixColour, kickMixColour, kickMixColour, kickMixColour,
    accentColour, accentColour,
    themeColour, themeColour, themeColour, themeColour, themeColour,
    detuneColour, detuneColour, detuneColour,
    themeColour, themeColour, themeColour, themeColour, themeColour
};

const TextItem presetBoxItem { "internal presets", 13, 52, 120, 20,
                               juce::Justification::bottomLeft, themeColour.withBrightness (0.75f) };

const FontSpec captionFont { "trypewriter", 10 };
const FontSpec controlFont { "trypewriter", 12 };
const FontSpec scopeFont { "trypewriter", 14 };
const FontSpec sectionFont { "trypewriter", 18 };

const std::array<InternalPreset, numInternalPresets> internalPresets {
    makePreset (factoryPresetTexts[0]), makePreset (factoryPresetTexts[1]), makePreset (factoryPresetTexts[2]),
    makePreset (factoryPresetTexts[3]), makePreset (factoryPresetTexts[4]), makePreset (factoryPresetTexts[5]),
    makePreset (factoryPresetTexts[6]), makePreset (factoryPresetTexts[7]), makePreset (factoryPresetTexts[8])
};

const std::array<KickSampleEntry, numKickSampleEntries> kickSampleEntries { {
    { "*808*", ZarnBinaryData::kick808_wav, ZarnBinaryData::kick808_wavSize },
    { "*fat*", ZarnBinaryData::kickFat_wav, ZarnBinaryData::kickFat_wavSize },
    { "*raw*", ZarnBinaryData::kickRaw_wav, ZarnBinaryData::kickRaw_wavSize },
} };
