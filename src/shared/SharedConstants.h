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
// The editor's knob tables, indexed like floatParamIds
// ---------------------------------------------------------------------------------------------
inline constexpr std::array<const char*, numFloatParams> paramTooltips {
    "Main output volume.",
    "Fine tune.",
    "Kick decay time.",
    "Kick sustain level.",
    "Kick release time.",
    "Kick slide time.",
    "The time before the kick starts to blend with the bass when they sound simultaneously.",
    "The time during which the kick blends with the bass.",
    "The intensity with which the kick adjusts the bass wave to prevent phase cancellation.",
    "Bass output volume.",
    "Overtones saturation.",
    "Even harmonic weight.",
    "The upper limit of the virtualized frequencies.",
    "Virtual pitch reveal rate.",
    "Bass note oscillation frequency.",
    "Bass note oscillation amplitude.",
    "Overtones tune offset.",
    "Bass attack time.",
    "Bass decay time.",
    "Bass sustain level.",
    "Bass release time.",
    "Bass slide time."
};

inline constexpr std::array<const char*, numFloatParams> knobCaptions {
    "volume", "tune", "D", "S", "R", "slide", "hold", "blend", "magnetics", "gain", "bright", "color",
    "hp", "rate", "freq", "amp", "detune", "A", "D", "S", "R", "slide"
};

// Where a caption sits: 0 above its knob, 1 below, 2 centred on it.
inline constexpr std::array<int, numFloatParams> knobCaptionPositions {
    0, 0, 2, 2, 2, 0, 0, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0, 2, 2, 2, 2, 0
};

struct GridCell
{
    int column;
    int row;
};

inline constexpr std::array<GridCell, numFloatParams> knobCells { {
    { 0, 0 }, { 1, 0 }, { 6, 0 }, { 7, 0 }, { 8, 0 }, { 9, 0 }, { 10, 0 }, { 10, 1 }, { 10, 5 }, { 10, 7 },
    { 0, 6 }, { 0, 8 }, { 2, 6 }, { 2, 8 }, { 3, 6 }, { 3, 8 }, { 4, 7 }, { 5, 7 }, { 6, 7 }, { 7, 7 },
    { 8, 7 }, { 9, 7 }
} };

inline constexpr std::array<int, 12> knobColumnX { 38, 93, 113, 188, 250, 315, 370, 425, 480, 535, 590, 644 };
// The last row holds no control.
inline constexpr std::array<int, 10> knobRowY { 22, 79, 130, 164, 198, 244, 299, 329, 344, 401 };
inline constexpr std::array<GridCell, numChoiceParams> choiceCells { { { 10, 2 }, { 10, 4 }, { 10, 3 }, { 11, 3 } } };
inline constexpr std::array<int, 3> sectionLabelX { 21, 96, 171 };

/** The knobs' fill colours; the five kick knobs hold kickMixColour, which the editor shows as
    kickColour. Defined beside the palette, which it reads at module load. */
extern const std::array<juce::Colour, numFloatParams> knobFillColours;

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
