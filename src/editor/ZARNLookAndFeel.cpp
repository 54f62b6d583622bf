#include "editor/ZARNLookAndFeel.h"

#include <cmath>

#include <BinaryData.h>

#include "shared/SharedConstants.h"

const char* const customTypefaceData = ZarnBinaryData::GNUTypewriter_ttf;
const int customTypefaceDataSize = ZarnBinaryData::GNUTypewriter_ttfSize;

namespace
{
const juce::String customTypefaceName { "trypewriter" };

// The tip bands of the 672 x 400 window: above the scope (y 0 to 74) and below it (y 274 to 400).
// Anchors at y 174 or above, the upper half of the scope and everything over it, use the top band.
constexpr int topBandHeight = 74;
constexpr int bottomBandY = 274;
constexpr int bottomBandHeight = 126;
constexpr int lastTopBandAnchorY = 174;
} // namespace

ZARNLookAndFeel::ZARNLookAndFeel()
{
    customTypeface = juce::Typeface::createSystemTypefaceFor (customTypefaceData, (size_t) customTypefaceDataSize);

    // The typeface cache asks the default look-and-feel on a miss, so "trypewriter" fonts anywhere in
    // the process reach the embedded face through this, not through the editor's own setting.
    juce::LookAndFeel::setDefaultLookAndFeel (this);
}

ZARNLookAndFeel::~ZARNLookAndFeel()
{
    customTypeface = nullptr;
}

int ZARNLookAndFeel::getMinimumScrollbarThumbSize (juce::ScrollBar&)
{
    return 3;
}

juce::Typeface::Ptr ZARNLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    if (customTypeface != nullptr && font.getTypefaceName() == customTypefaceName)
        return customTypeface;

    return juce::LookAndFeel::getTypefaceForFont (font);
}

void ZARNLookAndFeel::drawComboBox (juce::Graphics&, int, int, bool, int, int, int, int, juce::ComboBox&)
{
}

juce::Font ZARNLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return juce::Font (controlFont.typefaceName, (float) controlFont.height, juce::Font::plain);
}

void ZARNLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // No arrow is drawn, so the text takes the whole box less a 1-pixel border.
    label.setBounds (1, 1, box.getWidth() - 2, box.getHeight() - 2);
    label.setFont (getComboBoxFont (box));
    // The longest transposition name ("2 octaves down") needs a squeeze of 0.65 in the bass box; below the
    // framework's default of 0.7 it would be cut to "2 octave...".
    label.setMinimumHorizontalScale (0.6f);
}

void ZARNLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                        float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const auto outline = slider.findColour (juce::Slider::rotarySliderOutlineColourId, false)
                             .withBrightness (knobOutlineBrightness);
    const auto fill = slider.findColour (juce::Slider::rotarySliderFillColourId, false)
                          .withBrightness (knobFillBrightness);

    const auto fx = (float) x;
    const auto fy = (float) y;
    const auto fw = (float) width;
    const auto fh = (float) height;

    const auto radius = juce::jmin (fw, fh) * 0.5f;
    const auto lineW = juce::jmin (radius * 0.5f, 8.0f);
    const auto arcRadius = radius - lineW * 0.5f;
    const auto centreX = fw * 0.5f + fx;
    const auto centreY = fh * 0.5f + fy;
    const auto toAngle = (rotaryEndAngle - rotaryStartAngle) * sliderPos + rotaryStartAngle;

    juce::Path outlineArc;
    outlineArc.addCentredArc (centreX, centreY, arcRadius, arcRadius, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (outline);
    g.strokePath (outlineArc, juce::PathStrokeType (lineW, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    if (slider.isEnabled())
    {
        juce::Path valueArc;
        valueArc.addCentredArc (centreX, centreY, arcRadius, arcRadius, 0.0f, rotaryStartAngle, toAngle, true);
        g.setColour (fill);
        g.strokePath (valueArc, juce::PathStrokeType (juce::jmax (1.0f, lineW * 0.125f), juce::PathStrokeType::curved,
                                                      juce::PathStrokeType::rounded));
    }

    const auto thumbW = lineW * 1.2f;
    const auto a = toAngle - 1.5707964f; // the framework's angles start at twelve o'clock, cos/sin at three
    const auto thumbX = std::cos (a) * arcRadius + centreX;
    const auto thumbY = std::sin (a) * arcRadius + centreY;
    g.setColour (slider.findColour (juce::Slider::thumbColourId, false).withBrightness (knobThumbBrightness));
    g.fillEllipse (thumbX - thumbW * 0.5f, thumbY - thumbW * 0.5f, thumbW, thumbW);
}

juce::TextLayout ZARNLookAndFeel::tooltipTextLayout (const juce::String& text, juce::Colour colour)
{
    juce::AttributedString s;
    s.setJustification (juce::Justification::centredLeft);
    s.setWordWrap (juce::AttributedString::byWord);
    s.setLineSpacing (0.0f);
    s.append (text, juce::Font (juce::Font::getDefaultSansSerifFontName(), 13.0f, juce::Font::bold), colour);

    juce::TextLayout layout;
    layout.createLayoutWithBalancedLineLengths (s, 400.0f);
    return layout;
}

juce::Rectangle<int> ZARNLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                        juce::Rectangle<int> parentArea)
{
    const auto layout = tooltipTextLayout (tipText, juce::Colours::black);
    const auto w = (int) (layout.getWidth() + 14.0f);
    const auto h = (int) (layout.getHeight() + 6.0f);

    auto band = parentArea;
    if (screenPos.y > lastTopBandAnchorY)
        band = band.withY (bottomBandY).withHeight (bottomBandHeight);
    else
        band = band.withHeight (topBandHeight);

    const auto left = screenPos.x > band.getX() + band.getWidth() / 2 ? screenPos.x - w - 12 : screenPos.x + 24;
    const auto top = screenPos.y > band.getY() + band.getHeight() / 2 ? screenPos.y - h - 6 : screenPos.y + 6;

    // Cut to the band: a tip never covers the scope or the other band.
    return juce::Rectangle<int> (left, top, w, h).constrainedWithin (band);
}
