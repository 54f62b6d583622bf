#pragma once

// The standalone app's window: the framework's standalone window (the plug-in's editor, the Options
// menu) with our settings behind "Audio/MIDI Settings..." (StandaloneSettings: MIDI inputs from an audio
// server beside the system's) and a notice across the top, above the editor, while the audio server has
// trouble (it stopped, or has not started), with a button to the settings.

#include "ServerMidiSources.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

class ZarnStandaloneWindow final : public juce::StandaloneFilterWindow, private juce::ChangeListener
{
public:
    ZarnStandaloneWindow (const juce::String& title, juce::Colour backgroundColour, juce::PropertySet* settings,
                          const juce::String& preferredDevice);
    ~ZarnStandaloneWindow() override;

    /** The audio server whose sources the settings list and whose trouble the window shows (null: none). */
    void setServerMidiSources (ServerMidiSources* server);

    /** Opens the audio and MIDI settings (or brings them to the front). */
    void showSettings();

    /** The notice's text; empty while it is hidden. */
    juce::String getNoticeText() const;

    juce::BorderSize<int> getContentComponentBorder() override;
    void resized() override;

private:
    class Notice;

    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void updateNotice();

    std::unique_ptr<Notice> notice;
    int noticeHeight = 0;
    juce::WeakReference<ServerMidiSources> server;
    juce::Component::SafePointer<juce::DialogWindow> settingsWindow;

    JUCE_DECLARE_NON_COPYABLE (ZarnStandaloneWindow)
};
