#pragma once

#include "processor/ZarnAudioProcessor.h"

// One processor for a whole fuzzing run, as a host keeps one instance through many restores: built on
// first use, never destroyed (libFuzzer leaves through exit()).
inline ZarnAudioProcessor& fuzzedProcessor()
{
    struct Instance
    {
        juce::ScopedJuceInitialiser_GUI framework; // the parameter tree starts a timer
        ZarnAudioProcessor processor;
    };
    static auto* instance = new Instance();
    return instance->processor;
}
