/*
 * Builds the shared constants that SharedConstants.h declares when the module loads: the palette,
 * the section titles, the choice item lists, the knob fill colours, the fonts, the preset box
 * text, the factory presets parsed from their XML texts, the table of embedded kick WAV files and
 * the four GLSL sources of the scope. They are all namespace-scope objects of one translation
 * unit, so each may read only the objects defined above it. kickMixColour reads kickColour,
 * choiceItemLists copies transposeNames and octaveNames, and the shader sources read the palette.
 * The helpers in the anonymous namespace are called only from these initialisers.
 */
#include "shared/SharedConstants.h"

#include "shared/FactoryPresetTexts.h"

#include <BinaryData.h>

// Every object of the shared constants lives in this one file, so their construction order is the
// order of definition below; the later ones (item lists) copy the earlier ones (transposeNames).

namespace
{
// Stacks the characters of word one per line for the vertical section titles: "LFO" becomes
// "L\nF\nO", and an empty word gives an empty string. The newline goes before every character but
// the first, so none is left at the end. Each byte is cast through unsigned char before widening,
// so a byte of 0x80 or more becomes one character in 128..255 rather than a negative code point.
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

// The name is taken as is, and the text is read as UTF-8 and parsed as XML. When parsing fails,
// state stays a default-constructed ValueTree, which is invalid, so the preset carries its name
// but no state.
InternalPreset makePreset (const FactoryPresetText& text)
{
    InternalPreset preset;
    preset.name = text.name;
    const juce::String source (juce::CharPointer_UTF8 (text.xml));
    if (auto xml = juce::parseXML (source))
        preset.state = juce::ValueTree::fromXml (*xml);
    return preset;
}

// The vertex shader of both scope programs: one full-viewport quad with its texture coordinates.
const char* const scopeVertexShader = R"glsl(#version 330 core
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aTexCoord;
out vec2 TexCoord;

void main()
{
    gl_Position = vec4(aPos.x, aPos.y, 0.0, 1.0);
    TexCoord = aTexCoord;
}
)glsl";

// Persistence pass: coverage of each pixel's signal height by the five nested bands of the kick
// (data rows 0, 3, .., 12) and of the bass (rows 1, 4, .., 13), blended into the previous picture
// in whole 0.004 steps with random rounding, so that 8-bit channels still move slowly and evenly.
const char* const persistenceBody = R"glsl(const float yMin = yStep / 2.0;
uniform sampler2D uDataTex;
uniform sampler2D uPrevTex;
uniform float uSpreadStep;
uniform float uRandSeed;
in vec2 TexCoord;

float pairToFloat(float hi, float lo)
{
    return (hi + lo / 255.0) * 2.0 - 1.0;
}

float getAreaW(float xPos, float yPos, int rowOffset)
{
    float mins[5];
    float maxs[5];
    for (int i = 0; i < 5; ++i)
    {
        vec4 texel = texture(uDataTex, vec2(xPos, yMin + yStep * float(rowOffset + 3 * i)));
        mins[i] = pairToFloat(texel.a, texel.r);
        maxs[i] = pairToFloat(texel.g, texel.b);
    }

    int rangeNum = -1;
    for (int i = 4; i >= 0; --i)
        if (mins[i] < yPos && yPos < maxs[i])
            rangeNum = i;

    if (rangeNum == -1)
        return 0.0;
    if (rangeNum == 0)
        return 1.0;

    int k = rangeNum;
    int p = k - 1;
    bool down = yPos < (mins[p] + maxs[p]) * 0.5;
    float a = down ? min(mins[k], mins[p]) : max(maxs[k], maxs[p]);
    float b = down ? max(mins[k], mins[p]) : min(maxs[k], maxs[p]);
    return clamp((yPos - a) / (b - a), 0.0, 1.0) * 0.25 + 0.25 * float(4 - k);
}

float stochMix(float preV, float newV, float k, float d, float r)
{
    float target = mix(preV, newV, k);
    float s = (target - preV) / d;
    bool neg = s < 0.0;
    s = abs(s);
    float n = floor(s);
    if (r < s - n)
        n += 1.0;
    return neg ? preV - n * d : preV + n * d;
}

void main()
{
    float x = TexCoord.x;
    float y = TexCoord.y * 2.0 - 1.0;
    float kickW = getAreaW(x, y, 0);
    float bassW = getAreaW(x, y, 1);
    vec4 prev = texture(uPrevTex, TexCoord);

    int seedN = int((kickW * 2.0 + bassW * 3.0 + prev.r * 5.0 + prev.g * 7.0 + uRandSeed * 13.0) * 100000.0);
    float rand = float(seedN % 3571) / 3571.0;

    float fromCentre = 0.75 - x;
    float spread = max(uSpreadStep / (1.0 + fromCentre * fromCentre * 7.0 / (1.1 - x)), 0.002);

    float red = stochMix(prev.r, min(kickW, 1.0), spread, 0.004, rand);
    float green = stochMix(prev.g, min(bassW, 1.0), spread, 0.004, rand);
    gl_FragColor = vec4(red, green, min(kickW + bassW, 1.0), 1.0);
}
)glsl";

