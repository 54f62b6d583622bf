/*
 * Checks three editor widgets against a look-and-feel and a real processor. CheckedSlider should
 * hold a shared tooltip window showing its value text only while it is dragged. ZARNLabel should
 * place and size itself relative to the component it is attached to. TransparentButton should
 * paint only its text, in the colour of its toggle state. Each fixture builds its widgets as
 * members, reaches the tooltip window's protected text through a subclass, and checks labels and
 * buttons by font measurements and by pixels painted at four times scale.
 */
#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "editor/ZarnAudioProcessorEditor.h"
#include "processor/ZarnAudioProcessor.h"
#include "shared/SharedConstants.h"

using CheckedSlider = ZarnAudioProcessorEditor::CheckedSlider;
using ZARNLabel = ZarnAudioProcessorEditor::ZARNLabel;
using TransparentButton = ZarnAudioProcessorEditor::TransparentButton;

namespace
{
// Re-exports the protected shownTip so the tests can read the text the window is displaying, and
// adds nothing else.
struct ProbedTooltipWindow : juce_customized::TooltipWindow
{
    using TooltipWindow::shownTip;
};

// An editor stand-in with two knobs bound to kickSlide and kickHold and the tooltip window as a child.
class CheckedSliderTest : public testing::Test
{
protected:
    CheckedSliderTest()
    {
        // The 672 x 400 local bounds are the area that expectedTipBounds keeps the tip inside.
        editor.setBounds (0, 0, 672, 400);
        setUpKnob (slide, { 535, 22, 30, 30 });
        setUpKnob (hold, { 590, 22, 30, 30 });
        editor.addChildComponent (tipWindow);
        // The attachments come after the knobs are set up, and each puts its knob at its
        // parameter's current value. That is why a drag of the untouched kickSlide shows its
        // default.
        slideAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processor.apvts, "kickSlide", slide);
        holdAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processor.apvts, "kickHold", hold);
    }

    void setUpKnob (CheckedSlider& knob, juce::Rectangle<int> bounds)
    {
        knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        knob.setTextValueSuffix (" ms");
        // Both knobs share this one window, so a knob whose pointer is null must leave the window
        // alone, as the third test checks.
        knob.tooltipWindow = &tipWindow;
        knob.setBounds (bounds);
        editor.addAndMakeVisible (knob);
    }

    juce::Rectangle<int> expectedTipBounds (const juce::String& text, const CheckedSlider& knob)
    {
        // Gives the bounds the look-and-feel gives a tip anchored at the knob's top-left corner,
        // inside the editor's area.
        return lf.getTooltipBounds (text, knob.getPosition(), editor.getLocalBounds());
    }

    ZARNLookAndFeel lf;
    ZarnAudioProcessor processor;
    juce::Component editor;
    ProbedTooltipWindow tipWindow;
    CheckedSlider slide, hold;
    // Declared last so they are destroyed first, before the sliders and the processor they bind
    // together.
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> slideAttachment, holdAttachment;
};
} // namespace

TEST_F (CheckedSliderTest, ADragHoldsTheTipAndFollowsTheValue)
{
    slide.startedDragging();
    EXPECT_TRUE (slide.dragging);
    EXPECT_TRUE (tipWindow.tipHeld);
    EXPECT_TRUE (tipWindow.isVisible());
    EXPECT_EQ (tipWindow.shownTip, "300 ms") << "kickSlide's default in the parameter's own text";
    EXPECT_EQ (tipWindow.getBounds(), expectedTipBounds ("300 ms", slide)) << "anchored at the knob's corner";

    // With sendNotificationSync the change is delivered before setValue returns, so the tip can be
    // checked on the next line. The knob is still dragged, so its tip follows.
    slide.setValue (1234.0, juce::sendNotificationSync);
    EXPECT_EQ (tipWindow.shownTip, "1234 ms");
    EXPECT_EQ (tipWindow.shownTip, slide.getTextFromValue (slide.getValue()));
    EXPECT_TRUE (tipWindow.tipHeld);

    // Another knob moved by automation or a preset while this one is dragged leaves the tip alone.
    hold.setValue (50.0, juce::sendNotificationSync);
    EXPECT_EQ (tipWindow.shownTip, "1234 ms");

    // Ending the drag must release the hold, hide the window and clear its text.
    slide.stoppedDragging();
    EXPECT_FALSE (slide.dragging);
    EXPECT_FALSE (tipWindow.tipHeld);
    EXPECT_FALSE (tipWindow.isVisible());
    EXPECT_EQ (tipWindow.shownTip, "");
}

