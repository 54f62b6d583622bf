#pragma once

// One kick load in a child process of the test program, under a watchdog, so that a crash fails one case
// and a hang fails in seconds. The child prints "loaded <1|0> ms <time> peakMB <megabytes>".

#include <gtest/gtest.h>

#include <cstdio>

#include <juce_core/juce_core.h>

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
 #include <sys/resource.h>
#endif

namespace kickloadinchild
{
/** The process's peak resident memory so far, in megabytes (0 where it cannot be read). */
inline double peakMegabytes()
{
#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
 #if JUCE_MAC
    return (double) usage.ru_maxrss / (1024.0 * 1024.0);
 #else
    return (double) usage.ru_maxrss / 1024.0;
 #endif
#else
    return 0.0;
#endif
}

/** What the child prints. */
inline void report (bool loaded, double milliseconds, double peakMB)
{
    std::printf ("loaded %d ms %.1f peakMB %.1f\n", loaded ? 1 : 0, milliseconds, peakMB);
}

// A sanitised build is several times slower; the faults crashed, hung for good, or took 20 s and 850 MB.
constexpr int watchdogMs = 60000;
constexpr double maxLoadMs = 5000.0;
constexpr double maxPeakMB = 256.0;

/** Runs this program with the option on the file and expects the file to load (or be refused) in
    bounded time and memory. */
inline void expectLoad (const char* option, const juce::File& file, bool loads, const char* what)
{
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    juce::ChildProcess child;
    ASSERT_TRUE (child.start (juce::StringArray { self, option, file.getFullPathName() }));
    const bool finished = child.waitForProcessToFinish (watchdogMs);
    if (! finished)
        child.kill();
    ASSERT_TRUE (finished) << "still loading after " << watchdogMs << " ms";
    const auto output = child.readAllProcessOutput();
    EXPECT_EQ (child.getExitCode(), 0u) << output;
    const auto line = output.fromFirstOccurrenceOf ("loaded ", true, false);
    const auto fields = juce::StringArray::fromTokens (line, false);
    ASSERT_GE (fields.size(), 6) << output;
    EXPECT_EQ (fields[1] == "1", loads) << output;
    EXPECT_LT (fields[3].getDoubleValue(), maxLoadMs) << output;
    EXPECT_LT (fields[5].getDoubleValue(), maxPeakMB) << output;
    std::printf ("  %-60s %s", what, line.toRawUTF8());
}
} // namespace kickloadinchild
