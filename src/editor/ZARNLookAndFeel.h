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

    // Written by the editor's paint before every paint of the window; 0 until then.
    float knobOutlineBrightness = 0.0f;
    float knobFillBrightness = 0.0f;
    float knobThumbBrightness = 0.0f;

private:
    static juce::TextLayout tooltipTextLayout (const juce::String& text, juce::Colour colour);

    juce::Typeface::Ptr customTypeface;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZARNLookAndFeel)
};