// Colour pass: a short horizontal blur of the persistence picture, coverage turned into the palette's
// kick and bass colours (bands light up at their edges, not deep inside), over background and time grid.
const char* const colourBody = R"glsl(const float yMin = yStep / 2.0;
uniform sampler2D uDataTex;
uniform sampler2D uImageTex;
uniform float uGridDispl;
uniform float uGridSegm;
in vec2 TexCoord;

float wToC(float w, float k)
{
    if (w < 0.5)
        return w * 2.0;
    return max(1.0 - (w - 0.5) * k, 0.0);
}

float getVerW(float segmL, float displ, float r)
{
    float b = 1.0 - displ;
    float s = abs(b - TexCoord.x) / segmL;
    float dist = abs(s - floor(s + 0.5)) * segmL;
    return dist < r ? 1.0 - dist / r : 0.0;
}

float getGorW(float segms, float r)
{
    float s = TexCoord.y * segms;
    float dist = abs(s - floor(s + 0.5)) / segms;
    return dist < r ? 1.0 - dist / r : 0.0;
}

void main()
{
    vec4 imageCol = texture(uImageTex, TexCoord);
    float w = 0.95;
    float wSum = 1.0;
    for (int i = 0; i < 6; ++i)
    {
        vec2 offset = vec2(float(i) * xStep, 0.0);
        imageCol += w * (texture(uImageTex, TexCoord - offset) + texture(uImageTex, TexCoord + offset));
        wSum += 2.0 * w;
        w -= 0.18;
    }
    imageCol /= wSum;

    vec4 texVal = texture(uDataTex, vec2(TexCoord.x, yMin + yStep * 15.0));
    float kickBody = texVal.a;
    float kickTune = texVal.r;
    float bassLfo = texVal.g;
    float bassDetune = texVal.b;

    float kpchW = wToC(imageCol.r, 3.0);
    float kickW = wToC(imageCol.r, 6.0);
    float bassW = wToC(imageCol.g, 5.0);
    float detuneW = min(bassLfo + bassDetune * 2.0 * (1.0 - bassW * bassW), 1.0);

    kickW *= imageCol.b;
    bassW *= imageCol.b;
    kpchW *= imageCol.b;
    kickW = kickW + (kpchW - kickW) * kickBody * kickTune;

    vec4 bassCol = mix(bassColNorm, bassColDetn, detuneW);

    float lineR = (1.0 + imageCol.b) * 0.003;
    float gridW = getGorW(4.0, (1.0 + imageCol.b) * 0.01);
    float gridWVer = max(getVerW(uGridSegm, uGridDispl, lineR) * (1.0 + uGridSegm),
                         getVerW(uGridSegm * 0.1, uGridDispl, lineR) * uGridSegm);
    gridW = max(gridW, gridWVer) * (0.4 - 0.2 * imageCol.b);
    vec4 bgGridCol = mix(bgCol, gridCol, gridW);

    float sumW = kickW + bassW;
    float kickK = sumW > 0.0001 ? kickW / sumW : 0.5;
    vec4 instCol = mix(bassCol, kickCol, kickK);
    gl_FragColor = mix(bgGridCol, instCol, min(sumW, 1.0));
}
)glsl";

// Prepends the constants that colourBody uses but does not declare, so they must come before the
// body. xStep is 0.2 / 512 = 0.000390625, so the blur taps at i * xStep reach 0.00195 to each
// side. yStep is 1 / 16 = 0.0625, so yMin = 0.03125 and row 15 is sampled at 0.96875, the centres
// of the first and last of 16 equal rows.
std::string makeColourFragmentSource()
{
    std::string s;
    // A GLSL #version directive must open the source, so it goes in before any constant.
    s += "#version 130\n";
    s += "const float xStep = (0.2 / float(" + std::to_string (512) + "));\n";
    s += "const float yStep = (1.0 / float(" + std::to_string (16) + "));\n";
    s += "const vec4 kickCol = " + colourToGlslVec4 (kickColour.getARGB()) + ";\n";
    s += "const vec4 bassColNorm = " + colourToGlslVec4 (themeColour.getARGB()) + ";\n";
    s += "const vec4 bassColDetn = " + colourToGlslVec4 (detuneColour.getARGB()) + ";\n";
    // The grid and background colours are themeColour scaled to 0.3234 and 0.49 of its brightness.
    // The colours become GLSL literals through colourToGlslVec4, which is declared in the header
    // and so can be called before its definition below.
    s += "const vec4 gridCol = " + colourToGlslVec4 (themeColour.withMultipliedBrightness (0.3234f).getARGB()) + ";\n";
    s += "const vec4 bgCol = " + colourToGlslVec4 (themeColour.withMultipliedBrightness (0.49f).getARGB()) + ";\n";
    // In the body's blur, the weights run 0.95, 0.77, 0.59, 0.41, 0.23 and 0.05, each used on both
    // sides, and i = 0 samples the centre again. wSum therefore ends at 1 + 2 × 3.0 = 7.0, and the
    // division makes the weights sum to one.
    s += colourBody;
    return s;
}

