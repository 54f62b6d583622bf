/*
 * Receives MIDI from a JACK server for the standalone app. It loads libjack at run time through
 * dlopen, so the program still starts where libjack is absent. open() creates a client with one
 * MIDI input port and registers static callbacks that get this object as their context. JACK's
 * process callback copies each period's messages into the events slots through the fifo, and
 * run(), on this object's own thread, drains them into target every millisecond. The notification
 * callbacks only set the atomic flags serverLost and graphChanged. open() stores client and port
 * and starts the thread before activating, and close() deactivates and closes the client before
 * stopping the thread.
 */
#include "JackMidiInput.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dlfcn.h>

#include "shared/Utf8Text.h"

namespace
{
// The libjack functions the MIDI port needs, looked up once. The process callback calls only
// portGetBuffer, midiEventCount and midiEventGet, which JACK provides for its real-time thread.
struct JackApi
{
    decltype (&jack_client_open) clientOpen = nullptr;
    decltype (&jack_client_close) clientClose = nullptr;
    decltype (&jack_port_register) portRegister = nullptr;
    decltype (&jack_port_name) portName = nullptr;
    decltype (&jack_set_process_callback) setProcessCallback = nullptr;
    decltype (&jack_activate) activate = nullptr;
    decltype (&jack_deactivate) deactivate = nullptr;
    decltype (&jack_port_get_buffer) portGetBuffer = nullptr;
    decltype (&jack_midi_get_event_count) midiEventCount = nullptr;
    decltype (&jack_midi_event_get) midiEventGet = nullptr;
    decltype (&jack_on_shutdown) onShutdown = nullptr;
    decltype (&jack_set_port_registration_callback) setPortRegistrationCallback = nullptr;
    decltype (&jack_set_port_connect_callback) setPortConnectCallback = nullptr;
    decltype (&jack_get_ports) getPorts = nullptr;
    decltype (&jack_free) free = nullptr;
    decltype (&jack_connect) connect = nullptr;
    decltype (&jack_disconnect) disconnect = nullptr;
    decltype (&jack_port_connected_to) portConnectedTo = nullptr;
    // Optional: older libraries lack them.
    decltype (&jack_on_info_shutdown) onInfoShutdown = nullptr;
    decltype (&jack_set_error_function) setErrorFunction = nullptr;
    decltype (&jack_set_info_function) setInfoFunction = nullptr;

    // True only when every required function was found. The three optional ones are left out, so a
    // library that lacks them still counts.
    bool complete() const noexcept
    {
        return clientOpen != nullptr && clientClose != nullptr && portRegister != nullptr && portName != nullptr
               && setProcessCallback != nullptr && activate != nullptr && deactivate != nullptr
               && portGetBuffer != nullptr && midiEventCount != nullptr && midiEventGet != nullptr
               && onShutdown != nullptr && setPortRegistrationCallback != nullptr
               && setPortConnectCallback != nullptr && getPorts != nullptr && free != nullptr && connect != nullptr
               && disconnect != nullptr && portConnectedTo != nullptr;
    }
};

// dlsym returns null for a missing symbol, which leaves that member null for complete() to catch.
template <typename Function>
void lookUp (void* library, Function& function, const char* name)
{
    function = reinterpret_cast<Function> (dlsym (library, name));
}

// Null when libjack is not installed.
const JackApi* jackApi()
{
    // A function-local static is initialised once, on the first call, so the library is opened and
    // searched at most once per process. The handle is not closed here, which keeps the looked-up
    // pointers valid.
    static const JackApi api = [] {
        JackApi found;
        void* library = dlopen ("libjack.so.0", RTLD_LAZY | RTLD_LOCAL);
        if (library == nullptr)
            return found;
        lookUp (library, found.clientOpen, "jack_client_open");
        lookUp (library, found.clientClose, "jack_client_close");
        lookUp (library, found.portRegister, "jack_port_register");
        lookUp (library, found.portName, "jack_port_name");
        lookUp (library, found.setProcessCallback, "jack_set_process_callback");
        lookUp (library, found.activate, "jack_activate");
        lookUp (library, found.deactivate, "jack_deactivate");
        lookUp (library, found.portGetBuffer, "jack_port_get_buffer");
        lookUp (library, found.midiEventCount, "jack_midi_get_event_count");
        lookUp (library, found.midiEventGet, "jack_midi_event_get");
        lookUp (library, found.onShutdown, "jack_on_shutdown");
        lookUp (library, found.setPortRegistrationCallback, "jack_set_port_registration_callback");
        lookUp (library, found.setPortConnectCallback, "jack_set_port_connect_callback");
        lookUp (library, found.getPorts, "jack_get_ports");
        lookUp (library, found.free, "jack_free");
        lookUp (library, found.connect, "jack_connect");
        lookUp (library, found.disconnect, "jack_disconnect");
        lookUp (library, found.portConnectedTo, "jack_port_connected_to");
        lookUp (library, found.onInfoShutdown, "jack_on_info_shutdown");
        lookUp (library, found.setErrorFunction, "jack_set_error_function");
        lookUp (library, found.setInfoFunction, "jack_set_info_function");
        return found;
    }();
    // A library that loaded but lacks a required function counts as absent, so callers test only
    // this pointer.
    return api.complete() ? &api : nullptr;
}
} // namespace

