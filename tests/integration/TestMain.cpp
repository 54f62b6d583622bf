#include <gtest/gtest.h>

#include <cstring>

#include <juce_events/juce_events.h>

#include "../support/HostileKickFiles.h"

// Loads one kick file through the built VST3 in this process and prints what it cost
// (HostileKickFileTests.cpp).
int measureKickLoadThroughVst3 (const char* path);

// The parameter tree starts a timer, so the processor needs the framework's message manager.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    if (argc == 3 && std::strcmp (argv[1], "--load-kick-vst3") == 0)
        return measureKickLoadThroughVst3 (argv[2]);
    // The same files for the checks of another build (the Windows module under Wine).
    if (argc == 3 && std::strcmp (argv[1], "--write-hostile-kicks") == 0)
        return hostilekicks::writeAll (juce::File (ZARN_TEST_DATA_DIR).getChildFile ("ElectricEmpireKit"), juce::File (argv[2]));
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
