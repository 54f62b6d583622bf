#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#if JUCE_LINUX || JUCE_BSD
 #include <dlfcn.h>
 #include <X11/Xlib.h>
#endif

namespace
{
// A test that hangs (a window that never shows, a loop that never ends) fails the whole run after this
// long instead of stalling CI until ctest's own timeout.
constexpr auto watchdogLimit = std::chrono::seconds (90);

class Watchdog : public testing::EmptyTestEventListener
{
public:
    Watchdog() : thread ([this] { run(); }) {}

    ~Watchdog() override
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            finished = true;
        }
        wake.notify_all();
        thread.join();
    }

    void OnTestStart (const testing::TestInfo& info) override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        currentTest = std::string (info.test_suite_name()) + "." + info.name();
        deadline = std::chrono::steady_clock::now() + watchdogLimit;
        running = true;
        wake.notify_all();
    }

    void OnTestEnd (const testing::TestInfo&) override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        running = false;
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock (mutex);
        while (! finished)
        {
            if (running && std::chrono::steady_clock::now() > deadline)
            {
                std::fprintf (stderr, "watchdog: %s ran longer than %d s\n", currentTest.c_str(),
                              (int) watchdogLimit.count());
                std::fflush (stderr);
                std::_Exit (3);
            }
            wake.wait_for (lock, std::chrono::milliseconds (200));
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::string currentTest;
    std::chrono::steady_clock::time_point deadline {};
    bool running = false;
    bool finished = false;
    std::thread thread;
};

#if JUCE_LINUX || JUCE_BSD
// Mesa unloads its software rasteriser when the last context goes; what it leaves behind then shows up
// in the leak check with no module name. Keeping the driver loaded lets the leak check name it (and the
// suppressions in lsan-suppressions.txt match it).
void keepGlDriverLoaded()
{
    for (auto* name : { "swrast_dri.so", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so" })
        if (dlopen (name, RTLD_LAZY | RTLD_NODELETE) != nullptr)
            return;
}

int ignoreXError (Display*, XErrorEvent*) { return 0; }

// The fonts every test sees, and the test host that a test starts: a set that tests/CMakeLists.txt made
// (zarn_test_fonts), "installed" or the one named by --fonts=<set>, given to the framework's font list and
// to fontconfig alike before the framework starts, so that no other font on the machine decides a result.
void chooseFonts (int argc, char** argv)
{
    std::string set = "installed";
    const std::string option = "--fonts=";
    for (int i = 1; i < argc; ++i)
        if (std::string (argv[i]).rfind (option, 0) == 0)
            set = std::string (argv[i]).substr (option.size());
    const auto folder = std::string (ZARN_TEST_FONTS_DIR) + "/" + set;
    setenv ("JUCE_FONT_PATH", (folder + "/files").c_str(), 1);
    setenv ("FONTCONFIG_FILE", (folder + "/fonts.conf").c_str(), 1);
}
#endif
} // namespace

int main (int argc, char** argv)
{
   #if JUCE_LINUX || JUCE_BSD
    // The framework does both only for a JUCEApplication; without them the first harmless X error
    // (a property on a window that is already gone) ends the process.
    XInitThreads();
    keepGlDriverLoaded();
    XSetErrorHandler (ignoreXError);
    chooseFonts (argc, argv);
   #endif

    juce::ScopedJuceInitialiser_GUI juce;
    testing::InitGoogleTest (&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append (new Watchdog());
    return RUN_ALL_TESTS();
}
