#pragma once

// Constant data that the processor, the editor and the scope share: palette, fonts, fixed texts,
// the choice boxes' item lists, the factory presets and the built-in kicks. Everything here is built
// once when the module loads (in the order of SharedConstants.cpp) and only read afterwards.

#include <array>
#include <string>

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include "shared/ParameterTables.h"

// ---------------------------------------------------------------------------------------------
// Palette
// ---------------------------------------------------------------------------------------------
extern const juce::Colour themeColour;   // 0xff2381b1, the bass
extern const juce::Colour accentColour;  // 0xffe65ec2
extern const juce::Colour kickColour;    // 0xfff1f10e
extern const juce::Colour detuneColour;  // 0xff30efb2

/** 0xfff27c66 halfway toward kickColour (0xfff1b63a). */
extern const juce::Colour kickMixColour;

// ---------------------------------------------------------------------------------------------
// Fonts and fixed texts
// ---------------------------------------------------------------------------------------------
struct FontSpec
{
    juce::String typefaceName;
    int height;

    juce::Font toFont() const { return juce::Font (typefaceName, (float) height, juce::Font::plain); }
};

extern const FontSpec captionFont;
extern const FontSpec controlFont;
extern const FontSpec scopeFont;
extern const FontSpec sectionFont;

struct TextItem
{
    juce::String text;
    int x, y, width, height;
    int justification;
    juce::Colour colour;
};

extern const TextItem presetBoxItem;

// ---------------------------------------------------------------------------------------------
// Choice boxes and section labels
// ---------------------------------------------------------------------------------------------
/** Item i is the transposition value i - 5; all but "no transpose" are padded to 14 characters. */
extern const juce::StringArray transposeNames;
inline constexpr std::array<const char*, 12> noteNames { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
extern const juce::StringArray octaveNames;
extern const std::array<juce::StringArray, numChoiceParams> choiceItemLists;
extern const std::array<juce::String, 3> sectionTitles;

// ---------------------------------------------------------------------------------------------
// Factory presets
// ---------------------------------------------------------------------------------------------
struct InternalPreset
{
    juce::String name;
    juce::ValueTree state;
};

constexpr int numInternalPresets = 9;
extern const std::array<InternalPreset, numInternalPresets> internalPresets;

// ---------------------------------------------------------------------------------------------
// Built-in kicks
// ---------------------------------------------------------------------------------------------
struct KickSampleEntry
{
    juce::String name;     // begins and ends with '*'
    const char* wavData;   // the embedded RIFF/WAVE file, never copied
    int size;
};

constexpr int numKickSampleEntries = 3;
extern const std::array<KickSampleEntry, numKickSampleEntries> kickSampleEntries;

// ---------------------------------------------------------------------------------------------
// Scope shader sources
// ---------------------------------------------------------------------------------------------
/** GLSL text of a colour: "vec4(float(R)/255.0, float(G)/255.0, float(B)/255.0, float(A)/255.0)". */
std::string colourToGlslVec4 (juce::uint32 argb);

// Built after the kicks above, in this order; they read the palette, so they live in the same unit.
extern const std::string colourFragmentSource;
extern const std::string colourVertexSource;
extern const std::string persistenceFragmentSource;
extern const std::string persistenceVertexSource;
