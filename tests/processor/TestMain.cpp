#include <gtest/gtest.h>

#include <cstring>

#include <juce_events/juce_events.h>

// Loads one kick file in this process and prints what it cost (CraftedKickFileTests.cpp).
int measureKickLoad (const char* path);

// The parameter tree starts a timer, so the processor needs the framework's message manager.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    if (argc == 3 && std::strcmp (argv[1], "--load-kick") == 0)
        return measureKickLoad (argv[2]);

    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