// The persistence body needs only yStep: it reads data row r at yMin + yStep * r, so row 12 is
// read at 0.03125 + 0.75 = 0.78125.
std::string makePersistenceFragmentSource()
{
    std::string s;
    s += "#version 130\n";
    s += "const float yStep = (1.0 / float(" + std::to_string (16) + "));\n";
    // stochMix moves in whole 0.004 steps. With preV 0.5, newV 1.0 and k 0.002, the target is
    // 0.501 and s = 0.25, so n is 0 and becomes 1 only when r < 0.25. The mean move is then 0.001,
    // even though 8-bit channels cannot hold it.
    s += persistenceBody;
    return s;
}
} // namespace

// juce::Colour has no constant initialisation, so the palette is defined here, ahead of its users.
const juce::Colour themeColour { 0xff2381b1 };
const juce::Colour accentColour { 0xffe65ec2 };
const juce::Colour kickColour { 0xfff1f10e };
const juce::Colour detuneColour { 0xff30efb2 };

// Each title is built with letterColumn, so it reads top to bottom.
const std::array<juce::String, 3> sectionTitles { letterColumn ("timbre"), letterColumn ("reveal"), letterColumn ("LFO") };

// Eleven items for the transposition range -5..5, where item i stands for i - 5: index 0, "5
// octaves up  ", is value -5, and index 5, "no transpose", is value 0.
const juce::StringArray transposeNames {
    "5 octaves up  ", "4 octaves up  ", "3 octaves up  ", "2 octaves up  ", "1 octave up   ",
    "no transpose",
    "1 octave down ", "2 octaves down", "3 octaves down", "4 octaves down", "5 octaves down"
};

// Six items, one for each value of borderOctave's range 0..5.
const juce::StringArray octaveNames { "0", "1", "2", "3", "4", "5" };

// One list per choice parameter, in the order of choiceParamIds, with one item per value of its
// range: 11, 11, 12 and 6. The entries are copies, so transposeNames and octaveNames must be
// defined above this line.
const std::array<juce::StringArray, numChoiceParams> choiceItemLists {
    transposeNames,
    transposeNames,
    juce::StringArray (noteNames.data(), (int) noteNames.size()),
    octaveNames
};

// Must stay below kickColour, which it reads at construction. A factor of 0.5 takes each channel
// halfway between the two colours.
const juce::Colour kickMixColour = juce::Colour (0xfff27c66).interpolatedWith (kickColour, 0.5f);

// Indexed like floatParamIds. accentColour is used for volume and tune, kickMixColour for
// kickDecay..kickHold, and accentColour for kickBassBlend and magnetics. themeColour covers
// bassGain..revealRate, detuneColour covers lfoFreq, lfoAmp and detune, and themeColour covers the
// five bass knobs: 2 + 5 + 2 + 5 + 3 + 5 = 22.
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

// One preset per factory text, in the same order. A text whose XML does not parse yields a preset
// with its name and an invalid state.
const std::array<InternalPreset, numInternalPresets> internalPresets {
    makePreset (factoryPresetTexts[0]), makePreset (factoryPresetTexts[1]), makePreset (factoryPresetTexts[2]),
    makePreset (factoryPresetTexts[3]), makePreset (factoryPresetTexts[4]), makePreset (factoryPresetTexts[5]),
    makePreset (factoryPresetTexts[6]), makePreset (factoryPresetTexts[7]), makePreset (factoryPresetTexts[8])
};

// Each entry points at the embedded WAV bytes and their size instead of holding a copy.
const std::array<KickSampleEntry, numKickSampleEntries> kickSampleEntries { {
    { "*808*", ZarnBinaryData::kick808_wav, ZarnBinaryData::kick808_wavSize },
    { "*fat*", ZarnBinaryData::kickFat_wav, ZarnBinaryData::kickFat_wavSize },
    { "*raw*", ZarnBinaryData::kickRaw_wav, ZarnBinaryData::kickRaw_wavSize },
} };

// Reorders ARGB into GLSL's RGBA: red from bits 16..23, green from 8..15, blue from 0..7 and alpha
// from 24..31. Each channel is written as an integer over 255.0, so the shader does the division.
// For example, 0x80ff0000 gives vec4(float(255)/255.0, float(0)/255.0, float(0)/255.0,
// float(128)/255.0).
std::string colourToGlslVec4 (juce::uint32 argb)
{
    const auto channel = [argb] (int shift) { return "float(" + std::to_string ((argb >> shift) & 0xffu) + ")/255.0"; };
    return "vec4(" + channel (16) + ", " + channel (8) + ", " + channel (0) + ", " + channel (24) + ")";
}

// Defined after the palette, which makeColourFragmentSource reads. Both vertex sources hold the
// same quad shader text.
const std::string colourFragmentSource = makeColourFragmentSource();
const std::string colourVertexSource = scopeVertexShader;
const std::string persistenceFragmentSource = makePersistenceFragmentSource();
const std::string persistenceVertexSource = scopeVertexShader;
