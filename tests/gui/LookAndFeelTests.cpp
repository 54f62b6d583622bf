#include <cmath>

#include <gtest/gtest.h>


#include "GuiTestSupport.h"
#include "editor/ZARNLookAndFeel.h"
#include "shared/SharedConstants.h"

#if JUCE_LINUX || JUCE_BSD
 #include <ft2build.h>
 #include FT_FREETYPE_H
#endif

namespace
{
// The typeface cache keeps what the default look-and-feel answered, by name and style, for the whole
// process: every test starts from an empty cache with its own look-and-feel as the default.
class LookAndFeelTest : public testing::Test
{
protected:
    LookAndFeelTest() { juce::Typeface::clearTypefaceCache(); }
    ~LookAndFeelTest() override { juce::Typeface::clearTypefaceCache(); }

    ZARNLookAndFeel lf;
};

// The brightness values the editor's paint sets before the knobs paint.
void setEditorBrightness (ZARNLookAndFeel& lf)
{
    lf.knobOutlineBrightness = 0.2336f;
    lf.knobFillBrightness = 1.0f;
    lf.knobThumbBrightness = 0.8f;
}

juce::Image renderKnob (ZARNLookAndFeel& lf, juce::Slider& slider, juce::Rectangle<int> area, float sliderPos,
                        int imageWidth, int imageHeight, int scale = 1)
{
    auto image = zarn_test::renderedImage (imageWidth, imageHeight, scale);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale ((float) scale));
    const auto rotary = slider.getRotaryParameters();
    lf.drawRotarySlider (g, area.getX(), area.getY(), area.getWidth(), area.getHeight(), sliderPos,
                         rotary.startAngleRadians, rotary.endAngleRadians, slider);
    return image;
}

float alphaAt (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y).getFloatAlpha(); }
} // namespace

//==============================================================================
TEST_F (LookAndFeelTest, MakesItselfTheDefaultUntilDestroyed)
{
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &lf);

    const void* second = nullptr;
    {
        ZARNLookAndFeel newer;
        second = &newer;
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &newer) << "the last one constructed wins";
    }
    // The desktop held the newer one weakly: it falls back to the framework's own, not to the older one.
    EXPECT_NE (&juce::LookAndFeel::getDefaultLookAndFeel(), second);
    EXPECT_NE (&juce::LookAndFeel::getDefaultLookAndFeel(), &lf);
}

TEST_F (LookAndFeelTest, OnlyTheExactNameTrypewriterGetsTheEmbeddedFace)
{
    const auto embedded = lf.getTypefaceForFont (juce::Font ("trypewriter", 10.0f, juce::Font::plain));
    ASSERT_NE (embedded, nullptr);
    EXPECT_EQ (embedded->getName(), "GNUTypewriter");

    struct Case
    {
        const char* name;
        int style;
        bool embedded;
    };
    const Case cases[] = {
        { "trypewriter", juce::Font::plain, true },
        { "trypewriter", juce::Font::bold, true },
        { "trypewriter", juce::Font::italic, true },
        { "trypewriter", juce::Font::bold | juce::Font::italic, true },
        { "Trypewriter", juce::Font::plain, false },
        { "trypewriter ", juce::Font::plain, false },
        { "TRYPEWRITER", juce::Font::bold, false },
        { "GNUTypewriter", juce::Font::plain, false },
    };
    for (const auto& c : cases)
    {
        const juce::Font font (c.name, 12.0f, c.style);
        EXPECT_EQ (lf.getTypefaceForFont (font) == embedded, c.embedded) << "'" << c.name << "' style " << c.style;
        // Fonts reach the face through the framework's typeface cache, which asks the default look-and-feel.
        EXPECT_EQ (font.getTypefacePtr() == embedded, c.embedded) << "'" << c.name << "' style " << c.style;
    }
}

