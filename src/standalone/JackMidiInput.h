#pragma once

// MIDI from JACK for the standalone app. The framework's JACK device carries audio alone and keeps its
// client to itself, so the app opens a second JACK client with one MIDI input port while it plays
// through JACK. JACK's real-time thread copies each MIDI event into a lock-free queue (no allocation, no
// lock, no system call); a thread of ours hands the events on to a MIDI callback (the standalone's
// processor player), the way the framework's own MIDI input threads do.
// The client also watches its server: JACK's shutdown callback and its graph callbacks only raise
// flags, which the message thread reads (hasLostServer, takeGraphChange). JACK ends its notification
// thread by cancelling it asynchronously when a client closes, so a callback that took a lock or
// allocated (posting a message does both) could leave that lock held for good.
// libjack is opened at run time, as the framework opens it: the app does not need it to start.

#include <juce_audio_devices/juce_audio_devices.h>

#include <array>
#include <atomic>
#include <cstdint>

/** libjack prints several lines to standard error for each client that finds no server, and the app
    asks for one at every start: this silences libjack's own messages (the app says what it uses). */
void keepLibjackQuiet();

/** Whether a JACK server answers: a client opened and closed at once. That takes milliseconds (tens when
    a server answers, and more on a busy machine): ask off the message thread. */
bool jackServerAnswers();

class JackMidiInput final : private juce::Thread
{
public:
    explicit JackMidiInput (juce::MidiInputCallback& target);
    ~JackMidiInput() override;

    /** Opens the client clientName with its MIDI input port "in"; false, with the reason, when libjack is
        missing or no JACK server answers. A client that is open already is closed first. */
    bool open (const juce::String& clientName, juce::String& error);

    /** Closes the client, also one whose server has gone; events still queued are dropped. */
    void close();

    /** True while the client is open and its server has not shut it down. */
    bool isOpen() const noexcept { return client != nullptr && ! hasLostServer(); }

    /** True when the server shut the client down (it stopped or was killed): the client hears nothing
        more and stays so until close(). Any thread. */
    bool hasLostServer() const noexcept { return serverLost.load (std::memory_order_acquire); }

    /** True once after ports came or went or connections changed on the server. Message thread. */
    bool takeGraphChange() noexcept { return graphChanged.exchange (false, std::memory_order_acq_rel); }

    /** The port's full JACK name ("<client>:in"); empty when closed. */
    juce::String getPortName() const;

    /** The full names of the server's MIDI output ports ("<client>:<port>"), which can feed ours; empty
        when the client is not open. */
    juce::StringArray getMidiSources() const;

    /** Whether the source port feeds ours now. */
    bool isConnectedFrom (const juce::String& source) const;

    /** Connects the source port to ours, or parts them; true when the server did (or it was so). */
    bool connectFrom (const juce::String& source);
    bool disconnectFrom (const juce::String& source);

    /** Events that the queue had no room for, or longer than a short message, since the client opened. */
    int getDroppedEvents() const noexcept { return dropped.load (std::memory_order_relaxed); }

private:
    // JACK's callbacks, with libjack's own types (JackMidiInput.cpp).
    struct Callbacks;
    friend struct Callbacks;

    void run() override;

    // A short MIDI message (System Exclusive does not fit; ZARN takes none).
    struct Event
    {
        std::uint8_t size = 0;
        std::array<std::uint8_t, 3> bytes {};
    };
    static constexpr int queueSize = 4096;

    juce::MidiInputCallback& target;
    void* client = nullptr; // jack_client_t*
    void* port = nullptr;   // jack_port_t*

    // JACK's process thread writes, our thread reads; AbstractFifo orders the hand-over (acquire/release).
    juce::AbstractFifo fifo { queueSize };
    std::array<Event, queueSize> events {};
    // JACK's process thread counts, any thread reads: a tally, no ordering.
    std::atomic<int> dropped { 0 };
    // JACK's notification thread raises these, the message thread reads them (and lowers graphChanged);
    // nothing else is handed over with them.
    std::atomic<bool> serverLost { false };
    std::atomic<bool> graphChanged { false };

    JUCE_DECLARE_NON_COPYABLE (JackMidiInput)
};
