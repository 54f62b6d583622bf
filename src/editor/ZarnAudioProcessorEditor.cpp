/*
 * Builds the 672 x 400 editor: one knob with a caption per float parameter, one combo box per
 * choice parameter, a preset box, a split button, a two-value zoom slider, the scope and the
 * tooltip window. The constructor binds each control to the value tree state through an attachment
 * and colours it from the theme. resized places everything on fixed coordinates from the shared
 * layout tables, and paint sets the knob brightnesses on the look-and-feel before the knobs draw.
 * Dropped files load a kick and derive the kick transpose from its analysed root, and the zoom
 * range goes to the scope ring, the kick slots and the current snapshot.
 */
#include "editor/ZarnAudioProcessorEditor.h"

#include <BinaryData.h>

#include "editor/EditorActions.h"
#include "processor/ZarnAudioProcessor.h"
#include "scope/Oscilloscope2D.h"
#include "shared/SharedConstants.h"

namespace
{
// The spec's integer height becomes the font's float height, with no style.
juce::Font plainFont (const FontSpec& spec)
{
    return juce::Font (spec.typefaceName, (float) spec.height, juce::Font::plain);
}

// The colour table: theme at b is the theme colour with HSB brightness b, theme x b its brightness
// multiplied by b.
juce::Colour themeAt (float brightness) { return themeColour.withBrightness (brightness); }
} // namespace

