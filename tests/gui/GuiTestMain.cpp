#include <gtest/gtest.h>

#include <thread>

#include <juce_events/juce_events.h>

#if JUCE_LINUX
 #include <X11/Xlib.h>
#endif

// The main thread runs the framework's message loop, as in a host; the tests run on a second thread and
// hand GUI work to the message thread (GuiTestSupport.h). A console program must also prepare X the way a
// JUCEApplication would: threads on, and harmless X errors ignored instead of exiting.
int main (int argc, char** argv)
{
   #if JUCE_LINUX
    XInitThreads();
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
   #endif
    juce::ScopedJuceInitialiser_GUI juce;
    testing::InitGoogleTest (&argc, argv);

    int result = 1;
    std::thread tests ([&result]
    {
        result = RUN_ALL_TESTS();
        juce::MessageManager::getInstance()->stopDispatchLoop();
    });
    juce::MessageManager::getInstance()->runDispatchLoop();
    tests.join();
    return result;
}
