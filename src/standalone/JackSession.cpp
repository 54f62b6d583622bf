#include "JackSession.h"

namespace
{
// How often a missing server is asked for.
constexpr juce::uint32 attemptIntervalMs = 1000;
// How long the framework's device gets to close itself on JACK's shutdown callback before it is
// closed from here all the same (the server hung rather than died).
constexpr juce::uint32 deadDeviceGraceMs = 2000;

juce::uint32 now()
{
    return juce::Time::getMillisecondCounter();
}

void log (const juce::String& text)
{
    juce::Logger::writeToLog ("ZARN: " + text);
}

juce::StringArray readRememberedSources (juce::PropertySet& settings)
{
    juce::StringArray sources;
    if (auto xml = settings.getXmlValue (JackSession::rememberedSourcesKey))
        for (auto* source : xml->getChildWithTagNameIterator ("SOURCE"))
            sources.addIfNotAlreadyThere (source->getStringAttribute ("port"));
    sources.removeEmptyStrings();
    return sources;
}

void writeRememberedSources (juce::PropertySet& settings, const juce::StringArray& sources)
{
    juce::XmlElement xml ("JACKMIDIINPUTS");
    for (const auto& source : sources)
        xml.createNewChildElement ("SOURCE")->setAttribute ("port", source);
    settings.setValue (JackSession::rememberedSourcesKey, &xml);
}

// The name among names, else the type's default one.
juce::String presentOrDefault (const juce::String& name, const juce::StringArray& names, int defaultIndex)
{
    return names.contains (name) ? name : names[defaultIndex];
}
} // namespace

// Asks whether a JACK server answers, on a thread of its own: the message thread puts the question and
// reads the answer later.
class JackSession::ServerProbe final : private juce::Thread
{
public:
    enum Answer
    {
        none,    // no question open
        pending, // asked, not answered yet
        yes,
        no,
    };

    ServerProbe() : juce::Thread ("ZARN JACK probe") { startThread(); }

    ~ServerProbe() override
    {
        signalThreadShouldExit();
        notify();
        stopThread (10000);
    }

    /** Message thread: puts the question, when none is open. */
    void ask()
    {
        int expected = none;
        if (answer.compare_exchange_strong (expected, pending, std::memory_order_acq_rel))
            notify();
    }

    /** Message thread: the answer, which is then forgotten (pending stays pending). */
    Answer take()
    {
        int current = answer.load (std::memory_order_acquire);
        if (current == yes || current == no)
            answer.store (none, std::memory_order_release);
        return (Answer) current;
    }

private:
    void run() override
    {
        while (! threadShouldExit())
        {
            wait (-1);
            if (! threadShouldExit() && answer.load (std::memory_order_acquire) == pending)
                answer.store (jackServerAnswers() ? yes : no, std::memory_order_release);
        }
    }

    // The message thread moves it from none to pending and takes yes or no back to none; this thread
    // moves it from pending to yes or no.
    std::atomic<int> answer { none };
};

JackSession::JackSession (juce::AudioDeviceManager& deviceManagerToUse, juce::MidiInputCallback& midiTarget,
                          juce::PropertySet& settingsToUse)
    : deviceManager (deviceManagerToUse), settings (settingsToUse), midi (midiTarget),
      rememberedSources (readRememberedSources (settingsToUse)), probe (std::make_unique<ServerProbe>())
{
    deviceManager.addChangeListener (this);

    // A saved choice of JACK that found no server: the framework has left the app without a device (or
    // on another type); the session waits for the server the saved choice names.
    const auto saved = settings.getXmlValue ("audioSetup");
    if (deviceManager.getCurrentAudioDevice() == nullptr && saved != nullptr
        && saved->getStringAttribute ("deviceType") == typeName)
    {
        lastSetup.outputDeviceName = saved->getStringAttribute ("audioOutputDeviceName");
        lastSetup.inputDeviceName = saved->getStringAttribute ("audioInputDeviceName");
        // Without a device this only makes JACK the current type, as the settings then show it.
        deviceManager.setCurrentAudioDeviceType (typeName, false);
        lastType = typeName;
        log ("JACK is the saved choice, but no JACK server is running; waiting for one");
        lastAttemptAt = now();
        setState (State::waitingForServer);
    }
    else
    {
        lastType = deviceManager.getCurrentAudioDeviceType();
        followAudioDevice();
    }
    startTimer (100);
}

