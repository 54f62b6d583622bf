// zarn-host editor: opens the plug-in's editor through the framework's VST3 hosting in a real window,
// optionally plays a MIDI file through the processor in real time, and writes a screenshot of the window
// (with its OpenGL content, taken from the screen) after a while.

#include "PluginHost.h"

#include <iostream>

#if JUCE_LINUX
 #include <dlfcn.h>
#endif

namespace zarnhost
{

void prepareDisplayForEditor()
{
   #if JUCE_LINUX
    // A console program gets neither from the framework: Xlib must be thread-safe before the first
    // connection (the OpenGL render thread talks to the display too), and a harmless X error (a window
    // gone a moment early) must not end the process. libX11 is the one the framework loads itself.
    if (auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_GLOBAL))
    {
        using InitThreads = int (*)();
        using ErrorHandler = int (*) (void*, void*);
        using SetErrorHandler = ErrorHandler (*) (ErrorHandler);
        if (auto initThreads = reinterpret_cast<InitThreads> (dlsym (x11, "XInitThreads")))
            initThreads();
        if (auto setHandler = reinterpret_cast<SetErrorHandler> (dlsym (x11, "XSetErrorHandler")))
            setHandler ([] (void*, void*) { return 0; });
    }
   #endif
}

namespace
{
/** Feeds the instance blocks in real time from its own thread, with the MIDI file looping. */
class RealTimePlayer : private juce::Thread
{
public:
    RealTimePlayer (juce::AudioPluginInstance& p, const juce::MidiMessageSequence& s, double rate, int block)
        : juce::Thread ("zarn-host audio"), plugin (p), sequence (s), sampleRate (rate), blockSize (block)
    {
        loopSeconds = juce::jmax (1.0, sequence.getNumEvents() > 0 ? sequence.getEndTime() + 0.25 : 1.0);
        startThread (juce::Thread::Priority::high);
    }

    ~RealTimePlayer() override { stopThread (2000); }

private:
    void run() override
    {
        int channels = 0;
        for (int b = 0; b < plugin.getBusCount (false); ++b)
            channels += plugin.getBus (false, b)->getNumberOfChannels();
        juce::AudioBuffer<float> buffer (juce::jmax (channels, 2), blockSize);
        juce::MidiBuffer midi;

        const auto start = juce::Time::getMillisecondCounterHiRes();
        std::int64_t position = 0;
        const auto loopSamples = (std::int64_t) std::llround (loopSeconds * sampleRate);
        while (! threadShouldExit())
        {
            midi.clear();
            const auto inLoop = position % loopSamples;
            for (int i = 0; i < sequence.getNumEvents(); ++i)
            {
                const auto& m = sequence.getEventPointer (i)->message;
                const auto at = (std::int64_t) std::llround (m.getTimeStamp() * sampleRate);
                if (at >= inLoop && at < inLoop + blockSize)
                    midi.addEvent (m, (int) (at - inLoop));
            }
            buffer.clear();
            plugin.processBlock (buffer, midi);
            position += blockSize;

            const double due = start + 1000.0 * (double) position / sampleRate;
            const double now = juce::Time::getMillisecondCounterHiRes();
            if (due > now)
                wait ((int) (due - now));
        }
    }

    juce::AudioPluginInstance& plugin;
    juce::MidiMessageSequence sequence;
    double sampleRate;
    int blockSize;
    double loopSeconds = 1.0;
};

/** The host's window: the plug-in's editor fills it and it follows the editor's size. */
class HostWindow : public juce::Component, private juce::ComponentListener
{
public:
    explicit HostWindow (juce::AudioProcessorEditor& e) : editor (e)
    {
        setOpaque (true);
        addAndMakeVisible (editor);
        editor.addComponentListener (this);
        setSize (editor.getWidth(), editor.getHeight());
    }

    ~HostWindow() override { editor.removeComponentListener (this); }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

private:
    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
    {
        if (wasResized)
            setSize (editor.getWidth(), editor.getHeight());
    }

