#pragma once

// The standalone app's audio and MIDI settings: the framework's device selector (device type, device,
// rate, buffer, outputs) above our list of MIDI inputs (MidiInputList: the system's devices, and an
// audio server's sources beside them), and under it what the server's trouble is, if it has any.

#include "MidiInputList.h"
#include "ServerMidiSources.h"

#include <juce_audio_utils/juce_audio_utils.h>

class StandaloneSettings final : public juce::Component, private juce::ChangeListener
{
public:
    /** server may be null (no audio server's sources on this system). */
    StandaloneSettings (juce::AudioDeviceManager& deviceManager, int maxInputChannels, int maxOutputChannels,
                        ServerMidiSources* server);
    ~StandaloneSettings() override;

    /** Takes the height that shows everything at the current width. */
    void setToRecommendedSize();

    MidiInputList& getMidiInputList() noexcept { return midiInputs; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void childBoundsChanged (juce::Component*) override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void updateProblem();
    // Places everything at the current width and gives the height that takes.
    int layOut();

    juce::AudioDeviceSelectorComponent deviceSelector;
    MidiInputList midiInputs;
    juce::Label midiInputsLabel;
    // The server's trouble, wrapped to the width, under the list.
    juce::String problem;
    juce::TextLayout problemLayout;
    juce::Rectangle<float> problemArea;
    juce::WeakReference<ServerMidiSources> server;
    bool isLayingOut = false;

    JUCE_DECLARE_NON_COPYABLE (StandaloneSettings)
};