#if JUCE_LINUX || JUCE_BSD
TEST_F (LookAndFeelTest, EveryTextDrawnInTheTypewriterFaceHasItsGlyphs)
{
    // The editor's own texts need no fallback face: every character of them is in the font file itself.
    FT_Library library = nullptr;
    ASSERT_EQ (FT_Init_FreeType (&library), 0);
    FT_Face face = nullptr;
    ASSERT_EQ (FT_New_Memory_Face (library, reinterpret_cast<const FT_Byte*> (customTypefaceData),
                                   customTypefaceDataSize, 0, &face),
               0);

    const auto missingGlyphs = [face] (const juce::String& text)
    {
        juce::String missing;
        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
            if (! juce::CharacterFunctions::isWhitespace (*p) && FT_Get_Char_Index (face, (FT_ULong) *p) == 0)
                missing << *p;
        return missing;
    };

    ASSERT_EQ (missingGlyphs ("&"), "&") << "the check must see the face's known gap";

    juce::StringArray texts { "volume", "tune", "D", "S", "R", "slide", "hold", "blend", "magnetics", "gain",
                              "bright", "color", "hp", "rate", "freq", "amp", "detune", "A",
                              "border", "envelope", "split", presetBoxItem.text };
    for (const auto& title : sectionTitles)
        texts.add (title);
    for (const auto& items : choiceItemLists)
        texts.addArray (items);
    for (const auto& preset : internalPresets)
        texts.add (preset.name);
    for (const auto& kick : kickSampleEntries)
        texts.add (kick.name);
    // The scope's title: a kick's name and its root note, e.g. "*808*  C#1 41.2 Hz".
    texts.add ("0123456789 .,:-_()[]/ Hz");

    for (const auto& text : texts)
        EXPECT_EQ (missingGlyphs (text), "") << "'" << text << "'";

    FT_Done_Face (face);
    FT_Done_FreeType (library);
}
#endif

//==============================================================================
TEST_F (LookAndFeelTest, ScrollbarThumbAndComboBoxText)
{
    juce::ScrollBar bar (true);
    EXPECT_EQ (lf.getMinimumScrollbarThumbSize (bar), 3);

    juce::ComboBox box;
    box.setBounds (0, 0, 80, 20);
    juce::Label label;
    lf.positionComboBoxText (box, label);
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (1, 1, 78, 18));
    EXPECT_EQ (label.getFont().getTypefaceName(), "trypewriter");
    EXPECT_EQ (label.getFont().getHeight(), 12.0f);
    EXPECT_EQ (label.getFont().getStyleFlags(), juce::Font::plain);

    // No frame, background or arrow: a combo box leaves the image untouched.
    auto image = zarn_test::renderedImage (80, 20);
    {
        juce::Graphics g (image);
        lf.drawComboBox (g, 80, 20, true, 50, 0, 30, 20, box);
    }
    EXPECT_TRUE (zarn_test::opaqueColours (image).isEmpty());
    EXPECT_EQ (image.getPixelAt (40, 10).getAlpha(), 0);
}

//==============================================================================
TEST_F (LookAndFeelTest, KnobGeometryFollowsTheSmallerSide)
{
    // Only the outline arc is drawn (fill and thumb transparent): along the vertical through the centre,
    // the arc's top covers rows centreY - radius .. centreY - radius + lineW.
    struct Case
    {
        juce::Rectangle<int> area;
        float lineW;
    };
    const Case cases[] = {
        { { 0, 0, 30, 30 }, 7.5f },  // radius 15, arc radius 11.25
        { { 0, 0, 40, 30 }, 7.5f },  // radius 15, centre (20, 15)
        { { 5, 3, 20, 20 }, 5.0f },  // radius 10, arc radius 7.5
        { { 0, 0, 64, 64 }, 8.0f },  // line width capped at 8
    };
    for (const auto& c : cases)
    {
        juce::Slider slider;
        slider.setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colour (0xff2381b1));
        slider.setColour (juce::Slider::rotarySliderFillColourId, juce::Colours::transparentBlack);
        slider.setColour (juce::Slider::thumbColourId, juce::Colours::transparentBlack);
        lf.knobOutlineBrightness = 1.0f;

        const auto image = renderKnob (lf, slider, c.area, 0.5f, 70, 70);
        const auto radius = (float) juce::jmin (c.area.getWidth(), c.area.getHeight()) * 0.5f;
        const auto top = (float) c.area.getY() + (float) c.area.getHeight() * 0.5f - radius;
        const auto centreColumn = c.area.getX() + c.area.getWidth() / 2;

        float coverage = 0.0f, weightedRow = 0.0f;
        for (int y = 0; y < c.area.getCentreY(); ++y)
        {
            const auto a = juce::jmin (alphaAt (image, centreColumn - 1, y), alphaAt (image, centreColumn, y));
            coverage += a;
            weightedRow += a * ((float) y + 0.5f);
        }
        EXPECT_NEAR (coverage, c.lineW, 0.15f) << c.area.toString();
        // The stroke's middle lies on the arc radius, radius - lineW / 2 from the centre.
        EXPECT_NEAR (weightedRow / coverage, top + c.lineW * 0.5f, 0.1f) << c.area.toString();
        EXPECT_EQ (alphaAt (image, centreColumn, (int) top - 1 < 0 ? 0 : (int) top - 1) > 0.0f, top < 1.0f);
    }
}