TEST_F (CheckedSliderTest, AValueChangeWithoutADragShowsNoTip)
{
    slide.setValue (700.0, juce::sendNotificationSync);
    // 0.9 is a normalised value set through the parameter, the way a host would change it, rather
    // than through the slider.
    processor.apvts.getParameter ("kickSlide")->setValueNotifyingHost (0.9f);
    EXPECT_FALSE (tipWindow.isVisible());
    EXPECT_FALSE (tipWindow.tipHeld);
    EXPECT_EQ (tipWindow.shownTip, "");
}

TEST_F (CheckedSliderTest, AKnobWithoutATooltipWindowOnlyTogglesDragging)
{
    slide.tooltipWindow = nullptr;
    tipWindow.tipHeld = true; // would be cleared by a hideTip call
    // Another component's tip; the last two checks show it survives this knob's whole drag
    // untouched.
    tipWindow.displayTip ({ 10, 10 }, "someone else's tip");

    slide.startedDragging();
    EXPECT_TRUE (slide.dragging);
    slide.setValue (2000.0, juce::sendNotificationSync);
    slide.stoppedDragging();
    EXPECT_FALSE (slide.dragging);

    EXPECT_TRUE (tipWindow.tipHeld);
    EXPECT_EQ (tipWindow.shownTip, "someone else's tip");
}

//==============================================================================
namespace
{
// Only a look-and-feel and a parent are needed. Each case attaches labels to its own local knob.
class ZARNLabelTest : public testing::Test
{
protected:
    ZARNLookAndFeel lf; // the "trypewriter" face comes through the default look-and-feel
    juce::Component editor;
};

// Builds a ZARNLabel in captionFont's face at the given height and attaches it to owner (not on
// its left). The default zero border makes the label's size the rounded text size alone.
std::unique_ptr<ZARNLabel> attachedLabel (juce::Component& owner, const juce::String& text, float fontHeight,
                                          int position, bool zeroBorder = true)
{
    auto label = std::make_unique<ZARNLabel>();
    label->attachPosition = position;
    label->setText (text, juce::dontSendNotification);
    label->setFont (juce::Font (captionFont.typefaceName, fontHeight, juce::Font::plain));
    if (zeroBorder)
        label->setBorderSize (juce::BorderSize<int> (0));
    // Attaching places the label, so the returned label already has the bounds the tests read.
    label->attachToComponent (&owner, false);
    return label;
}
} // namespace

TEST_F (ZARNLabelTest, PlacesItselfAboveBelowOrOverItsKnob)
{
    struct Case
    {
        juce::Rectangle<int> owner;
        int position;
        int expectedY;
    };
    // Expected y for a 10-pixel label. Position 0 puts it 6 above the owner, 1 puts it 6 below,
    // and any other value centres it with integer halves.
    const Case cases[] = {
        { { 38, 22, 30, 30 }, 0, 6 },     // above: 22 - 10 - 6
        { { 38, 22, 30, 30 }, 2, 32 },    // centred: 22 + 15 - 5
        { { 38, 22, 30, 30 }, 7, 32 },    // any other value centres too
        { { 38, 344, 30, 30 }, 1, 380 },  // below: 344 + 30 + 6
        { { 93, 22, 20, 20 }, 2, 27 },    // the small tune knob: 22 + 10 - 5
    };
    for (const auto& c : cases)
    {
        juce::Component knob;
        knob.setBounds (c.owner);
        const auto label = attachedLabel (knob, "rate", 10.0f, c.position);
        EXPECT_EQ (label->getY(), c.expectedY) << c.owner.toString() << " position " << c.position;
        EXPECT_EQ (label->getHeight(), 10);
        // The label is centred with truncating integer halves. A 13-wide label over a 30-wide
        // owner at x 38 lands at 38 + 15 - 6 = 47.
        EXPECT_EQ (label->getX(), c.owner.getWidth() / 2 - label->getWidth() / 2 + c.owner.getX());
    }
}

