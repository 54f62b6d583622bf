// Kick files that once crashed or hung the host, loaded through the built VST3 the way a host's project
// names them: each in a child process that a watchdog kills, so that a hang fails in seconds.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <set>

#include "../support/HostileKickFiles.h"
#include "../support/KickLoadInChild.h"
#include "../../tools/host/UniqueTempFolder.h"
#include "LoadZarn.h"

namespace
{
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
    restoreText (*reference, kickState ("*808*"));
    restoreText (*reference, kickState (juce::String::fromUTF8 (path) + ".missing"));
    const auto builtIn = renderKick (*reference);
    restoreText (*plugin, kickState ("*808*"));

    const double before = kickloadinchild::peakMegabytes();
    const auto start = std::chrono::steady_clock::now();
    restoreText (*plugin, kickState (juce::String::fromUTF8 (path)));
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    const double peak = kickloadinchild::peakMegabytes() - before;

    // A loaded file (even a silent one) replaces the built-in kick.
    const auto after = renderKick (*plugin);
    float difference = 0.0f;
    for (int ch = 0; ch < after.getNumChannels(); ++ch)
        for (int i = 0; i < after.getNumSamples(); ++i)
            difference = std::max (difference, std::abs (after.getSample (ch, i) - builtIn.getSample (ch, i)));
    kickloadinchild::report (difference > 1.0e-4f, elapsed.count(), peak);
    return 0;
}

TEST (HostileKickFiles, EachIsRefusedOrLoadedThroughTheVst3WithinTimeAndMemoryBounds)
{
    const auto dir = zarnhost::claimTempFolder ("zarn-hostile-kicks-");
    ASSERT_TRUE (dir.isDirectory());

    std::set<juce::String> names;
    for (const auto& kick : hostilekicks::hostileKicks (juce::File (ZARN_TEST_DATA_DIR).getChildFile ("ElectricEmpireKit")))
    {
        SCOPED_TRACE (kick.what);
        ASSERT_TRUE (names.insert (kick.name).second) << kick.name;
        const auto file = dir.getChildFile (kick.name);
        ASSERT_TRUE (kick.make (file));
        kickloadinchild::expectLoad ("--load-kick-vst3", file, kick.loads, kick.what);
    }
    dir.deleteRecursively();
}
