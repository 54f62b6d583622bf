/*
 * Pins the shared constants that the processor and the editor both read. These are the transpose
 * names, and the choice item lists checked against the choice parameter ranges. They also cover
 * the vertical section titles, the palette, the fonts, the preset box, and the GLSL sources
 * generated from sizes and colours. Most checks compare exact strings or ARGB values, so any edit
 * to a constant, or to how a shader head is written, fails here before it shows on screen.
 */
#include <gtest/gtest.h>

#include "shared/SharedConstants.h"

TEST (SharedConstants, TransposeNamesArePaddedToFourteenCharactersExceptNoTranspose)
{
    ASSERT_EQ (transposeNames.size(), 11);
    EXPECT_EQ (transposeNames[0], "5 octaves up  ");
    EXPECT_EQ (transposeNames[4], "1 octave up   ");
    EXPECT_EQ (transposeNames[5], "no transpose");
    EXPECT_EQ (transposeNames[6], "1 octave down ");
    EXPECT_EQ (transposeNames[10], "5 octaves down");
    // Ten names are padded with blanks to 14 characters. Index 5, "no transpose", is the one name
    // left at its own 12.
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ (transposeNames[i].length(), i == 5 ? 12 : 14) << i;
}

TEST (SharedConstants, ChoiceItemListsMatchTheChoiceRanges)
{
    const int expectedSizes[] = { 11, 11, 12, 6 };
    // Each list must hold one item per integer of its parameter's range, max - min + 1. A choice's
    // index then maps straight to a name with no offset.
    for (int k = 0; k < numChoiceParams; ++k)
    {
        EXPECT_EQ (choiceItemLists[(size_t) k].size(), expectedSizes[k]);
        EXPECT_EQ (choiceItemLists[(size_t) k].size(), choiceParamRanges[(size_t) k].max - choiceParamRanges[(size_t) k].min + 1);
    }
    // The first choice list is the transpose list itself. The third holds the twelve note names,
    // with C# at index 1 and B at index 11.
    EXPECT_EQ (choiceItemLists[0], transposeNames);
    EXPECT_EQ (choiceItemLists[2][1], "C#");
    EXPECT_EQ (choiceItemLists[2][11], "B");
    EXPECT_EQ (choiceItemLists[3][5], "5");
}

TEST (SharedConstants, SectionTitlesAreOneLetterPerLine)
{
    EXPECT_EQ (sectionTitles[0], "t\ni\nm\nb\nr\ne");
    EXPECT_EQ (sectionTitles[1], "r\ne\nv\ne\na\nl");
    EXPECT_EQ (sectionTitles[2], "L\nF\nO");
    // Each letter is followed by a newline except the last: six letters give 6 + 5 = 11
    // characters, and three give 5.
    EXPECT_EQ (sectionTitles[0].length(), 11);
    EXPECT_EQ (sectionTitles[2].length(), 5);
}

TEST (SharedConstants, PaletteAndDerivedColours)
{
    // Colours are compared as whole ARGB words, so a change in alpha fails as surely as a change
    // in hue.
    EXPECT_EQ (themeColour.getARGB(), 0xff2381b1u);
    EXPECT_EQ (accentColour.getARGB(), 0xffe65ec2u);
    EXPECT_EQ (kickColour.getARGB(), 0xfff1f10eu);
    EXPECT_EQ (detuneColour.getARGB(), 0xff30efb2u);
    EXPECT_EQ (kickMixColour.getARGB(), 0xfff1b63au);
    EXPECT_EQ (presetBoxItem.colour.getARGB(), 0xff268bbfu);
}

TEST (SharedConstants, FontsAndPresetBoxText)
{
    // All four fonts use one typeface and differ only in height.
    for (const auto* f : { &captionFont, &controlFont, &scopeFont, &sectionFont })
        EXPECT_EQ (f->typefaceName, "trypewriter");
    EXPECT_EQ (captionFont.height, 10);
    EXPECT_EQ (controlFont.height, 12);
    EXPECT_EQ (scopeFont.height, 14);
    EXPECT_EQ (sectionFont.height, 18);

    EXPECT_EQ (presetBoxItem.text, "internal presets");
    EXPECT_EQ (presetBoxItem.x, 13);
    EXPECT_EQ (presetBoxItem.y, 52);
    EXPECT_EQ (presetBoxItem.width, 120);
    EXPECT_EQ (presetBoxItem.height, 20);
    EXPECT_EQ (presetBoxItem.justification, 17);
}