// Installs handlers that do nothing, so libjack's error and info messages are dropped. The
// captureless lambdas convert to the plain function pointers these setters take. Without libjack,
// or without these optional setters, nothing is installed.
void keepLibjackQuiet()
{
    if (const auto* api = jackApi())
    {
        if (api->setErrorFunction != nullptr)
            api->setErrorFunction ([] (const char*) {});
        if (api->setInfoFunction != nullptr)
            api->setInfoFunction ([] (const char*) {});
    }
}

// Tells whether a JACK server is running by opening a throwaway client and closing it at once.
// JackNoStartServer keeps the probe from starting a server itself. Returns false when libjack is
// missing.
bool jackServerAnswers()
{
    const auto* api = jackApi();
    if (api == nullptr)
        return false;
    jack_status_t status {};
    auto* probe = api->clientOpen ("ZARN-probe", JackNoStartServer, &status);
    if (probe == nullptr)
        return false;
    api->clientClose (probe);
    return true;
}

// JACK's callbacks. The notification thread's ones raise a flag and return: JACK cancels that thread
// asynchronously when the client closes, which no lock or allocation survives.
struct JackMidiInput::Callbacks
{
    static void serverShutDown (void* self) noexcept
    {
        static_cast<JackMidiInput*> (self)->serverLost.store (true, std::memory_order_release);
    }

    // Drops the status and reason and does the same as serverShutDown.
    static void serverShutDownWithReason (jack_status_t, const char*, void* self) noexcept { serverShutDown (self); }

    // Any port registered or unregistered anywhere marks the graph as changed.
    static void portRegistered (jack_port_id_t, int, void* self) noexcept
    {
        static_cast<JackMidiInput*> (self)->graphChanged.store (true, std::memory_order_release);
    }

    static void portsConnected (jack_port_id_t, jack_port_id_t, int, void* self) noexcept
    {
        static_cast<JackMidiInput*> (self)->graphChanged.store (true, std::memory_order_release);
    }

    static int process (jack_nframes_t frames, void* self) noexcept;
};

// target is held by reference, so it must outlive this object. Nothing touches JACK until open().
JackMidiInput::JackMidiInput (juce::MidiInputCallback& targetToUse)
    : juce::Thread ("ZARN JACK MIDI"), target (targetToUse)
{
}

// Stops JACK's callbacks and the thread before the members they use are destroyed.
JackMidiInput::~JackMidiInput()
{
    close();
}

