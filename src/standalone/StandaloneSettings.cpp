#include "StandaloneSettings.h"

StandaloneSettings::StandaloneSettings (juce::AudioDeviceManager& deviceManager, int maxInputChannels,
                                        int maxOutputChannels, ServerMidiSources* serverToUse)
    // The selector's own MIDI list knows the system's devices alone: ours replaces it.
    : deviceSelector (deviceManager, 0, maxInputChannels, 0, maxOutputChannels, false, false, true, false),
      midiInputs (deviceManager, serverToUse), midiInputsLabel ({}, "Active MIDI inputs:"), server (serverToUse)
{
    setOpaque (true);
    addAndMakeVisible (deviceSelector);
    addAndMakeVisible (midiInputs);
    midiInputsLabel.setJustificationType (juce::Justification::topRight);
    midiInputsLabel.attachToComponent (&midiInputs, true);
    problem.setJustificationType (juce::Justification::topLeft);
    problem.setColour (juce::Label::textColourId, juce::Colours::orange);
    addChildComponent (problem);
    midiInputs.onRowCountChanged = [this] { setToRecommendedSize(); };
    if (server != nullptr)
        server->addChangeListener (this);
    updateProblem();
}

StandaloneSettings::~StandaloneSettings()
{
    if (server != nullptr)
        server->removeChangeListener (this);
}

void StandaloneSettings::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

void StandaloneSettings::resized()
{
    layOut();
}

// The selector changes its own height with the device type's controls.
void StandaloneSettings::childBoundsChanged (juce::Component* child)
{
    if (! isLayingOut && child == &deviceSelector)
        setToRecommendedSize();
}

void StandaloneSettings::setToRecommendedSize()
{
    setSize (getWidth(), layOut());
}

int StandaloneSettings::layOut()
{
    const juce::ScopedValueSetter<bool> laying (isLayingOut, true);
    const auto itemHeight = deviceSelector.getItemHeight();
    const auto space = itemHeight / 4;

    // The selector sets its own height when laid out; it ends with a free item's height, where its own
    // MIDI list would have started.
    deviceSelector.setBounds (0, 0, getWidth(), juce::jmax (1, deviceSelector.getHeight()));
    auto y = deviceSelector.getBottom() - itemHeight;

    midiInputs.setRowHeight (juce::jmin (22, itemHeight));
    const auto listHeight = midiInputs.getBestHeight (itemHeight * 8);
    midiInputs.setBounds (proportionOfWidth (0.35f), y, proportionOfWidth (0.6f), listHeight);
    y += listHeight + space;

    if (problem.isVisible())
    {
        const auto width = getWidth() - 2 * itemHeight;
        const auto font = problem.getFont();
        const auto lines = juce::jmax (1, (int) std::ceil (font.getStringWidthFloat (problem.getText()) / (float) width) + 1);
        const auto height = (int) std::ceil (font.getHeight() * (float) lines) + 8;
        problem.setBounds (itemHeight, y + space, width, height);
        y = problem.getBottom();
    }
    return y + itemHeight;
}

void StandaloneSettings::changeListenerCallback (juce::ChangeBroadcaster*)
{
    updateProblem();
}

void StandaloneSettings::updateProblem()
{
    const auto text = server != nullptr ? server->getProblem() : juce::String();
    if (text == problem.getText() && problem.isVisible() == text.isNotEmpty())
        return;
    problem.setText (text, juce::dontSendNotification);
    problem.setVisible (text.isNotEmpty());
    if (getWidth() > 0)
        setToRecommendedSize();
}
