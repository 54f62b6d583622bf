#pragma once

#include <array>
#include <memory>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include "engine/ParamSmoother.h"
#include "engine/ScopeEntries.h"
#include "shared/ParameterTables.h"

/** The host-facing processor: buses, parameters, state, the sound engine and the kick cache. */
class ZarnAudioProcessor : public juce::AudioProcessor
{
public:
    ZarnAudioProcessor();
    ~ZarnAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double rate, int maxBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    void reset() override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& name) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // Host rate and engine rate. The engine structures keep pointers to oversampledRate, so the one
    // store in prepareToPlay re-tunes all of them. The defaults hold until the first prepareToPlay,
    // which this framework only sends on activation, possibly after a state restore.
    double sampleRate = 44100.0;
    double oversampledRate = 88200.0;

    juce::AudioProcessorValueTreeState apvts;
    juce::CriticalSection stateLock;

    std::array<ParamSmoother, numParamSmoothers> paramSmoothers {};
    int controlInterval = 1;
    int controlCounter = 0;

    const std::atomic<float>* kickTransposeValue = nullptr;
    const std::atomic<float>* bassTransposeValue = nullptr;
    const std::atomic<float>* borderNoteValue = nullptr;
    const std::atomic<float>* borderOctaveValue = nullptr;

    juce::AudioFormatManager formatManager;

    std::vector<KickScopeEntry> kickScopeBlock;
    std::vector<BassScopeEntry> bassScopeBlock;

    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
    juce::AudioBuffer<float> workBuffer;
    float uiScale = 0.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZarnAudioProcessor)
};
