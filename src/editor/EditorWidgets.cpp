/*
 * Implements three small editor widgets: a slider that shows its own value in the shared tip
 * window while the user drags it, a label that places itself above, below or centred on the
 * component it follows, and a text button that paints only its text. The slider marks its tip as
 * held, so the tip window's polling leaves it up, and hideTip releases it when the drag ends.
 */
#include "editor/ZarnAudioProcessorEditor.h"

#include "shared/SharedConstants.h"

//==============================================================================
void ZarnAudioProcessorEditor::CheckedSlider::startedDragging()
{
    // Set before the tip is shown, so that every value change during this drag also updates the
    // tip.
    dragging = true;

    if (tooltipWindow != nullptr)
        showValueTip();
}

void ZarnAudioProcessorEditor::CheckedSlider::stoppedDragging()
{
    dragging = false;

    if (tooltipWindow != nullptr)
        tooltipWindow->hideTip(); // also clears tipHeld
}

void ZarnAudioProcessorEditor::CheckedSlider::valueChanged()
{
    // Automation, presets and restored states move the knob too; only this knob's own drag shows a tip.
    if (dragging && tooltipWindow != nullptr)
        showValueTip();
}

void ZarnAudioProcessorEditor::CheckedSlider::showValueTip()
{
    const auto text = getTextFromValue (getValue());
    // Raised before displayTip so that the next poll does not hide a tip that no mouse hover asked
    // for.
    tooltipWindow->tipHeld = true;
    // The tip is anchored at the slider's top-left corner, in screen coordinates.
    tooltipWindow->displayTip (localPointToGlobal (juce::Point<int>()), text);
}

//==============================================================================
ZarnAudioProcessorEditor::ZARNLabel::ZARNLabel()
    : juce::Label ({}, {})
{
}

void ZarnAudioProcessorEditor::ZARNLabel::componentMovedOrResized (juce::Component& owner, bool, bool)
{
    auto& lf = getLookAndFeel();
    const auto labelFont = lf.getLabelFont (*this);
    const auto labelBorder = lf.getLabelBorderSize (*this);

    // roundToInt takes halves to the even neighbour: a 10-point font gives 10, an 11-point one 12.
    const auto height = juce::roundToInt (labelFont.getHeight() + 0.5f) + labelBorder.getTop() + labelBorder.getBottom();
    // Same rounding as the height: the text width plus 0.5, rounded, plus the left and right
    // borders.
    const auto width = juce::roundToInt (labelFont.getStringWidthFloat (getText()) + 0.5f) + labelBorder.getLeft()
                       + labelBorder.getRight();

    // Centred horizontally on the owner, in the same coordinates as the owner's position.
    const auto x = owner.getWidth() / 2 - width / 2 + owner.getX();
    int y;
    // 0 puts the label 6 pixels above the owner, 1 puts it 6 pixels below, and any other value
    // centres it vertically.
    if (attachPosition == 0)
        y = owner.getY() - height - 6;
    else if (attachPosition == 1)
        y = owner.getY() + owner.getHeight() + 6;
    else
        y = owner.getY() + owner.getHeight() / 2 - height / 2;

    setBounds (x, y, width, height);
}

//==============================================================================
ZarnAudioProcessorEditor::TransparentButton::TransparentButton()
    : juce::TextButton (juce::String())
{
}

void ZarnAudioProcessorEditor::TransparentButton::paintButton (juce::Graphics& g, bool, bool)
{
    const auto& spec = largeFont ? sectionFont : captionFont;
    g.setFont (juce::Font (spec.typefaceName, (float) spec.height, juce::Font::plain));
    g.setColour (findColour (getToggleState() ? textColourOnId : textColourOffId));

    // Nothing is drawn at zero width; the text is fitted into the whole button in at most two
    // lines.
    if (getWidth() > 0)
        g.drawFittedText (getButtonText(), 0, 0, getWidth(), getHeight(), juce::Justification (textJustification), 2,
                          0.0f);
}