TEST_F (LookAndFeelTest, KnobThumbSitsOnTheArcAtTheValueAngle)
{
    juce::Slider slider;
    slider.setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colours::transparentBlack);
    slider.setColour (juce::Slider::rotarySliderFillColourId, juce::Colours::transparentBlack);
    slider.setColour (juce::Slider::thumbColourId, juce::Colour (0xff2381b1));
    setEditorBrightness (lf);
    const auto rotary = slider.getRotaryParameters();

    for (const auto pos : { 0.0f, 1.0f })
    {
        const auto image = renderKnob (lf, slider, { 0, 0, 30, 30 }, pos, 30, 30);
        const auto angle = (pos == 0.0f ? rotary.startAngleRadians : rotary.endAngleRadians) - 1.5707964f;
        const auto thumbX = std::cos (angle) * 11.25f + 15.0f;
        const auto thumbY = std::sin (angle) * 11.25f + 15.0f;

        EXPECT_EQ (image.getPixelAt ((int) thumbX, (int) thumbY).getARGB(), 0xff2895ccu) << "theme at 0.8, pos " << pos;

        // Nine pixels across: the row through the centre is covered from thumbX - 4.5 to thumbX + 4.5.
        float across = 0.0f;
        for (int x = 0; x < 30; ++x)
            across += alphaAt (image, x, (int) thumbY);
        EXPECT_NEAR (across, 9.0f, 0.6f) << "pos " << pos;

        // Nothing of the thumb lies beyond its radius.
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 30; ++x)
                if (std::hypot ((float) x + 0.5f - thumbX, (float) y + 0.5f - thumbY) > 5.3f)
                {
                    ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << x << ", " << y << " pos " << pos;
                }
    }
}

TEST_F (LookAndFeelTest, KnobArcColoursComeOutExactly)
{
    // At four device pixels per knob pixel the 1-pixel value arc covers whole device pixels, so its
    // colour shows unblended. The table: fill colour -> value arc at brightness 1.
    struct Case
    {
        juce::Colour fill;
        juce::uint32 valueArc;
    };
    const Case cases[] = {
        { accentColour, 0xffff68d7 },
        { kickColour, 0xffffff0f },
        { themeColour, 0xff32baff },
        { detuneColour, 0xff33ffbe },
    };
    setEditorBrightness (lf);
    for (const auto& c : cases)
    {
        juce::Slider slider;
        slider.setColour (juce::Slider::rotarySliderOutlineColourId, themeColour);
        slider.setColour (juce::Slider::rotarySliderFillColourId, c.fill);
        slider.setColour (juce::Slider::thumbColourId, themeColour);

        const auto colours = zarn_test::opaqueColours (renderKnob (lf, slider, { 0, 0, 30, 30 }, 0.8f, 30, 30, 4));
        EXPECT_TRUE (colours.contains (c.valueArc)) << juce::String::toHexString ((int) c.valueArc);
        EXPECT_TRUE (colours.contains (0xff0c2b3cu)) << "outline: theme at 0.2336";
        EXPECT_TRUE (colours.contains (0xff2895ccu)) << "thumb: theme at 0.8";
    }
}

TEST_F (LookAndFeelTest, DisabledKnobHasNoValueArc)
{
    setEditorBrightness (lf);
    juce::Slider slider;
    slider.setColour (juce::Slider::rotarySliderOutlineColourId, themeColour);
    slider.setColour (juce::Slider::rotarySliderFillColourId, kickColour);
    slider.setColour (juce::Slider::thumbColourId, themeColour);

    // A disabled parent disables the knob too.
    juce::Component parent;
    parent.addAndMakeVisible (slider);
    parent.setEnabled (false);

    const auto isValueArcColour = [] (juce::Colour c)
    { return c.getAlpha() > 0 && c.getRed() > 200 && c.getGreen() > 200 && c.getBlue() < 100; };

    for (const bool enabled : { true, false })
    {
        parent.setEnabled (enabled);
        const auto image = renderKnob (lf, slider, { 0, 0, 30, 30 }, 1.0f, 30, 30, 4);
        int valueArcPixels = 0, outlinePixels = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                valueArcPixels += isValueArcColour (c) ? 1 : 0;
                outlinePixels += c.getARGB() == 0xff0c2b3c ? 1 : 0;
            }
        EXPECT_EQ (valueArcPixels > 0, enabled);
        EXPECT_GT (outlinePixels, 0) << "the outline arc is drawn either way";
    }
}

