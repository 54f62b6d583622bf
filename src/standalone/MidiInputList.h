#pragma once

// The settings' list of MIDI inputs, with a tick each: the system's MIDI devices (ALSA on Linux), which
// the framework's device manager opens, and beside them an audio server's MIDI sources
// (ServerMidiSources: JACK's ports while the app plays through JACK), which the server connects. It
// reads the way the framework's own list does, and follows devices and ports that come and go.

#include "ServerMidiSources.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class MidiInputList final : public juce::ListBox, private juce::ListBoxModel, private juce::Timer,
                            private juce::ChangeListener
{
public:
    /** server may be null (no audio server's sources on this system). */
    MidiInputList (juce::AudioDeviceManager& deviceManager, ServerMidiSources* server);
    ~MidiInputList() override;

    /** Two rows at least, all of them at most, within preferredHeight. */
    int getBestHeight (int preferredHeight);

    /** Called when the number of rows changed (the settings lay themselves out again). */
    std::function<void()> onRowCountChanged;

    /** The rows' texts, as shown. */
    juce::StringArray getRowTexts() const;

private:
    struct Row
    {
        juce::String identifier; // the device's identifier, or the server's name for its source
        juce::String text;
        bool fromServer = false;
        bool ticked = false;
        bool present = true;

        bool operator== (const Row& other) const
        {
            return identifier == other.identifier && text == other.text && fromServer == other.fromServer
                   && ticked == other.ticked && present == other.present;
        }
    };

    std::vector<Row> readRows() const;
    void refresh();
    void flip (int row);
    int tickX() const { return getRowHeight(); }

    int getNumRows() override { return (int) rows.size(); }
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool rowIsSelected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override { flip (row); }
    void returnKeyPressed (int row) override { flip (row); }
    void paintOverChildren (juce::Graphics&) override;
    void timerCallback() override
    {
        if (isShowing())
            refresh();
    }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { refresh(); }

    juce::AudioDeviceManager& deviceManager;
    // The server's session may end before an open settings window does.
    juce::WeakReference<ServerMidiSources> server;
    std::vector<Row> rows;

    JUCE_DECLARE_NON_COPYABLE (MidiInputList)
};
