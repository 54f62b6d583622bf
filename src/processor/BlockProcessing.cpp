#include "processor/ZarnAudioProcessor.h"

void ZarnAudioProcessor::prepareToPlay (double rate, int maxBlock)
{
    if (workBuffer.getNumChannels() != 3 || workBuffer.getNumSamples() != maxBlock)
        workBuffer.setSize (3, maxBlock);

    oversampler->reset();
    oversampler->initProcessing ((size_t) maxBlock);

    sampleRate = rate;
    oversampledRate = rate * (double) (int) std::pow (2.0, 1.0);

    kickScopeBlock.resize ((size_t) maxBlock);
    bassScopeBlock.resize ((size_t) maxBlock);

    prepareSmoothers (paramSmoothers.data(), controlInterval, controlCounter, oversampledRate);

    setLatencySamples ((int) oversampler->getLatencyInSamples());
}

void ZarnAudioProcessor::releaseResources() {}

void ZarnAudioProcessor::reset() {}

void ZarnAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    juce::ScopedNoDenormals noDenormals;
    for (int ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());
    midiMessages.clear();
}