ZarnAudioProcessorEditor::ZarnAudioProcessorEditor (ZarnAudioProcessor& p, juce::AudioProcessorValueTreeState& state)
    : juce::AudioProcessorEditor (p),
      processor (p),
      apvts (state),
      scope (std::make_unique<Oscilloscope2D> (p.scopeRing, p.kickSlots, p.sampleRate)),
      backgroundImage (juce::ImageFileFormat::loadFrom (ZarnBinaryData::background_png,
                                                        (size_t) ZarnBinaryData::background_pngSize))
{
    // Set before any child is added: children without their own look-and-feel use this one through
    // their parent, so knobs, boxes and tips are drawn by it.
    setLookAndFeel (&lookAndFeel);

    // Runs the first resized at once: the bounds it sets are the final layout.
    setSize (672, 400);

    // Index k selects the same parameter in every parallel table: ids, units, tooltips, fill
    // colours, captions and caption positions.
    for (int i = 0; i < numFloatParams; ++i)
    {
        const auto k = (size_t) i;
        auto& slider = sliders[k];
        slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        // The knob keeps this pointer so that it can hold its value tip for the length of a drag;
        // the destructor clears it.
        slider.tooltipWindow = &tooltipWindow;
        slider.setTooltip (paramTooltips[k]);
        const juce::String unit (floatParamUnits[k]);
        // A unit starting with "_" gives no suffix, any other unit follows after a space; "ms",
        // for example, gives " ms".
        slider.setTextValueSuffix (unit.startsWith ("_") ? juce::String() : " " + unit);
        slider.setColour (juce::Slider::rotarySliderOutlineColourId, themeColour);
        // Knobs whose table colour is kickMixColour draw their value arc in kickColour instead.
        slider.setColour (juce::Slider::rotarySliderFillColourId,
                          knobFillColours[k] == kickMixColour ? kickColour : knobFillColours[k]);
        slider.setColour (juce::Slider::thumbColourId, themeColour);
        addAndMakeVisible (slider);
        // The attachment keeps knob and parameter in step both ways, and it lives in the editor
        // for as long as the knob does.
        sliderAttachments[k] = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
            apvts, floatParamIds[k], slider);

        auto& caption = sliderLabels[k];
        caption.attachPosition = knobCaptionPositions[k];
        caption.setText (knobCaptions[k], juce::dontSendNotification);
        caption.setColour (juce::Label::textColourId, themeAt (0.75f));
        caption.setBorderSize (juce::BorderSize<int> (0));
        caption.setFont (plainFont (captionFont));
        caption.setJustificationType (juce::Justification::centred);
        // With false, the caption sits above the knob and follows it when the knob moves.
        caption.attachToComponent (&slider, false);
    }

    borderLabel.setText ("border", juce::dontSendNotification);
    borderLabel.setColour (juce::Label::textColourId, themeAt (0.75f));
    borderLabel.setFont (plainFont (controlFont));
    borderLabel.setJustificationType (juce::Justification::left);
    // With true, the label sits to the left of choiceBoxes[2].
    borderLabel.attachToComponent (&choiceBoxes[2], true);

    for (auto* label : { &kickEnvelopeLabel, &bassEnvelopeLabel })
    {
        label->setText ("envelope", juce::dontSendNotification);
        label->setColour (juce::Label::textColourId, themeAt (0.75f));
        label->setFont (plainFont (controlFont));
        label->setJustificationType (juce::Justification::centred);
    }
    addAndMakeVisible (kickEnvelopeLabel);
    addAndMakeVisible (bassEnvelopeLabel);

    for (size_t j = 0; j < sectionLabels.size(); ++j)
    {
        sectionLabels[j].setText (sectionTitles[j], juce::dontSendNotification);
        sectionLabels[j].setColour (juce::Label::textColourId, themeAt (0.6f));
        sectionLabels[j].setFont (plainFont (sectionFont));
        sectionLabels[j].setJustificationType (juce::Justification::centred);
        addAndMakeVisible (sectionLabels[j]);
    }

    // Item ids start at 1 because a combo box keeps id 0 for "nothing selected".
    for (int c = 0; c < numChoiceParams; ++c)
    {
        const auto k = (size_t) c;
        auto& box = choiceBoxes[k];
        box.addItemList (choiceItemLists[k], 1);
        addAndMakeVisible (box);
        box.setJustificationType (juce::Justification::centred);
        box.setColour (juce::ComboBox::backgroundColourId, themeAt (0.2336f));
        box.setColour (juce::ComboBox::outlineColourId, themeColour);
        choiceAttachments[k] = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (
            apvts, choiceParamIds[k], box);
    }

    // Preset i gets id i + 1; onChange passes the zero-based selected index, which is i again.
    for (int i = 0; i < numInternalPresets; ++i)
        presetBox.addItem (internalPresets[(size_t) i].name, i + 1);
    addAndMakeVisible (presetBox);
    presetBox.setJustificationType (juce::Justification (presetBoxItem.justification));
    presetBox.setColour (juce::ComboBox::backgroundColourId, themeAt (0.2336f));
    presetBox.setColour (juce::ComboBox::outlineColourId, themeColour);
    presetBox.setColour (juce::ComboBox::textColourId, presetBoxItem.colour);
    presetBox.setTextWhenNothingSelected (presetBoxItem.text);
    presetBox.onChange = [this] { processor.loadFactoryPreset (presetBox.getSelectedItemIndex()); };

    splitButton.setTooltip ("Split kick and bass into separate buses.");
    splitButton.setButtonText ("split");
    splitButton.largeFont = false;
    splitButton.textJustification = juce::Justification::topLeft;
    splitButton.setColour (juce::TextButton::textColourOffId, themeAt (0.6375f));
    splitButton.setColour (juce::TextButton::textColourOnId, themeAt (0.9f));
    splitButton.setClickingTogglesState (true);
    addAndMakeVisible (splitButton);
    splitAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (apvts, "split", splitButton);

    // Colours set on the look-and-feel reach every component that sets none of its own, popup
    // menus and tips included.
    lookAndFeel.setColour (juce::ComboBox::textColourId, themeAt (0.75f));
    lookAndFeel.setColour (juce::ComboBox::backgroundColourId, themeAt (0.2336f));
    lookAndFeel.setColour (juce::PopupMenu::textColourId, themeAt (0.75f));
    lookAndFeel.setColour (juce::PopupMenu::backgroundColourId, themeAt (0.2336f));
    lookAndFeel.setColour (juce::TooltipWindow::textColourId, themeAt (0.75f));
    lookAndFeel.setColour (juce::TooltipWindow::backgroundColourId, themeAt (0.2336f));

    // The full view is set at once; the zoom slider's asynchronous change stores it again later.
    processor.scopeRing.setViewRange (0.0f, 1.0f);

    zoomSlider.setSliderStyle (juce::Slider::TwoValueHorizontal);
    zoomSlider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    zoomSlider.setColour (juce::Slider::backgroundColourId, themeAt (0.2336f));
    zoomSlider.setColour (juce::Slider::trackColourId, themeAt (0.2336f));
    zoomSlider.setColour (juce::Slider::thumbColourId, themeAt (0.8f));
    addAndMakeVisible (zoomSlider);
    // An interval of 0 makes the range continuous.
    zoomSlider.setRange (0.0, 1.0, 0.0);
    // The maximum moves from 0 to 1: one change is posted, and the zoom handler stores the whole view
    // after the constructor has returned.
    zoomSlider.setMinValue (0.0, juce::sendNotificationAsync, false);
    zoomSlider.setMaxValue (1.0, juce::sendNotificationAsync, false);
    zoomSlider.onValueChange = [this] { zoomChanged(); };

    // The tip window is a child of the editor, so tips are drawn inside the editor's bounds.
    addAndMakeVisible (tooltipWindow);
    addAndMakeVisible (*scope);

    lookAndFeel.setColour (juce::TextButton::textColourOffId, accentColour.withBrightness (0.75f));
    lookAndFeel.setColour (juce::TextButton::textColourOnId, accentColour.withBrightness (0.75f));
    lookAndFeel.setColour (juce::TextButton::buttonColourId, themeColour.withMultipliedBrightness (0.49f));
    lookAndFeel.setColour (juce::TextButton::buttonOnColourId, themeColour.withMultipliedBrightness (0.588f));
    lookAndFeel.setColour (juce::ComboBox::outlineColourId, themeAt (0.6f));

    processor.loadKick ({});
}

