// The standalone app: the framework's standalone window (the plug-in's editor, audio and MIDI device
// settings under "Options") in an application of our own, which adds to the framework's:
//   - where no audio device can be opened (a machine without a sound card, a container, a server), it
//     says so in a message instead of sitting silent, and writes the same text to the log;
//   - on Linux, JACK beside ALSA: with no saved device choice it starts on JACK when a JACK server
//     answers; while it plays through JACK it takes MIDI from a JACK port of its own ("ZARN-midi:in"),
//     connected to the JACK sources ticked in the settings, and it comes back by itself after the server
//     stops and runs again (JackSession.h);
//   - its settings list JACK's MIDI sources beside the system's MIDI devices, and the window says when
//     the JACK server is missing (ZarnStandaloneWindow.h);
//   - a termination request (SIGTERM, SIGINT) quits the way closing the window does: the state is saved
//     and the process ends normally.
// The processor, its state and its editor are the plug-in's own: the window only hosts them.

#include "ZarnStandaloneWindow.h"

#if JUCE_JACK
 #include "JackSession.h"
#endif

#include <atomic>
#include <csignal>

namespace
{
// Written by the signal handler, read by the message thread's timer: a lock-free flag is all a handler
// may touch.
std::atomic<bool> terminationRequested { false };

extern "C" void requestTermination (int)
{
    terminationRequested.store (true);
}

const char* const noDeviceTitle = "No audio device";
const char* const noDeviceMessage =
    "ZARN found no audio output device it could open, so it makes no sound. Connect a sound card or start "
    "your audio server, then choose the device under Options > Audio/MIDI Settings.";

#if JUCE_JACK
// The output device that a running JACK server offers by default (its playback ports' client); empty when
// no server answers or libjack is missing.
juce::String defaultJackOutput()
{
    std::unique_ptr<juce::AudioIODeviceType> jack (juce::AudioIODeviceType::createAudioIODeviceType_JACK());
    if (jack == nullptr)
        return {};
    jack->scanForDevices();
    return jack->getDeviceNames (false)[jack->getDefaultDeviceIndex (false)];
}
#endif
} // namespace

class ZarnStandaloneApp final : public juce::JUCEApplication, private juce::Timer
{
public:
    ZarnStandaloneApp()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
       #if JUCE_LINUX || JUCE_BSD
        options.folderName = "~/.config";
       #endif
        appProperties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        std::signal (SIGTERM, requestTermination);
        std::signal (SIGINT, requestTermination);

        // The framework opens a saved device choice, else the first device type that has devices: ALSA
        // before JACK. A JACK server that answers is where the user's audio goes, so without a saved
        // choice its default output is the preferred device (a saved choice stays as it is).
        juce::String preferredDevice;
       #if JUCE_JACK
        keepLibjackQuiet();
        if (appProperties.getUserSettings()->getXmlValue ("audioSetup") == nullptr)
            preferredDevice = defaultJackOutput();
       #endif

        mainWindow = std::make_unique<ZarnStandaloneWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            appProperties.getUserSettings(), preferredDevice);

        auto& deviceManager = mainWindow->getDeviceManager();
        bool waitingForServer = false;
       #if JUCE_JACK
        // An ALSA device that happens to bear the JACK device's name would have been taken first.
        if (preferredDevice.isNotEmpty() && deviceManager.getCurrentAudioDeviceType() != JackSession::typeName)
            deviceManager.setCurrentAudioDeviceType (JackSession::typeName, false);
        jackSession = std::make_unique<JackSession> (deviceManager, mainWindow->pluginHolder->player,
                                                     *appProperties.getUserSettings());
        mainWindow->setServerMidiSources (jackSession.get());
        waitingForServer = jackSession->isWaitingForServer();
       #endif
        mainWindow->setVisible (true);

        // The window's holder has tried to open the saved or default devices by now.
        if (auto* device = deviceManager.getCurrentAudioDevice())
        {
            juce::Logger::writeToLog ("ZARN: audio through " + device->getTypeName() + " \"" + device->getName() + "\"");
        }
        else if (! waitingForServer) // else the window's notice says what is missing
        {
            juce::Logger::writeToLog (juce::String ("ZARN: ") + noDeviceTitle + ". " + noDeviceMessage);
            juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                              .withIconType (juce::MessageBoxIconType::WarningIcon)
                                              .withTitle (noDeviceTitle)
                                              .withMessage (noDeviceMessage)
                                              .withButton ("OK")
                                              .withAssociatedComponent (mainWindow.get()),
                                          nullptr);
        }
        startTimer (100);
    }

    void shutdown() override
    {
        stopTimer();
       #if JUCE_JACK
        jackSession = nullptr;
       #endif
        mainWindow = nullptr;
        appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();
        // Open dialogs (the device settings, the message above) close first; quitting follows.
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
            juce::Timer::callAfterDelay (100, [] {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        else
            quit();
    }

private:
    void timerCallback() override
    {
        if (terminationRequested.exchange (false))
            systemRequestedQuit();
    }

    juce::ApplicationProperties appProperties;
    std::unique_ptr<ZarnStandaloneWindow> mainWindow;
   #if JUCE_JACK
    // Uses the window's device manager: it goes first.
    std::unique_ptr<JackSession> jackSession;
   #endif
};

// The framework's standalone wrapper starts this application (JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP).
START_JUCE_APPLICATION (ZarnStandaloneApp)
