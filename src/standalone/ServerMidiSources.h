#pragma once

// MIDI sources that an audio server offers beside the system's MIDI devices (JACK's MIDI ports on
// Linux, JackSession.h), as the app's settings and window see them: the settings list them beside the
// devices with a tick each, and the window says when the server has gone. Message thread only; a change
// of any of it is broadcast.

#include <juce_events/juce_events.h>

#include <vector>

struct ServerMidiSource
{
    juce::String name;    // the server's name for it ("<client>:<port>")
    bool ticked = false;  // connected now, or remembered to be connected whenever it is there
    bool present = false; // the server offers it now
};

class ServerMidiSources : public juce::ChangeBroadcaster
{
public:
    ~ServerMidiSources() override = default;

    /** The server's name as the user knows it ("JACK"). */
    virtual juce::String getServerName() const = 0;

    /** Whether the app plays through the server now, or waits for it to come back: only then has it
        sources to list. */
    virtual bool isInUse() const = 0;

    /** The sources present, and those remembered though absent, in the server's order. */
    virtual std::vector<ServerMidiSource> getSources() const = 0;

    /** Ticking connects the source and remembers it; unticking parts it and forgets it. */
    virtual void setSourceTicked (const juce::String& name, bool ticked) = 0;

    /** A sentence for the user when the server is missing (it stopped, or has not started yet); empty
        while all is well. */
    virtual juce::String getProblem() const = 0;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (ServerMidiSources)
};
