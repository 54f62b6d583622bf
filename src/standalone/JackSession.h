#pragma once

// The standalone app's life with a JACK server (Linux). While the framework's device manager plays
// through JACK, a MIDI client of ours (JackMidiInput, "ZARN-midi:in") takes MIDI, connected to the
// sources the user ticked in the settings, which the app's properties remember. When the server goes
// away, the framework's JACK device closes itself but stays the current device, and nothing in the
// framework tells anyone: our client's shutdown flag does. The session then closes the dead device,
// says so (getProblem), and asks for the server once a second: the message thread's timer puts the
// question to a thread of ours, since even a failed client costs milliseconds. When the server answers
// again, or the user picks JACK in the settings, audio and MIDI open again on the message thread and the
// remembered sources are connected. A saved choice of JACK with no server at start waits the same way.

#include "JackMidiInput.h"
#include "ServerMidiSources.h"

#include <juce_audio_devices/juce_audio_devices.h>

class JackSession final : public ServerMidiSources, private juce::Timer, private juce::ChangeListener
{
public:
    /** settings holds the remembered sources (and the framework's saved device choice, "audioSetup"). */
    JackSession (juce::AudioDeviceManager& deviceManager, juce::MidiInputCallback& midiTarget,
                 juce::PropertySet& settings);
    ~JackSession() override;

    /** True while the session waits for a server that stopped (or that a saved choice names). */
    bool isWaitingForServer() const noexcept { return state == State::waitingForServer; }

    juce::String getServerName() const override { return "JACK"; }
    bool isInUse() const override { return state != State::idle; }
    std::vector<ServerMidiSource> getSources() const override;
    void setSourceTicked (const juce::String& name, bool ticked) override;
    juce::String getProblem() const override;

    static constexpr const char* typeName = "JACK";
    static constexpr const char* midiClientName = "ZARN-midi";
    static constexpr const char* rememberedSourcesKey = "jackMidiInputs";

private:
    enum class State
    {
        idle,             // the app plays through something else
        playing,          // through JACK
        waitingForServer, // JACK was chosen, and no server answers
    };

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    void followAudioDevice();
    void serverWentAway();
    void closeDeadDevice();
    void tryToReconnect();
    void noteFailedAttempt (const juce::String& error);
    void openMidi();
    void connectRememberedSources();
    void setState (State newState);
    juce::AudioIODeviceType* jackType() const;

    class ServerProbe;

    juce::AudioDeviceManager& deviceManager;
    juce::PropertySet& settings;
    JackMidiInput midi;
    State state = State::idle;
    // Whether the wait began with a server that stopped under the app (else a saved choice found none).
    bool stoppedWhilePlaying = false;
    // The JACK device that played last, to open again when the server is back.
    juce::AudioDeviceManager::AudioDeviceSetup lastSetup;
    // Set when the server went away and the framework's device is still to be closed: when that
    // happened (milliseconds).
    bool deadDeviceOpen = false;
    juce::uint32 wentAwayAt = 0;
    juce::uint32 lastAttemptAt = 0;
    juce::String lastAttemptError;
    // The device type the last change showed, to tell when the user picks JACK.
    juce::String lastType;
    juce::StringArray rememberedSources;
    std::unique_ptr<ServerProbe> probe;

    JUCE_DECLARE_NON_COPYABLE (JackSession)
};