ZarnAudioProcessorEditor::~ZarnAudioProcessorEditor()
{
    // The tooltip window goes before the knobs: no knob may keep a pointer to it.
    for (auto& slider : sliders)
        slider.tooltipWindow = nullptr;

    // Must come before the look-and-feel member is destroyed, or the editor would keep a pointer
    // to a dead object.
    setLookAndFeel (nullptr);
}

void ZarnAudioProcessorEditor::resized()
{
    // A stored scale is applied only once, and only if setScaleFactor has not run first; a uiScale
    // of 0 means none is stored.
    if (! scaleFactorApplied && processor.uiScale != 0.0f)
        applyStoredScaleFactor (processor.uiScale);

    for (size_t i = 0; i < sliders.size(); ++i)
    {
        // The knob at index 1 is 20 pixels square; all others are 30.
        const int s = i == 1 ? 20 : 30;
        sliders[i].setBounds (knobColumnX[(size_t) knobCells[i].column], knobRowY[(size_t) knobCells[i].row], s, s);
    }

    // Per box: a shift from its grid column and a width. Box 2, for example, starts 30 pixels
    // right of its column and is 24 wide.
    static constexpr int boxOffsetX[numChoiceParams] { -11, -11, 30, 0 };
    static constexpr int boxWidth[numChoiceParams] { 80, 80, 24, 24 };
    for (size_t k = 0; k < choiceBoxes.size(); ++k)
        choiceBoxes[k].setBounds (knobColumnX[(size_t) choiceCells[k].column] + boxOffsetX[k],
                                  knobRowY[(size_t) choiceCells[k].row], boxWidth[k], 20);

    choiceBoxes[0].setColour (juce::ComboBox::outlineColourId, kickColour);
    choiceBoxes[1].setColour (juce::ComboBox::outlineColourId, themeColour);
    choiceBoxes[2].setColour (juce::ComboBox::outlineColourId, accentColour);
    choiceBoxes[3].setColour (juce::ComboBox::outlineColourId, accentColour);

    presetBox.setBounds (presetBoxItem.x, presetBoxItem.y, presetBoxItem.width, presetBoxItem.height);
    splitButton.setBounds (635, 229, 30, 30);
    // The scope spans y 74 to 274, the gap between the look-and-feel's top and bottom tip bands.
    scope->setBounds (16, 74, 549, 200);
    zoomSlider.setBounds (250, 284, 315, 15);
    kickEnvelopeLabel.setBounds (312, -3, 200, 25);
    bassEnvelopeLabel.setBounds (312, 304, 200, 25);
    for (size_t j = 0; j < sectionLabels.size(); ++j)
        sectionLabels[j].setBounds (sectionLabelX[j], 274, 13, 125);
}