    juce::AudioProcessorEditor& editor;
};

void pumpFor (double seconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
    while (juce::Time::getMillisecondCounterHiRes() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

bool takeScreenshot (const juce::Component& window, const juce::File& file, juce::String& error)
{
    // The framework's component snapshot misses OpenGL content: take the window from the screen.
    const auto area = window.getScreenBounds();
    juce::ChildProcess import;
    const juce::StringArray command { "import", "-window", "root", "-crop",
                                      juce::String (area.getWidth()) + "x" + juce::String (area.getHeight())
                                          + "+" + juce::String (area.getX()) + "+" + juce::String (area.getY()),
                                      "+repage", file.getFullPathName() };
    if (! import.start (command) || ! import.waitForProcessToFinish (30000) || import.getExitCode() != 0
        || ! file.existsAsFile())
    {
        error = "the screenshot failed (" + command.joinIntoString (" ") + ")";
        return false;
    }
    std::cout << "screenshot " << file.getFullPathName() << std::endl;
    return true;
}

bool runXdotool (const juce::StringArray& arguments, juce::String& error)
{
    juce::StringArray command { "xdotool" };
    command.addArray (arguments);
    juce::ChildProcess xdotool;
    if (! xdotool.start (command) || ! xdotool.waitForProcessToFinish (10000) || xdotool.getExitCode() != 0)
    {
        error = "xdotool failed (" + command.joinIntoString (" ") + ")";
        return false;
    }
    return true;
}

/** A real pointer click (through the X server, as a user's) at the middle of the editor's scope, then
    half a second of one-pixel pointer nudges.

    The plug-in's OpenGL render thread shares the plug-in's X connection, and its GLX round trips may read
    the button events off the socket into Xlib's queue. The connection's file descriptor then stays quiet
    and the queued click waits for the next X event to arrive. A user's next pointer movement delivers it;
    the nudges stand in for that movement, so the click lands within the half second. */
bool clickScope (const juce::Component& window, float scale, juce::String& error)
{
    const auto at = window.getScreenPosition() + juce::Point<int> (juce::roundToInt ((16 + 549 / 2) * scale),
                                                                   juce::roundToInt ((74 + 200 / 2) * scale));
    if (! runXdotool ({ "mousemove", juce::String (at.x), juce::String (at.y), "click", "1" }, error))
        return false;
    std::cout << "clicked the scope at " << at.x << ", " << at.y << std::endl;

    for (int nudge = 0; nudge < 10; ++nudge)
    {
        pumpFor (0.05);
        if (! runXdotool ({ "mousemove", juce::String (at.x + (nudge % 2 == 0 ? 1 : 0)), juce::String (at.y) }, error))
            return false;
    }
    return true;
}
} // namespace

int runEditor (juce::AudioPluginInstance& plugin, double rate, int block, float scale, double seconds,
               const juce::File& midiFile, const juce::File& screenshot, juce::String& error,
               const EditorExtras& extras)
{
    juce::MidiMessageSequence sequence;
    if (midiFile != juce::File() && ! readMidiFile (midiFile, sequence, error))
        return 1;

    plugin.setRateAndBufferSizeDetails (rate, block);
    plugin.prepareToPlay (rate, block);

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
    if (editor == nullptr)
    {
        error = "the plug-in made no editor";
        return 1;
    }
    if (scale != 1.0f)
        editor->setScaleFactor (scale);

    auto window = std::make_unique<HostWindow> (*editor);
    window->setTopLeftPosition (20, 20);
    window->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    window->setVisible (true);
    window->toFront (true);
    std::cout << "editor " << editor->getWidth() << " x " << editor->getHeight() << ", window "
              << window->getWidth() << " x " << window->getHeight() << std::endl;

    std::unique_ptr<RealTimePlayer> player;
    if (sequence.getNumEvents() > 0)
        player = std::make_unique<RealTimePlayer> (plugin, sequence, rate, block);

    int result = 0;
    if (extras.clickAfter >= 0.0)
    {
        pumpFor (extras.clickAfter);
        const auto clickStart = juce::Time::getMillisecondCounterHiRes();
        if (! clickScope (*window, scale, error))
            result = 1;
        const auto clickSeconds = (juce::Time::getMillisecondCounterHiRes() - clickStart) / 1000.0;
        pumpFor (seconds - extras.clickAfter - clickSeconds);
    }
    else
    {
        pumpFor (seconds);
    }

    if (result == 0 && screenshot != juce::File() && ! takeScreenshot (*window, screenshot, error))
        result = 1;
    if (result == 0 && extras.laterScreenshot != juce::File())
    {
        pumpFor (extras.laterSeconds);
        if (! takeScreenshot (*window, extras.laterScreenshot, error))
            result = 1;
    }

    player.reset();
    window.reset();
    editor.reset();
    pumpFor (0.2);
    plugin.releaseResources();
    return result;
}

} // namespace zarnhost