TEST_F (ZARNLabelTest, SizeRoundsHalvesToEven)
{
    // Height = roundToInt (font height + 0.5) + border: 10.5 -> 10, 11.5 -> 12, 12.5 -> 12, 13.5 -> 14.
    juce::Component knob;
    knob.setBounds (38, 22, 30, 30);
    // Each pair is a font height and the label height expected with no border.
    const std::pair<float, int> heights[] = { { 10.0f, 10 }, { 11.0f, 12 }, { 12.0f, 12 }, { 13.0f, 14 } };
    for (const auto& [fontHeight, expected] : heights)
        EXPECT_EQ (attachedLabel (knob, "hp", fontHeight, 0)->getHeight(), expected) << fontHeight;

    // Width = roundToInt (text width + 0.5) + border; empty text is 0 wide.
    EXPECT_EQ (attachedLabel (knob, "", 10.0f, 0)->getWidth(), 0);
    // With the default border kept, an empty caption is exactly the border wide, and the font
    // height plus the border's top and bottom high.
    const auto withBorder = attachedLabel (knob, "", 10.0f, 0, false);
    const auto border = withBorder->getBorderSize();
    EXPECT_EQ (withBorder->getWidth(), border.getLeftAndRight());
    EXPECT_EQ (withBorder->getHeight(), 10 + border.getTopAndBottom());

    for (const juce::String text : { "D", "hp", "amp", "bright", "magnetics" })
    {
        const auto width = juce::Font (captionFont.typefaceName, 10.0f, juce::Font::plain).getStringWidthFloat (text);
        // The expected width is the float string width plus 0.5, rounded as the label rounds it.
        EXPECT_EQ (attachedLabel (knob, text, 10.0f, 0)->getWidth(), juce::roundToInt (width + 0.5f)) << text;
    }
}

TEST_F (ZARNLabelTest, CentresHorizontallyWithTruncatingDivisions)
{
    // A 13-pixel caption over a 30-pixel knob: x = owner x + 15 - 6.
    juce::Component knob;
    knob.setBounds (113, 299, 30, 30);
    juce::String thirteenWide;
    // The loop keeps the last caption measuring 13 pixels in this face, because each caption's
    // width depends on the embedded face's metrics.
    for (const juce::String text : { "hp", "amp", "D", "S", "R", "A", "freq", "gain", "rate", "tune" })
        if (attachedLabel (knob, text, 10.0f, 0)->getWidth() == 13)
            thirteenWide = text;
    ASSERT_TRUE (thirteenWide.isNotEmpty()) << "no caption 13 pixels wide in this face";

    // Position 1 puts the label below the knob; the x check is the same centring with 30 / 2 - 13
    // / 2 = 9.
    const auto label = attachedLabel (knob, thirteenWide, 10.0f, 1);
    EXPECT_EQ (label->getX(), 113 + 9);

    // It follows its knob, and picks up a changed font only when the knob moves again.
    knob.setTopLeftPosition (200, 100);
    // Below the moved knob: x is 200 + 9 and y is 100 + 30 + 6 = 136.
    EXPECT_EQ (label->getPosition(), juce::Point<int> (209, 136));
    label->setFont (juce::Font (captionFont.typefaceName, 18.0f, juce::Font::plain));
    // setFont alone does not lay the label out again, so it keeps its 10-pixel width until the
    // knob's next move.
    EXPECT_EQ (label->getWidth(), 13);
    knob.setTopLeftPosition (200, 101);
    EXPECT_GT (label->getWidth(), 13);
    // With the 18-pixel font and no border, roundToInt (18.5) gives 18 under halves-to-even
    // rounding.
    EXPECT_EQ (label->getHeight(), 18);
}

