/*
 * Lays out the app's audio and MIDI settings: the framework's device selector sizes itself, the
 * MIDI input list is placed over the bottom item of the selector, and the audio server's problem
 * text, if any, is wrapped beneath the list. Every layout pass returns the height it needs, and
 * setToRecommendedSize applies that height. It re-runs when the selector's height changes, when
 * the list gains or loses rows, and when the server broadcasts a change to its problem.
 */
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
    // A list that gains or loses rows changes the height this component needs.
    midiInputs.onRowCountChanged = [this] { setToRecommendedSize(); };
    // The server's broadcasts update the problem text shown under the list.
    if (server != nullptr)
        server->addChangeListener (this);
    updateProblem();
}

StandaloneSettings::~StandaloneSettings()
{
    // The weak reference is null once the server has gone, so no listener is left to remove.
    if (server != nullptr)
        server->removeChangeListener (this);
}

void StandaloneSettings::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
    if (problem.isNotEmpty())
        problemLayout.draw (g, problemArea);
}

void StandaloneSettings::resized()
{
    layOut();
}

// The selector changes its own height with the device type's controls.
void StandaloneSettings::childBoundsChanged (juce::Component* child)
{
    // The guard is needed because layOut itself sets the selector's bounds: without it, that call
    // would come back here and recurse.
    if (! isLayingOut && child == &deviceSelector)
        setToRecommendedSize();
}

void StandaloneSettings::setToRecommendedSize()
{
    setSize (getWidth(), layOut());
}

int StandaloneSettings::layOut()
{
    // The flag is set only for the duration of this call and restored on every return path.
    const juce::ScopedValueSetter<bool> laying (isLayingOut, true);
    const auto itemHeight = deviceSelector.getItemHeight();
    const auto space = itemHeight / 4;

    // The selector sets its own height when laid out; it ends with a free item's height, where its own
    // MIDI list would have started.
    deviceSelector.setBounds (0, 0, getWidth(), juce::jmax (1, deviceSelector.getHeight()));
    // Starting one item height above the selector's bottom makes the list overlap the selector's
    // empty last row.
    auto y = deviceSelector.getBottom() - itemHeight;

    midiInputs.setRowHeight (juce::jmin (22, itemHeight));
    // The list is given up to eight items' worth of height, within which it keeps between two rows
    // and all of its rows.
    const auto listHeight = midiInputs.getBestHeight (itemHeight * 8);
    // The list starts at 35% of the width, which leaves room on its left for the label attached to
    // it.
    midiInputs.setBounds (proportionOfWidth (0.35f), y, proportionOfWidth (0.6f), listHeight);
    y += listHeight + space;

    if (problem.isNotEmpty())
    {
        juce::AttributedString text;
        text.append (problem, juce::Font (15.0f), juce::Colours::orange);
        text.setWordWrap (juce::AttributedString::byWord);
        // The text wraps with a margin of one item height on each side, and the width never drops
        // below 1, even when the component is narrow.
        const auto width = (float) juce::jmax (1, getWidth() - 2 * itemHeight);
        problemLayout.createLayout (text, width);
        problemArea = { (float) itemHeight, (float) (y + space), width, std::ceil (problemLayout.getHeight()) };
        y = (int) problemArea.getBottom();
        repaint();
    }
    // One item height of space is left below the last element.
    return y + itemHeight;
}

void StandaloneSettings::changeListenerCallback (juce::ChangeBroadcaster*)
{
    updateProblem();
}

void StandaloneSettings::updateProblem()
{
    const auto text = server != nullptr ? server->getProblem() : juce::String();
    // An unchanged problem text returns early, so a broadcast for some other change does not
    // trigger a layout.
    if (text == problem)
        return;
    problem = text;
    repaint();
    // Before the first setSize the width is 0, so no layout is attempted; the caller sets a width
    // and then the recommended size.
    if (getWidth() > 0)
        setToRecommendedSize();
}
