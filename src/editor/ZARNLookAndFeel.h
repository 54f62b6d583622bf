#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The bytes of the embedded typewriter face (GNUTypewriter.ttf, see src/resources/README.md). */
extern const char* const customTypefaceData;
extern const int customTypefaceDataSize;

/**
    The editor's drawing style. Fonts named "trypewriter" get the embedded typewriter face, knobs are a
    dark outline arc with a thin value arc and a round thumb, combo boxes show only their text and tips
    sit in one of two bands above or below the scope. Constructing one makes it the desktop's default
    look-and-feel, which is how the framework's typeface cache finds the embedded face.

    Every typeface it hands out is a FallbackTypeface: characters the face lacks (the typewriter face has
    no '&', part of Latin-1 and no other script) are drawn from a system face that has them. On a system
    with no sans-serif font (or none at all), every family the system lacks gets the embedded face.
*/
class ZARNLookAndFeel : public juce::LookAndFeel_V4
{
public:
    ZARNLookAndFeel();
    ~ZARNLookAndFeel() override;

    int getMinimumScrollbarThumbSize (juce::ScrollBar&) override;
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox& box, juce::Label& label) override;

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

    /** A tip's text as it is drawn: broken into lines no wider than the tip's 400 pixels (at spaces and
        path separators, inside a word only when the word alone is wider) and, when the lines are taller
        than maxHeight less the tip's border, with the middle of its longest paragraphs replaced by '…'
        until they fit. Lines are separated by '\n'. */
    static juce::String fitTooltipText (const juce::String& text, int maxHeight);

    /** The fitted text drawTooltip draws for a tip in a box of the given height: the one getTooltipBounds
        sized the box for when it placed this tip last, else fitTooltipText's for that height. */
    juce::String fittedTooltipText (const juce::String& tipText, int boxHeight) const;

    /** The laid-out lines of a fitted tip text, as drawTooltip draws them inside the tip's border. */
    static juce::TextLayout tooltipTextLayout (const juce::String& fittedText, juce::Colour colour);

    /** The tip's border: text starts this far from the left and top edges of the box. */
    static constexpr int tooltipMarginX = 7;
    static constexpr int tooltipMarginY = 3;

    // Written by the editor's paint before every paint of the window; 0 until then.
    float knobOutlineBrightness = 0.0f;
    float knobFillBrightness = 0.0f;
    float knobThumbBrightness = 0.0f;

private:
    juce::Typeface::Ptr customTypeface;
    bool systemHasFallbackFace = true; // false: the embedded face draws every family the system lacks

    // The last tip placed by getTooltipBounds and its fitted text, so that drawTooltip draws the lines the
    // box was sized for (message thread).
    juce::String lastTipText, lastFittedTipText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZARNLookAndFeel)
};
