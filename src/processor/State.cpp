#include "processor/ZarnAudioProcessor.h"

void ZarnAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const juce::ScopedLock lock (stateLock);
    auto state = apvts.copyState();
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void ZarnAudioProcessor::setStateInformation (const void*, int) {}