//==============================================================================
namespace
{
class TransparentButtonTest : public testing::Test
{
protected:
    // A small-font, top-left-justified toggle button with different off and on text colours, so
    // the painted colour reveals the toggle state.
    TransparentButtonTest()
    {
        button.setButtonText ("split");
        button.largeFont = false;
        button.textJustification = juce::Justification::topLeft;
        button.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff2076a3));
        button.setColour (juce::TextButton::textColourOnId, juce::Colour (0xff2da7e6));
        button.setClickingTogglesState (true);
        button.setBounds (0, 0, 30, 30);
    }

    // Four device pixels per pixel, so that the strokes of the 10-point text cover whole pixels.
    juce::Image paint (bool highlighted, bool down)
    {
        // A zero-width button would give an empty image, so 30 is used instead. The zero-width
        // test can then still check that nothing was drawn.
        auto image = zarn_test::renderedImage (button.getWidth() > 0 ? button.getWidth() : 30, 30, 4);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (4.0f));
        button.paintButton (g, highlighted, down);
        // Keeps the font the paint left set in the context, for the font checks.
        lastFont = g.getCurrentFont();
        return image;
    }

    ZARNLookAndFeel lf;
    TransparentButton button;
    juce::Font lastFont;
};

// Walks a's size pixel by pixel. Callers pass images from paint, which are all the same size while
// the button's width stays unchanged.
bool sameImage (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}
} // namespace

TEST_F (TransparentButtonTest, PaintsOnlyItsTextInTheToggleColour)
{
    for (const bool on : { false, true })
    {
        button.setToggleState (on, juce::dontSendNotification);
        const auto image = paint (false, false);
        const auto colours = zarn_test::opaqueColours (image);
        ASSERT_EQ (colours.size(), 1) << "text only, no background or outline";
        EXPECT_EQ (colours[0], on ? 0xff2da7e6u : 0xff2076a3u);
        // The bottom-right pixel staying transparent shows nothing is filled behind the text.
        EXPECT_EQ (image.getPixelAt (image.getWidth() - 1, image.getHeight() - 1).getAlpha(), 0);

        // Hovering and pressing change nothing visible.
        EXPECT_TRUE (sameImage (image, paint (true, false)));
        EXPECT_TRUE (sameImage (image, paint (true, true)));
        EXPECT_TRUE (sameImage (image, paint (false, true)));
    }
}

TEST_F (TransparentButtonTest, FontFollowsLargeFont)
{
    paint (false, false);
    EXPECT_EQ (lastFont.getTypefaceName(), "trypewriter");
    // The small font is 10 pixels plain; largeFont switches only the height, to 18.
    EXPECT_EQ (lastFont.getHeight(), 10.0f);
    EXPECT_EQ (lastFont.getStyleFlags(), juce::Font::plain);

    button.largeFont = true;
    paint (false, false);
    EXPECT_EQ (lastFont.getHeight(), 18.0f);
}

TEST_F (TransparentButtonTest, ZeroWidthSetsFontAndDrawsNothing)
{
    // Even at zero width, paint must set the 10-pixel font and leave every pixel of the 30-wide
    // image transparent.
    button.setBounds (0, 0, 0, 30);
    const auto image = paint (false, false);
    EXPECT_EQ (lastFont.getHeight(), 10.0f);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0);
}