TEST (ScopeShaderSources, ColourToGlslVec4WritesRedGreenBlueAlphaAsPlainIntegers)
{
    // The argument is read as ARGB and written in RGBA order: 0x0a01ff10 gives red 1, green 255,
    // blue 16 and alpha 10. Each channel is written as an integer divided by 255.0 inside the
    // shader.
    EXPECT_EQ (colourToGlslVec4 (0xff000000),
               "vec4(float(0)/255.0, float(0)/255.0, float(0)/255.0, float(255)/255.0)");
    EXPECT_EQ (colourToGlslVec4 (0x0a01ff10),
               "vec4(float(1)/255.0, float(255)/255.0, float(16)/255.0, float(10)/255.0)");
}

TEST (ScopeShaderSources, FragmentHeadsCarryTheSizesAndThePaletteLetterForLetter)
{
    // xStep is 0.2 / 512 and yStep is 1 / 16. kickCol carries kickColour's bytes 241, 241, 14,
    // bassColNorm carries themeColour's bytes 35, 129, 177, and bassColDetn carries detuneColour's
    // bytes 48, 239, 178. All of these are checked above as ARGB words.
    const std::string colourHead =
        "#version 130\n"
        "const float xStep = (0.2 / float(512));\n"
        "const float yStep = (1.0 / float(16));\n"
        "const vec4 kickCol = vec4(float(241)/255.0, float(241)/255.0, float(14)/255.0, float(255)/255.0);\n"
        "const vec4 bassColNorm = vec4(float(35)/255.0, float(129)/255.0, float(177)/255.0, float(255)/255.0);\n"
        "const vec4 bassColDetn = vec4(float(48)/255.0, float(239)/255.0, float(178)/255.0, float(255)/255.0);\n"
        "const vec4 gridCol = vec4(float(11)/255.0, float(42)/255.0, float(57)/255.0, float(255)/255.0);\n"
        "const vec4 bgCol = vec4(float(17)/255.0, float(63)/255.0, float(87)/255.0, float(255)/255.0);\n";
    ASSERT_GT (colourFragmentSource.size(), colourHead.size());
    EXPECT_EQ (colourFragmentSource.substr (0, colourHead.size()), colourHead);
    // substr of 32 characters takes exactly the next line, newline included, so the first line
    // after the generated head is pinned too.
    EXPECT_EQ (colourFragmentSource.substr (colourHead.size(), 32), "const float yMin = yStep / 2.0;\n");

    // The persistence head carries only yStep: it has no xStep and no palette.
    const std::string persistenceHead = "#version 130\nconst float yStep = (1.0 / float(16));\n";
    EXPECT_EQ (persistenceFragmentSource.substr (0, persistenceHead.size()), persistenceHead);
    EXPECT_EQ (persistenceFragmentSource.substr (persistenceHead.size(), 32), "const float yMin = yStep / 2.0;\n");

    // Both programs share one vertex shader.
    EXPECT_EQ (colourVertexSource, persistenceVertexSource);
    // rfind from position 0 can only match at the start. The shared vertex source must therefore
    // open with the 330 core version line, unlike the 130 that starts the fragment heads.
    EXPECT_EQ (colourVertexSource.rfind ("#version 330 core\n", 0), 0u);
}

TEST (ScopeShaderSources, EveryUniformTheRendererSetsIsDeclared)
{
    // Each uniform is searched for as its whole declaration, type included, so a renamed or
    // retyped uniform fails as well as a missing one.
    for (auto* name : { "uniform sampler2D uDataTex;", "uniform sampler2D uPrevTex;",
                        "uniform float uSpreadStep;", "uniform float uRandSeed;" })
        EXPECT_NE (persistenceFragmentSource.find (name), std::string::npos) << name;
    for (auto* name : { "uniform sampler2D uDataTex;", "uniform sampler2D uImageTex;",
                        "uniform float uGridDispl;", "uniform float uGridSegm;" })
        EXPECT_NE (colourFragmentSource.find (name), std::string::npos) << name;
}
