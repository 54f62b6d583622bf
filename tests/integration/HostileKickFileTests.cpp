// Kick files that once crashed or hung the host, loaded through the built VST3 the way a host's project
// names them: each in a child process that a watchdog kills, so that a hang fails in seconds.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <set>

#include "../support/HostileKickFiles.h"
#include "LoadZarn.h"

#if JUCE_LINUX || JUCE_BSD
 #include <sys/resource.h>
#endif

namespace
{
/** The process's peak resident memory so far, in megabytes (0 where it cannot be read). */
double peakMegabytes()
{
#if JUCE_LINUX || JUCE_BSD
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_maxrss / 1024.0;
#else
    return 0.0;
#endif
}

std::string stateNaming (const juce::String& kick)
{
    return ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <ZARNSettings kickFileName=\"" + kick + "\" version=\"1.0.0\"/>")
        .toStdString();
}

/** A low note through the plug-in: the kick plays it. */
juce::AudioBuffer<float> renderKick (juce::AudioPluginInstance& plugin)
{
    juce::MidiMessageSequence seq;
    seq.addEvent (juce::MidiMessage::noteOn (1, 24, (juce::uint8) 110).withTimeStamp (0.0));
    seq.addEvent (juce::MidiMessage::noteOff (1, 24).withTimeStamp (0.2));
    return zarnhost::render (plugin, seq, 44100.0, 512, 0.1).main;
}
} // namespace

/** In a child process: restores a project naming the kick file after one naming a built-in kick, and
    prints whether the file's kick now sounds, the restore's time and its peak memory. */
int measureKickLoadThroughVst3 (const char* path)
{
    // The reference goes through the same calls with a file that does not exist, which leaves the
    // built-in kick sounding, as a refused file must.
    auto reference = loadZarn();
    auto plugin = loadZarn();
    if (plugin == nullptr || reference == nullptr)
        return 1;
    restoreText (*reference, stateNaming ("*808*"));
    restoreText (*reference, stateNaming (juce::String::fromUTF8 (path) + ".missing"));
    const auto builtIn = renderKick (*reference);
    restoreText (*plugin, stateNaming ("*808*"));

    const double before = peakMegabytes();
    const auto start = std::chrono::steady_clock::now();
    restoreText (*plugin, stateNaming (juce::String::fromUTF8 (path)));
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    const double peak = peakMegabytes() - before;

    // A loaded file (even a silent one) replaces the built-in kick.
    const auto after = renderKick (*plugin);
    float difference = 0.0f;
    for (int ch = 0; ch < after.getNumChannels(); ++ch)
        for (int i = 0; i < after.getNumSamples(); ++i)
            difference = std::max (difference, std::abs (after.getSample (ch, i) - builtIn.getSample (ch, i)));
    std::printf ("loaded %d ms %.1f peakMB %.1f\n", difference > 1.0e-4f ? 1 : 0, elapsed.count(), peak);
    return 0;
}

TEST (HostileKickFiles, EachIsRefusedOrLoadedThroughTheVst3WithinTimeAndMemoryBounds)
{
    const auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getNonexistentChildFile ("zarn-hostile-kicks", "", false);
    ASSERT_TRUE (dir.createDirectory());
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();

    // A sanitised build is several times slower; the faults crashed, hung for good, or took 20 s and 850 MB.
    constexpr int watchdogMs = 60000;
    constexpr double maxLoadMs = 5000.0;
    constexpr double maxPeakMB = 256.0;

    std::set<juce::String> names;
    for (const auto& kick : hostilekicks::hostileKicks (juce::File (ZARN_TEST_DATA_DIR).getChildFile ("ElectricEmpireKit")))
    {
        SCOPED_TRACE (kick.what);
        ASSERT_TRUE (names.insert (kick.name).second) << kick.name;
        const auto file = dir.getChildFile (kick.name);
        ASSERT_TRUE (kick.make (file));

        juce::ChildProcess child;
        ASSERT_TRUE (child.start (juce::StringArray { self, "--load-kick-vst3", file.getFullPathName() }));
        const bool finished = child.waitForProcessToFinish (watchdogMs);
        if (! finished)
            child.kill();
        ASSERT_TRUE (finished) << "still loading after " << watchdogMs << " ms";
        const auto output = child.readAllProcessOutput();
        EXPECT_EQ (child.getExitCode(), 0u) << output;
        const auto fields = juce::StringArray::fromTokens (output.fromFirstOccurrenceOf ("loaded ", true, false), false);
        ASSERT_GE (fields.size(), 6) << output;
        EXPECT_EQ (fields[1] == "1", kick.loads) << output;
        EXPECT_LT (fields[3].getDoubleValue(), maxLoadMs) << output;
        EXPECT_LT (fields[5].getDoubleValue(), maxPeakMB) << output;
        std::printf ("  %-60s %s", kick.what, output.fromFirstOccurrenceOf ("loaded ", true, false).toRawUTF8());
    }
    dir.deleteRecursively();
}