TEST_F (LookAndFeelTest, KnobAtBrightnessZeroIsAllBlack)
{
    // Before the editor's first paint the three brightness fields are 0.
    EXPECT_EQ (lf.knobOutlineBrightness, 0.0f);
    EXPECT_EQ (lf.knobFillBrightness, 0.0f);
    EXPECT_EQ (lf.knobThumbBrightness, 0.0f);

    juce::Slider slider;
    slider.setColour (juce::Slider::rotarySliderOutlineColourId, themeColour);
    slider.setColour (juce::Slider::rotarySliderFillColourId, kickColour);
    slider.setColour (juce::Slider::thumbColourId, accentColour);
    const auto image = renderKnob (lf, slider, { 0, 0, 30, 30 }, 0.6f, 30, 30);

    int drawn = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x)
        {
            const auto c = image.getPixelAt (x, y);
            if (c.getAlpha() == 0)
                continue;
            ++drawn;
            ASSERT_EQ (c.getARGB() & 0x00ffffffu, 0u) << x << ", " << y;
        }
    EXPECT_GT (drawn, 100);
}

//==============================================================================
TEST_F (LookAndFeelTest, TooltipBoundsUseTheBandAboveOrBelowTheScope)
{
    const juce::Rectangle<int> parent (0, 0, 672, 400);
    const auto oneLine = lf.getTooltipBounds ("Fine tune.", { 100, 100 }, parent);
    const auto w = oneLine.getWidth();
    const auto h = oneLine.getHeight();
    ASSERT_GT (w, 14);
    ASSERT_GT (h, 6);
    ASSERT_LE (h, 74);

    struct Case
    {
        juce::Point<int> anchor;
        juce::Rectangle<int> expected;
    };
    const Case cases[] = {
        { { 100, 174 }, { 124, 74 - h, w, h } },        // top band, below its centre line: moved up to end at 74
        { { 100, 175 }, { 124, 274, w, h } },           // bottom band, above its centre line: moved down to 274
        { { 100, 37 }, { 124, 43, w, h } },             // on the top band's centre line: 6 pixels below
        { { 100, 20 }, { 124, 26, w, h } },
        { { 100, 360 }, { 124, 354 - h, w, h } },       // below the bottom band's centre line: 6 pixels above
        { { 337, 360 }, { 337 - w - 12, 354 - h, w, h } }, // right of the centre line: to the left
        { { 336, 360 }, { 360, 354 - h, w, h } },       // on it: to the right
        { { 660, 10 }, { 660 - w - 12, 16, w, h } },
        { { 650, 395 }, { 650 - w - 12, 389 - h, w, h } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (lf.getTooltipBounds ("Fine tune.", c.anchor, parent), c.expected) << c.anchor.toString();
}

TEST_F (LookAndFeelTest, TooltipBoundsWrapLongTextInBalancedLines)
{
    const juce::Rectangle<int> parent (0, 0, 672, 400);

    const juce::String longTip = "The intensity with which the kick adjusts the bass wave to prevent phase "
                                 "cancellation, repeated until it needs several lines of text to fit the tip.";
    const auto one = lf.getTooltipBounds ("Bass decay time.", { 100, 360 }, parent);
    const auto wrapped = lf.getTooltipBounds (longTip, { 100, 360 }, parent);
    EXPECT_LE (wrapped.getWidth(), 400 + 14);
    EXPECT_GT (wrapped.getWidth(), 200) << "balanced lines, not one word per line";
    EXPECT_GE (wrapped.getHeight() - 6, 2 * (one.getHeight() - 6));
    EXPECT_TRUE (juce::Rectangle<int> (0, 274, 672, 126).contains (wrapped));
    EXPECT_EQ (lf.fittedTooltipText (longTip, wrapped.getHeight()).replaceCharacter ('\n', ' '), longTip)
        << "broken at spaces only, nothing left out";
}

// Balancing a tip's lines to a narrower box never splits a word (a name between spaces and separators)
// that a whole line holds: only a word wider than a line is cut. The names are made as wide as the cases
// ask in whatever face the tips get here.
TEST_F (LookAndFeelTest, BalancedTooltipLinesSplitOnlyAWordWiderThanALine)
{
    const juce::Rectangle<int> parent (0, 0, 672, 400);
    const juce::Font tipFont (juce::Font::getDefaultSansSerifFontName(), 13.0f, juce::Font::bold);
    const auto widthOf = [&tipFont] (const juce::String& s) { return tipFont.getStringWidthFloat (s); };
    const auto nameOfWidth = [&widthOf] (float lines)
    {
        juce::String name = "Kick_808";
        while (widthOf (name + "_Deep.wav") < lines * 400.0f)
            name << "_Deep";
        return name + ".wav";
    };
    const auto piecesOf = [] (const juce::String& text) // each ends after a space, a separator or a line
    {
        juce::StringArray pieces;
        juce::String piece;
        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();
            if (c != '\n')
                piece += c;
            if (c == ' ' || c == '/' || c == '\\' || c == '\n')
            {
                pieces.add (piece);
                piece.clear();
            }
        }
        pieces.add (piece);
        return pieces;
    };

    const juce::String tips[] = {
        "Kick = /home/producer/Samples/" + nameOfWidth (0.75f),
        "Kick = C:\\Users\\producer\\" + nameOfWidth (0.9f) + "\n\nRoot note = C1 +3 ct",
        "The kick " + nameOfWidth (0.6f) + " sounds under the bass from the border note up.",
        "Kick = /home/producer/" + nameOfWidth (0.55f) + "/" + nameOfWidth (0.7f),
        "Kick = /home/producer/" + nameOfWidth (1.5f), // wider than a line: cut, and only it
    };
    for (const auto& tip : tips)
    {
        SCOPED_TRACE (tip);
        ASSERT_GT (widthOf (juce::StringArray::fromLines (tip)[0]), 400.0f) << "one line would hold it";
        const auto box = lf.getTooltipBounds (tip, { 100, 360 }, parent);
        const auto fitted = lf.fittedTooltipText (tip, box.getHeight());
        EXPECT_EQ (fitted.removeCharacters ("\n "), tip.removeCharacters ("\n ")) << "nothing left out";
        int whole = 0;
        for (const auto& piece : piecesOf (tip))
        {
            if (widthOf (piece) > 400.0f)
                continue;
            EXPECT_TRUE (fitted.contains (piece.trimEnd())) << "\"" << piece << "\" is split:\n" << fitted;
            ++whole;
        }
        EXPECT_GT (whole, 2);
    }
}

namespace
{
// The longest paths a user can drop: Linux takes 4095 bytes (PATH_MAX less the terminating zero), Windows
// 259 characters in the classic form and 32,767 in the long form ("\\?\" in front).
juce::String pathOfLength (const juce::String& head, const juce::String& folder, const juce::String& separator,
                           const juce::String& fileName, int units, bool countBytes)
{
    const auto size = [countBytes] (const juce::String& s)
    { return countBytes ? (int) s.getNumBytesAsUTF8() : (int) s.length(); };
    auto path = head;
    while (size (path + folder + separator + fileName) <= units)
        path << folder << separator;
    while (size (path + "x" + fileName) <= units)
        path << "x";
    return path + fileName;
}

const juce::String kickFile = juce::CharPointer_UTF8 ("Kick & Snare \xe2\x80\x93 \xce\xa9 \xd0\x96 \xe6\x97\xa5\xe6\x9c\xac.wav");
const juce::String packFolder = juce::CharPointer_UTF8 ("Sample Pack \xce\xa9 \xe6\x97\xa5\xe6\x9c\xac");
} // namespace

// Every line of every tip lies inside its box, in the band it is placed in: long paths (shortened in their
// middle, keeping the file name), prose, more short lines than a band holds. Drawn the way the tip window
// draws it: ink only inside the border, one band of ink rows per line.
TEST_F (LookAndFeelTest, EveryTooltipLineFitsInsideItsBox)
{
    const juce::Rectangle<int> parent (0, 0, 672, 400);
    const juce::Rectangle<int> topBand (0, 0, 672, 74), bottomBand (0, 274, 672, 126);

    const auto linuxPath = pathOfLength ("/home/producer/", packFolder, "/", kickFile, 4095, true);
    const auto windowsPath = pathOfLength ("C:\\Users\\producer\\", packFolder, "\\", kickFile, 259, false);
    const auto windowsLongPath = pathOfLength ("\\\\?\\C:\\Users\\producer\\", packFolder, "\\", kickFile, 32767, false);
    ASSERT_EQ (linuxPath.getNumBytesAsUTF8(), 4095u);
    ASSERT_EQ (windowsLongPath.length(), 32767);

    struct Case
    {
        const char* what;
        juce::String tip;
        juce::String head, tail; // what the drawn text starts and ends with
        bool shortened;
    };
    const Case cases[] = {
        { "Linux path of 4095 bytes", "Kick = " + linuxPath + "\n\nRoot note = C1 +3 ct", "Kick = /home/producer/",
          kickFile + "\n\nRoot note = C1 +3 ct", true },
        { "Windows path of 259 characters", "Kick = " + windowsPath + "\n\nRoot note = C1", "Kick = C:\\Users\\",
          kickFile + "\n\nRoot note = C1", false },
        { "Windows long path of 32767 characters", "Kick = " + windowsLongPath, "Kick = \\\\?\\C:\\", kickFile, true },
        { "a path with no separator", "Kick = " + juce::String::repeatedString ("x", 3000) + ".wav", "Kick = x", "x.wav", true },
        { "seven short lines", "a\nb\nc\nd\ne\nf\ng", "a\nb", "f\ng", false },
        { "prose", "The intensity with which the kick adjusts the bass wave to prevent phase cancellation.", "The", "cancellation.", false },
    };
    for (const auto& c : cases)
    {
        for (const juce::Point<int> anchor : { juce::Point<int> (100, 30), juce::Point<int> (120, 150),
                                               juce::Point<int> (560, 200), juce::Point<int> (100, 390) })
        {
            const auto where = juce::String (c.what) + " at " + anchor.toString();
            const auto box = lf.getTooltipBounds (c.tip, anchor, parent);
            EXPECT_TRUE (topBand.contains (box) || bottomBand.contains (box)) << where << ": " << box.toString();

            const auto fitted = lf.fittedTooltipText (c.tip, box.getHeight());
            EXPECT_TRUE (fitted.startsWith (c.head)) << where;
            EXPECT_TRUE (fitted.endsWith (c.tail)) << where;
            EXPECT_EQ (fitted.containsChar ((juce::juce_wchar) 0x2026), c.shortened) << where;
            if (! c.shortened)
            {
                EXPECT_EQ (fitted.removeCharacters ("\n "), c.tip.removeCharacters ("\n ")) << where << ": nothing left out";
            }

            const auto layout = ZARNLookAndFeel::tooltipTextLayout (fitted, juce::Colours::white);
            EXPECT_LE (layout.getHeight(), (float) (box.getHeight() - 2 * ZARNLookAndFeel::tooltipMarginY)) << where;
            EXPECT_LE (layout.getWidth(), (float) (box.getWidth() - 2 * ZARNLookAndFeel::tooltipMarginX)) << where;

            // Drawn: text ink stays off the box's two outer rows, and every line leaves ink in its own rows.
            auto image = zarn_test::renderedImage (box.getWidth(), box.getHeight());
            {
                juce::Graphics g (image);
                lf.drawTooltip (g, c.tip, box.getWidth(), box.getHeight());
            }
            const auto text = lf.findColour (juce::TooltipWindow::textColourId).getARGB();
            const auto inkInRows = [&image, text] (int top, int bottom)
            {
                int ink = 0;
                for (int y = juce::jmax (0, top); y < juce::jmin (image.getHeight(), bottom); ++y)
                    for (int x = 0; x < image.getWidth(); ++x)
                        ink += image.getPixelAt (x, y).getARGB() == text ? 1 : 0;
                return ink;
            };
            EXPECT_EQ (inkInRows (0, 2) + inkInRows (box.getHeight() - 2, box.getHeight()), 0) << where;
            const float top = (float) ZARNLookAndFeel::tooltipMarginY
                              + ((float) (box.getHeight() - 2 * ZARNLookAndFeel::tooltipMarginY) - layout.getHeight()) * 0.5f;
            for (int i = 0; i < layout.getNumLines(); ++i)
            {
                const auto& line = layout.getLine (i);
                if (fitted.substring (line.stringRange.getStart(), line.stringRange.getEnd()).trim().isEmpty())
                    continue;
                const auto rows = line.getLineBounds();
                EXPECT_GT (inkInRows ((int) (top + rows.getY()) + 2, (int) (top + rows.getBottom()) - 2), 0)
                    << where << ": line " << i;
            }
        }
    }
}