JackSession::~JackSession()
{
    stopTimer();
    deviceManager.removeChangeListener (this);
    midi.close();
}

// The device manager's changes: a device opened, closed or chosen in the settings.
void JackSession::changeListenerCallback (juce::ChangeBroadcaster*)
{
    followAudioDevice();
}

// The MIDI client is there while the audio runs through JACK, and only then.
void JackSession::followAudioDevice()
{
    auto* device = deviceManager.getCurrentAudioDevice();
    const auto type = deviceManager.getCurrentAudioDeviceType();
    const bool jackChosen = type == typeName;
    const bool jackJustPicked = jackChosen && lastType.isNotEmpty() && lastType != typeName;
    lastType = type;
    if (! jackChosen)
    {
        midi.close();
        deadDeviceOpen = false;
        setState (State::idle);
    }
    else if (device != nullptr && device->isOpen() && ! deadDeviceOpen)
    {
        // Playing through JACK: after a start, a choice in the settings, or the server's return.
        lastSetup = deviceManager.getAudioDeviceSetup();
        if (! midi.isOpen() && ! midi.hasLostServer())
            openMidi();
        if (state == State::waitingForServer)
            log ("the JACK server is back: audio through JACK \"" + device->getName() + "\"");
        setState (State::playing);
    }
    else if (device == nullptr && jackJustPicked)
    {
        // The user picked JACK and the framework opened nothing: it looks the device up in the list
        // the settings scanned when they opened, before the server may have run. The session opens the
        // server's device itself, or waits for the server.
        log ("JACK picked in the settings");
        lastAttemptError.clear();
        setState (State::waitingForServer);
        tryToReconnect();
    }
    else if (device == nullptr && state == State::playing)
    {
        // JACK without a device: the user chose none.
        midi.close();
        setState (State::idle);
    }
}

void JackSession::timerCallback()
{
    // Our client's shutdown flag says that the server went away. Where our client did not open, the
    // framework's device says it: it closes itself on its own shutdown callback (its open flag is a plain
    // bool that JACK's thread writes; a late read only delays this by a tick).
    auto* device = deviceManager.getCurrentAudioDevice();
    const bool deviceDied = state == State::playing && device != nullptr && device->getTypeName() == typeName
                            && ! device->isOpen();
    if (midi.hasLostServer() || deviceDied)
        serverWentAway();
    if (deadDeviceOpen)
        closeDeadDevice();
    if (state == State::waitingForServer && ! deadDeviceOpen)
    {
        switch (probe->take())
        {
            case ServerProbe::none:
                if (now() - lastAttemptAt >= attemptIntervalMs)
                {
                    lastAttemptAt = now();
                    probe->ask();
                }
                break;
            case ServerProbe::yes:
                tryToReconnect();
                break;
            case ServerProbe::no:
                noteFailedAttempt ("no JACK server answers");
                break;
            case ServerProbe::pending:
                break;
        }
    }
    if (midi.takeGraphChange())
    {
        connectRememberedSources();
        sendChangeMessage();
    }
}

void JackSession::serverWentAway()
{
    midi.close();
    if (state != State::playing)
        return;
    if (auto* device = deviceManager.getCurrentAudioDevice(); device != nullptr && device->getTypeName() == typeName)
    {
        lastSetup = deviceManager.getAudioDeviceSetup();
        deadDeviceOpen = true;
        wentAwayAt = now();
    }
    log ("the JACK server stopped; ZARN is silent until it runs again");
    lastAttemptError.clear();
    setState (State::waitingForServer);
}

// The framework keeps its closed JACK device as the current one, which no choice of the same device
// replaces: it goes, so that the server's return (or the user's choice) opens a new one. Its own shutdown
// callback, on JACK's thread, finishes first: the device is closed from here only once it says it is
// closed (or after a grace period).
void JackSession::closeDeadDevice()
{
    auto* device = deviceManager.getCurrentAudioDevice();
    const bool jackDevice = device != nullptr && device->getTypeName() == typeName;
    if (jackDevice && device->isOpen() && now() - wentAwayAt < deadDeviceGraceMs)
        return;
    if (jackDevice)
        deviceManager.closeAudioDevice();
    deadDeviceOpen = false;
    lastAttemptAt = now();
    // The settings show the device closed.
    deviceManager.sendChangeMessage();
}

