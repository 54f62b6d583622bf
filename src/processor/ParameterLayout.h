#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** A whole-step parameter that hosts must not automate. */
class AudioParameterFloatNoAuto : public juce::AudioParameterFloat
{
public:
    using juce::AudioParameterFloat::AudioParameterFloat;

    bool isAutomatable() const override { return false; }
};

/** The instrument's 27 parameters in index order: 22 automatable floats, four choices and "split". */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
