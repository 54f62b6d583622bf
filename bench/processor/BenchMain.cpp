#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

// After the framework's headers, whose names Xlib's macros would otherwise clash with.
#if ZARN_BENCH_NEEDS_DISPLAY && (JUCE_LINUX || JUCE_BSD)
 #include <X11/Xlib.h>
static int ignoreXError (Display*, XErrorEvent*) { return 0; }
#endif

// The parameter tree starts a timer, so the processor needs the framework's message manager. Benchmarks
// that open windows also need Xlib ready for the OpenGL render thread and X errors kept non-fatal.
int main (int argc, char** argv)
{
   #if ZARN_BENCH_NEEDS_DISPLAY && (JUCE_LINUX || JUCE_BSD)
    XInitThreads();
    XSetErrorHandler (ignoreXError);
   #endif
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