void ZarnAudioProcessorEditor::paint (juce::Graphics& g)
{
    // The knobs paint after the editor in the same pass and read these.
    lookAndFeel.knobOutlineBrightness = 0.2336f;
    lookAndFeel.knobFillBrightness = 1.0f;
    lookAndFeel.knobThumbBrightness = 0.8f;

    g.fillAll (themeColour.withMultipliedBrightness (0.49f));
    if (backgroundImage.isValid())
        g.drawImageTransformed (backgroundImage, juce::AffineTransform(), false);
}

// ---------------------------------------------------------------------------------------------------------
// Actions

bool ZarnAudioProcessorEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    // The drag is accepted if even one file has a kick file name.
    for (const auto& path : files)
        if (isKickFileName (path))
            return true;
    return false;
}

void ZarnAudioProcessorEditor::filesDropped (const juce::StringArray& files, int, int)
{
    for (const auto& path : files)
    {
        // Each file is checked alone, so files without a kick name in a mixed drop are skipped,
        // not loaded.
        if (! isInterestedInFileDrag (juce::StringArray (path)))
            continue;
        // loadKick refuses what is not an absolute path to a regular file (a FIFO or a folder named
        // "x.wav" would block or fail in the reader) and keeps the current kick.
        processor.loadKick (path);
        // The transpose is recomputed after each load, from the slot current at that point.
        updateKickTransposeFromSample();
    }
    repaint();
}

void ZarnAudioProcessorEditor::updateKickTransposeFromSample()
{
    // Without a current slot or its analysis there is no root frequency to use, and the box stays
    // as it is.
    const KickSlot* slot = processor.kickSlots.currentSlot();
    if (slot == nullptr || slot->analysis == nullptr)
        return;

    const auto shift = kickTransposeShift (slot->analysis->rootFrequency,
                                           apvts.getRawParameterValue (choiceParamIds[2])->load(),
                                           apvts.getRawParameterValue (choiceParamIds[3])->load());
    // The box's id is 6 minus the shift, so a shift of 2 selects id 4; the asynchronous
    // notification lets the attachment write the parameter later.
    if (shift.has_value())
        choiceBoxes[0].setSelectedId (6 - *shift, juce::sendNotificationAsync);
}

void ZarnAudioProcessorEditor::zoomChanged()
{
    const float lo = (float) zoomSlider.getMinValue();
    // The upper end is at least 0.00001, so with both thumbs at 0 the view still has some width.
    const float hi = (float) juce::jmax (0.00001, zoomSlider.getMaxValue());

    processor.scopeRing.setViewRange (lo, hi);
    auto& slots = processor.kickSlots;
    if (lo >= 0.0f)
        slots.zoomLo = lo;
    if (hi >= 0.0f)
        slots.zoomHi = hi;
    // The current kick's snapshot gets the same range as the live ring.
    if (const KickSlot* slot = slots.currentSlot(); slot != nullptr && slot->snapshot != nullptr)
        slot->snapshot->setViewRange (lo, hi);

    scope->updateTimeLabels();
}

void ZarnAudioProcessorEditor::setScaleFactor (float newScale)
{
    // Storing the scale in the processor lets a later editor of this processor restore it in its
    // first resized.
    processor.uiScale = newScale;
    scaleFactorApplied = true;
    juce::AudioProcessorEditor::setScaleFactor (newScale);
}

void ZarnAudioProcessorEditor::applyStoredScaleFactor (float scale)
{
    // Applies the stored scale without writing it back to the processor, and marks it applied so
    // resized does not apply it again.
    scaleFactorApplied = true;
    juce::AudioProcessorEditor::setScaleFactor (scale);
}
