#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

#include "editor/TooltipWindow.h"
#include "editor/ZARNLookAndFeel.h"
#include "shared/ParameterTables.h"

class ZarnAudioProcessor;
class Oscilloscope2D;

/** The plug-in window. */
class ZarnAudioProcessorEditor : public juce::AudioProcessorEditor,
                                 public juce::FileDragAndDropTarget
{
public:
    /** A rotary knob that shows its value text in the editor's tooltip window while it is dragged. */
    class CheckedSlider : public juce::Slider
    {
    public:
        CheckedSlider() = default;

        void startedDragging() override;
        void stoppedDragging() override;
        void valueChanged() override;

        /** The editor's tooltip window; not owned. The editor nulls it before the window goes. */
        juce_customized::TooltipWindow* tooltipWindow = nullptr;
        bool dragging = false;

    private:
        void showValueTip();

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CheckedSlider)
    };

    /** A knob caption that sizes itself to its text and centres itself above, below or over its knob. */
    class ZARNLabel : public juce::Label
    {
    public:
        ZARNLabel();

        /** 0: above the owner; 1: below it; any other value: centred vertically on it. */
        int attachPosition = 0;

    protected:
        void componentMovedOrResized (juce::Component& owner, bool wasMoved, bool wasResized) override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZARNLabel)
    };

    /** A toggle button that paints nothing but its text, in the off or on text colour. */
    class TransparentButton : public juce::TextButton
    {
    public:
        TransparentButton();

        /** juce::Justification flags of the text. */
        int textJustification = juce::Justification::topLeft;
        /** true: the text uses sectionFont; false: captionFont. */
        bool largeFont = true;

        void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TransparentButton)
    };

    ZarnAudioProcessorEditor (ZarnAudioProcessor& processor, juce::AudioProcessorValueTreeState& apvts);
    ~ZarnAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void setScaleFactor (float newScale) override;
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

private:
    friend struct EditorTestAccess;

    void applyStoredScaleFactor (float scale);
    void updateKickTransposeFromSample();
    void zoomChanged();

    ZARNLookAndFeel lookAndFeel;
    ZarnAudioProcessor& processor;
    juce::AudioProcessorValueTreeState& apvts;
    std::array<CheckedSlider, numFloatParams> sliders;
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>, numFloatParams> sliderAttachments;
    std::array<ZARNLabel, numFloatParams> sliderLabels;
    std::array<juce::Label, 3> sectionLabels;
    std::array<juce::ComboBox, numChoiceParams> choiceBoxes;
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment>, numChoiceParams> choiceAttachments;
    juce::ComboBox presetBox;
    juce::Label borderLabel;
    juce::Label kickEnvelopeLabel;
    juce::Label bassEnvelopeLabel;
    std::unique_ptr<Oscilloscope2D> scope;
    juce::Slider zoomSlider;
    TransparentButton splitButton;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> splitAttachment;
    juce_customized::TooltipWindow tooltipWindow;
    bool scaleFactorApplied = false;
    juce::Image backgroundImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZarnAudioProcessorEditor)
};
