#pragma once

#include <array>
#include <memory>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include "analysis/KickAnalyser.h"
#include "analysis/KickSlotTable.h"
#include "analysis/ScopeRingBuffer.h"
#include "engine/BassSynth.h"
#include "engine/KickPlayer.h"
#include "engine/MonoVoice.h"
#include "engine/ParamSmoother.h"
#include "engine/ScopeEntries.h"
#include "processor/HalfBandDownsampler.h"
#include "shared/ParameterTables.h"

// Block processing has a second variant of its engine loop compiled for AVX2, chosen at run time.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define ZARN_ENGINE_AVX2 1
#else
#define ZARN_ENGINE_AVX2 0
#endif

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
    using juce::AudioProcessor::processBlock; // the double-precision overload stays the framework's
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
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlockBypassed;

    /** processBlock with the engine in its plain per-sample form, which processBlock reproduces bit for bit;
        for tests and benchmarks. An instance keeps to one of the two forms. */
    void processBlockReference (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages);

    /** For tests and benchmarks: processBlock keeps to its baseline instruction set even on a CPU with AVX2
        (from the next prepareToPlay on). */
    void keepToBaselineInstructions() noexcept { wideInstructionsAllowed = false; }

    /** Applies a parsed state (null or another root tag: nothing changes), then reloads its kick. */
    void setStateFromXml (std::unique_ptr<juce::XmlElement>& xml);

    /** Applies factory preset 0..8; any other index does nothing. */
    void loadFactoryPreset (int index);

    /** Makes the named kick current (empty: the one kickFileName names), from the cache or by
        reading and analysing it. A named kick that cannot be read leaves kickFileName naming the kick
        still current; an empty name leaves it as it is. No name at all, or one whose bytes are not
        UTF-8, changes nothing. Message thread. */
    void loadKick (const juce::String& name);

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
    std::unique_ptr<KickAnalyser> kickAnalyser;

    MonoVoice kickVoice { &oversampledRate };
    MonoVoice bassVoice { &oversampledRate };
    KickBassBlendGate blendGate { &oversampledRate };
    KickPlayer kickPlayer { &oversampledRate, nullptr, &blendGate };
    BassSynth bassSynth { paramSmoothers.data(), &oversampledRate, &kickPlayer };

    std::vector<KickScopeEntry> kickScopeBlock;
    std::vector<BassScopeEntry> bassScopeBlock;
    KickSlotTable kickSlots { &oversampledRate };
    ScopeRingBuffer scopeRing { &oversampledRate };

    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
    // renderBlock's way down: the oversampler's down-sampling filter in block form (the reference form uses
    // the oversampler itself); ready after prepareToPlay.
    HalfBandDownsampler downsampler;
    bool downsamplerReady = false;
    juce::AudioBuffer<float> workBuffer;
    float uiScale = 0.0f;

private:
    // Whether up-sampling a single sample hands out the same two-times buffer, sized for the largest
    // block, as up-sampling a whole block; checked by prepareToPlay.
    bool engineBufferReusable = false;
    // Whether any parameter smoother still moves; every one does after construction and prepareToPlay.
    bool smoothersMoving = true;
    // The tuning ratio of the last tune value: a power per engine sample is not needed while it holds.
    float lastTune = 0.0f;
    float tuning = 1.0f;
    // The down-sampler's memory: silent blocks skip it only once everything it remembers is 0, so
    // that the end of a sound is always emitted, whatever the block size. Audio thread only (and
    // prepareToPlay, which the host never overlaps with processBlock).
    bool downSamplerDrained = true;
    int silentEngineSamples = 0; // trailing zero engine samples, counted up to drainEngineSamples
    int drainEngineSamples = 0;  // silent engine samples after which the filter's input memory is 0

    void prepareReplacementState (juce::ValueTree& tree);
    void writeParameterValuesIntoState();
    void processBlockUsing (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages, bool reference);
    void renderBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages, int start, int n);
    void renderBlockReference (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages, int start, int n);
    // The voices' envelope times and levels and the blend gate's times, from this engine sample's smoothed
    // values. The kick's attack is fixed. Inline (below): it runs every engine sample, inside each variant.
    ZARN_ALWAYS_INLINE void applyVoiceParameters() noexcept;
    // The down-sampled block in workBuffer onto the output buses as "split" says; marks the down-sampler
    // drained once its memory holds only zeros.
    void routeToBuses (juce::AudioBuffer<float>& buffer, int start, int n) noexcept;
    // The engine samples of renderBlock; returns whether any sample written was non-zero.
    template <typename Lanes>
    bool engineSamples (juce::MidiBuffer& midiMessages, int start, int n, float* const* even,
                        float* const* odd) noexcept;
    bool renderEngineSamples (juce::MidiBuffer& midiMessages, int start, int n, float* const* even,
                              float* const* odd) noexcept;
    // Writes out the engine samples from s on while nothing sounds or changes, up to the next event, refresh
    // of the smoothers or the block's end; returns how many (0 when the engine is not idle).
    int skipIdleSamples (const juce::MidiBuffer& midiMessages, juce::MidiBufferIterator& midi, int start, int n,
                         int s, float* const* even, float* const* odd) noexcept;
#if ZARN_ENGINE_AVX2
    bool renderEngineSamplesAvx2 (juce::MidiBuffer& midiMessages, int start, int n, float* const* even,
                                  float* const* odd) noexcept;
    void downsampleAvx2 (int n, float* const* out) noexcept;
    // Whether this CPU runs the AVX2 variant; set by prepareToPlay.
    bool useAvx2 = false;
#endif
    bool wideInstructionsAllowed = true;
    bool readKick (const juce::String& name, juce::AudioBuffer<float>& samples, double& fileRate);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZarnAudioProcessor)
};

ZARN_ALWAYS_INLINE void ZarnAudioProcessor::applyVoiceParameters() noexcept
{
    const auto& slot = paramSmoothers;
    blendGate.holdSeconds = (double) slot[ParamIndex::kickHold].value;
    blendGate.blendSeconds = (double) slot[ParamIndex::kickBassBlend].value;
    kickVoice.setParameters (0.0001f, slot[ParamIndex::kickDecay].value, slot[ParamIndex::kickSustain].value,
                             slot[ParamIndex::kickRelease].value, (double) slot[ParamIndex::kickSlide].value);
    bassVoice.setParameters (slot[ParamIndex::bassAttack].value, slot[ParamIndex::bassDecay].value,
                             slot[ParamIndex::bassSustain].value, slot[ParamIndex::bassRelease].value,
                             (double) slot[ParamIndex::bassSlide].value);
}