// On each failure it returns false with a message in error and leaves the object closed. Calling
// close() first lets a second open() replace the previous client.
bool JackMidiInput::open (const juce::String& clientName, juce::String& error)
{
    close();
    const auto* api = jackApi();
    if (api == nullptr)
    {
        error = "libjack is not installed";
        return false;
    }
    jack_status_t status {};
    auto* jackClient = api->clientOpen (clientName.toRawUTF8(), JackNoStartServer, &status);
    if (jackClient == nullptr)
    {
        // status is JACK's bit mask of failure reasons, shown in hex.
        error = "no JACK server answered (status " + juce::String::toHexString ((int) status) + ")";
        return false;
    }
    // JACK names the port "<client name>:in", which is the full name that getPortName returns.
    auto* jackPort = api->portRegister (jackClient, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    // JACK calls one of the two shutdown callbacks, the one with the reason where both are set.
    if (api->onInfoShutdown != nullptr)
        api->onInfoShutdown (jackClient, Callbacks::serverShutDownWithReason, this);
    api->onShutdown (jackClient, Callbacks::serverShutDown, this);
    // Any failure here closes the client before returning, so no client is left with callbacks
    // pointing at this object.
    if (jackPort == nullptr || api->setProcessCallback (jackClient, Callbacks::process, this) != 0
        || api->setPortRegistrationCallback (jackClient, Callbacks::portRegistered, this) != 0
        || api->setPortConnectCallback (jackClient, Callbacks::portsConnected, this) != 0)
    {
        api->clientClose (jackClient);
        error = "JACK refused the MIDI input port";
        return false;
    }
    // These can be reset without races because the client is not active yet. graphChanged starts
    // true, so the graph counts as changed right after opening.
    fifo.reset();
    dropped.store (0, std::memory_order_relaxed);
    serverLost.store (false, std::memory_order_relaxed);
    graphChanged.store (true, std::memory_order_relaxed);
    // Set before activation, because the process callback reads port from this object.
    client = jackClient;
    port = jackPort;
    // Started before activation, so the events of the first periods are drained.
    startThread();
    if (api->activate (jackClient) != 0)
    {
        // client is already set, so close() closes the client and stops the thread.
        close();
        error = "JACK did not activate the MIDI client";
        return false;
    }
    return true;
}

void JackMidiInput::close()
{
    // Does nothing when not open, so a second call, or the destructor after close(), has no
    // effect.
    if (client == nullptr)
        return;
    const auto* api = jackApi();
    auto* jackClient = static_cast<jack_client_t*> (client);
    // Deactivating returns once the process callback has run for the last time, closing once JACK's
    // notification thread has ended: no callback refers to this object afterwards. Both return at once
    // when the server has gone.
    api->deactivate (jackClient);
    api->clientClose (jackClient);
    client = nullptr;
    port = nullptr;
    serverLost.store (false, std::memory_order_relaxed);
    // Waits up to 1000 ms for run() to return; run() checks threadShouldExit at least every
    // millisecond.
    stopThread (1000);
}

juce::String JackMidiInput::getPortName() const
{
    if (port == nullptr)
        return {};
    // jackApi() is not null here: port is set only after open() obtained the API.
    const char* name = jackApi()->portName (static_cast<jack_port_t*> (port));
    return name != nullptr ? utf8ToText (name, std::strlen (name)) : juce::String();
}

juce::StringArray JackMidiInput::getMidiSources() const
{
    juce::StringArray sources;
    if (! isOpen())
        return sources;
    const auto* api = jackApi();
    // Lists the MIDI output ports, the ones that can feed this input. JACK returns a
    // null-terminated array, or null when there are none, and the array must be released with
    // jack_free.
    if (const char** names = api->getPorts (static_cast<jack_client_t*> (client), nullptr, JACK_DEFAULT_MIDI_TYPE,
                                            JackPortIsOutput))
    {
        for (auto** name = names; *name != nullptr; ++name)
            sources.add (utf8ToText (*name, std::strlen (*name))); // other clients name their ports in any bytes
        api->free (names);
    }
    return sources;
}

bool JackMidiInput::isConnectedFrom (const juce::String& source) const
{
    // source is a full port name; the result is false while closed.
    return isOpen() && jackApi()->portConnectedTo (static_cast<jack_port_t*> (port), source.toRawUTF8()) != 0;
}

// JACK answers a connection request once the server made it, but the client's copy of the graph may
// show it a moment later: the answer counts, not the graph.
bool JackMidiInput::connectFrom (const juce::String& source)
{
    if (! isOpen())
        return false;
    // The destination is this port's full name. EEXIST, returned when the two ports are already
    // connected, counts as success.
    const auto result = jackApi()->connect (static_cast<jack_client_t*> (client), source.toRawUTF8(),
                                            getPortName().toRawUTF8());
    return result == 0 || result == EEXIST;
}

bool JackMidiInput::disconnectFrom (const juce::String& source)
{
    if (! isOpen())
        return false;
    // A source that is not connected counts as disconnected, so asking twice does not fail.
    if (! isConnectedFrom (source))
        return true;
    return jackApi()->disconnect (static_cast<jack_client_t*> (client), source.toRawUTF8(), getPortName().toRawUTF8()) == 0;
}

// JACK's real-time thread: the period's events into the queue, nothing else.
int JackMidiInput::Callbacks::process (jack_nframes_t frames, void* context) noexcept
{
    auto& self = *static_cast<JackMidiInput*> (context);
    // Initialised before the client opened: only the static's guard is read here.
    const auto* api = jackApi();
    // The port's MIDI buffer for this period, valid only inside this call.
    void* buffer = api->portGetBuffer (static_cast<jack_port_t*> (self.port), frames);
    const auto count = api->midiEventCount (buffer);
    for (std::uint32_t i = 0; i < count; ++i)
    {
        jack_midi_event_t event;
        // A failed read or an empty event is skipped without being counted as dropped.
        if (api->midiEventGet (&event, buffer, i) != 0 || event.size == 0)
            continue;
        // JACK hands over whole messages, each starting with its status byte.
        if (event.size > std::tuple_size<decltype (Event::bytes)>::value || (event.buffer[0] & 0x80) == 0)
        {
            self.dropped.fetch_add (1, std::memory_order_relaxed);
            continue;
        }
        // A full queue gives a block of size zero. The event is then counted and dropped, so this
        // thread never waits for run().
        const auto scope = self.fifo.write (1);
        if (scope.blockSize1 == 0)
        {
            self.dropped.fetch_add (1, std::memory_order_relaxed);
            continue;
        }
        // The scope marks the slot as written when it is destroyed at the end of the iteration,
        // after the bytes are copied, so run() never reads a half-filled slot.
        auto& slot = self.events[(size_t) scope.startIndex1];
        slot.size = (std::uint8_t) event.size;
        std::copy (event.buffer, event.buffer + event.size, slot.bytes.begin());
    }
    // Returning 0 reports the period as handled; a non-zero return would make JACK stop the
    // client.
    return 0;
}

// Our thread: queued events to the target, stamped with their arrival (the time base of the framework's
// MIDI collector), every millisecond.
void JackMidiInput::run()
{
    while (! threadShouldExit())
    {
        // Drains everything queued before sleeping, one event per fifo read.
        for (;;)
        {
            const auto scope = fifo.read (1);
            if (scope.blockSize1 == 0)
                break;
            const auto& event = events[(size_t) scope.startIndex1];
            // There is no juce::MidiInput behind these messages, so the source is null. The
            // timestamp is in seconds: the millisecond counter times 0.001.
            target.handleIncomingMidiMessage (nullptr, juce::MidiMessage (event.bytes.data(), event.size,
                                                                          juce::Time::getMillisecondCounterHiRes() * 0.001));
        }
        // Sleeps for up to 1 ms or until notified, so a queued event waits about a millisecond at
        // most before reaching target.
        wait (1);
    }
}
