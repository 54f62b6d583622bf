/*
 * The host-facing processor: a stereo main output plus a mono "splitBass" bus, and the parameter
 * tree. It also holds the format readers, the oversampler and the fixed single-program answers the
 * host queries.
 */
#include "processor/ZarnAudioProcessor.h"

#include "editor/ZarnAudioProcessorEditor.h"
#include "processor/ParameterLayout.h"
#include "shared/SharedConstants.h"

ZarnAudioProcessor::ZarnAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("splitBass", juce::AudioChannelSet::mono(), true)),
      apvts (*this, nullptr, "ZARNSettings", createParameterLayout()),
      kickAnalyser (std::make_unique<KickAnalyser>())
{
    // Smoother k reads the raw value of float parameter k and scales it by that parameter's engine
    // scale, so the smoothers follow the first numParamSmoothers float parameters in table order.
    for (int k = 0; k < numParamSmoothers; ++k)
    {
        paramSmoothers[(size_t) k].source = apvts.getRawParameterValue (floatParamIds[(size_t) k]);
        paramSmoothers[(size_t) k].scale = (float) floatParamSpecs[(size_t) k].engineScale;
    }

    // A fresh instance names the first built-in kick, so an empty-name loadKick before any restore
    // has a kick to fall back on.
    apvts.state.setProperty ("kickFileName", kickSampleEntries[0].name, nullptr);
    apvts.state.setProperty ("version", "1.0.0", nullptr);

    kickTransposeValue = apvts.getRawParameterValue (choiceParamIds[0]);
    bassTransposeValue = apvts.getRawParameterValue (choiceParamIds[1]);
    borderNoteValue = apvts.getRawParameterValue (choiceParamIds[2]);
    borderOctaveValue = apvts.getRawParameterValue (choiceParamIds[3]);

    // readKick's file path only tries formats registered here; without this call no kick file
    // could be opened.
    formatManager.registerBasicFormats();

    // Three channels, factor 1 (two times), which matches the 88200 default for oversampledRate at
    // 44100.
    oversampler = std::make_unique<juce::dsp::Oversampling<float>> (
        3, 1, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, true);
}

ZarnAudioProcessor::~ZarnAudioProcessor() = default;

const juce::String ZarnAudioProcessor::getName() const { return "ZARN"; }
double ZarnAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool ZarnAudioProcessor::acceptsMidi() const { return true; }
bool ZarnAudioProcessor::producesMidi() const { return false; }
bool ZarnAudioProcessor::isMidiEffect() const { return false; }
bool ZarnAudioProcessor::hasEditor() const { return true; }

juce::AudioProcessorEditor* ZarnAudioProcessor::createEditor()
{
    return new ZarnAudioProcessorEditor (*this, apvts);
}

int ZarnAudioProcessor::getNumPrograms() { return 1; }
int ZarnAudioProcessor::getCurrentProgram() { return 0; }
void ZarnAudioProcessor::setCurrentProgram (int) {}
const juce::String ZarnAudioProcessor::getProgramName (int) { return {}; }
void ZarnAudioProcessor::changeProgramName (int, const juce::String&) {}

bool ZarnAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (layouts.getMainOutputChannelSet() != juce::AudioChannelSet::stereo())
        return false;

    // The second bus is accepted when it is absent, disabled (0 channels) or mono.
    return layouts.outputBuses.size() <= 1 || layouts.outputBuses[1].size() <= 1;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ZarnAudioProcessor();
}
