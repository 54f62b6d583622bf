// The standalone app: the framework's standalone window (the plug-in's editor, audio and MIDI device
// settings under "Options") in an application of our own, which adds two things to the framework's:
//   - where no audio device can be opened (a machine without a sound card, a container, a server), it
//     says so in a message instead of sitting silent, and writes the same text to the log;
//   - a termination request (SIGTERM, SIGINT) quits the way closing the window does: the state is saved
//     and the process ends normally.
// The processor, its state and its editor are the plug-in's own: the window only hosts them.

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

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

        mainWindow = std::make_unique<juce::StandaloneFilterWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            appProperties.getUserSettings(), false);
        mainWindow->setVisible (true);

        // The window's holder has tried to open the saved or default devices by now.
        if (mainWindow->getDeviceManager().getCurrentAudioDevice() == nullptr)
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
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
};

// The framework's standalone wrapper starts this application (JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP).
START_JUCE_APPLICATION (ZarnStandaloneApp)