// Logs a failed attempt when its reason is new: not once a second.
void JackSession::noteFailedAttempt (const juce::String& error)
{
    if (error != lastAttemptError)
        log ("waiting for the JACK server: " + error);
    lastAttemptError = error;
}

// The server answered (or the user picked JACK): the clients open here, on the message thread, as the
// framework opens its devices.
void JackSession::tryToReconnect()
{
    lastAttemptAt = now();
    juce::String error;
    auto* type = jackType();
    if (type == nullptr || ! midi.open (midiClientName, error))
    {
        noteFailedAttempt (error);
        return;
    }

    // The server answers: its audio device, the one that played last if it is there again.
    type->scanForDevices();
    auto setup = lastSetup;
    setup.outputDeviceName = presentOrDefault (setup.outputDeviceName, type->getDeviceNames (false),
                                               type->getDefaultDeviceIndex (false));
    if (setup.inputDeviceName.isNotEmpty())
        setup.inputDeviceName = presentOrDefault (setup.inputDeviceName, type->getDeviceNames (true),
                                                  type->getDefaultDeviceIndex (true));
    if (deviceManager.getCurrentAudioDeviceType() != typeName)
        deviceManager.setCurrentAudioDeviceType (typeName, false);
    error = deviceManager.setAudioDeviceSetup (setup, false);
    auto* device = deviceManager.getCurrentAudioDevice();
    if (error.isNotEmpty() || device == nullptr)
    {
        midi.close();
        noteFailedAttempt ("the server answers, but its audio device did not open: "
                           + (error.isNotEmpty() ? error : juce::String ("it has no output")));
        return;
    }
    log ((stoppedWhilePlaying ? "the JACK server is back" : "a JACK server answers") + juce::String (": audio through JACK \"")
         + device->getName() + "\"");
    log ("MIDI from JACK through " + midi.getPortName());
    lastSetup = deviceManager.getAudioDeviceSetup();
    setState (State::playing);
}

void JackSession::openMidi()
{
    juce::String error;
    if (midi.open (midiClientName, error))
        log ("MIDI from JACK through " + midi.getPortName());
    else
        log ("no MIDI from JACK: " + error);
}

// Called when the server's ports change: a remembered source that appeared (a program started, the
// server came back) is connected. One that fails is on its way out (its program quits, and the graph
// still lists it): the next change tries again.
void JackSession::connectRememberedSources()
{
    if (! midi.isOpen())
        return;
    const auto present = midi.getMidiSources();
    for (const auto& source : rememberedSources)
        if (present.contains (source) && ! midi.isConnectedFrom (source) && midi.connectFrom (source))
            log ("MIDI from JACK: connected " + source + " to " + midi.getPortName());
}

std::vector<ServerMidiSource> JackSession::getSources() const
{
    std::vector<ServerMidiSource> sources;
    const auto present = midi.getMidiSources();
    for (const auto& name : present)
        sources.push_back ({ name, rememberedSources.contains (name) || midi.isConnectedFrom (name), true });
    for (const auto& name : rememberedSources)
        if (! present.contains (name))
            sources.push_back ({ name, true, false });
    return sources;
}

void JackSession::setSourceTicked (const juce::String& name, bool ticked)
{
    if (ticked)
    {
        rememberedSources.addIfNotAlreadyThere (name);
        if (midi.getMidiSources().contains (name) && ! midi.connectFrom (name))
            log ("MIDI from JACK: could not connect " + name);
    }
    else
    {
        rememberedSources.removeString (name);
        midi.disconnectFrom (name);
    }
    writeRememberedSources (settings, rememberedSources);
    sendChangeMessage();
}

juce::String JackSession::getProblem() const
{
    if (state != State::waitingForServer)
        return {};
    if (stoppedWhilePlaying)
        return "The JACK server has stopped, so ZARN is silent and hears no MIDI. It connects again by itself "
               "as soon as the server runs again.";
    return "ZARN is set to play through JACK, but no JACK server is running. It connects by itself as soon "
           "as one starts.";
}

void JackSession::setState (State newState)
{
    if (newState == state)
        return;
    stoppedWhilePlaying = newState == State::waitingForServer && state == State::playing;
    state = newState;
    sendChangeMessage();
}

juce::AudioIODeviceType* JackSession::jackType() const
{
    for (auto* type : deviceManager.getAvailableDeviceTypes())
        if (type->getTypeName() == typeName)
            return type;
    return nullptr;
}
