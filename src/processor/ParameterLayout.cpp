/*
 * Builds the host parameter list from the shared tables, in a fixed order: each float parameter
 * first, then each choice parameter, then "split". The choice parameters and "split" are
 * whole-step floats of the non-automatable subclass. Each parameter's ID doubles as its display
 * name.
 */
#include "processor/ParameterLayout.h"

#include "shared/ParameterTables.h"

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (int i = 0; i < numFloatParams; ++i)
    {
        const auto& spec = floatParamSpecs[(size_t) i];
        const juce::String id (floatParamIds[(size_t) i]);
        const char* unit = floatParamUnits[(size_t) i];
        // A unit string that starts with '_' gives no label; any other unit string becomes the
        // label as written.
        const juce::String label = unit[0] == '_' ? juce::String() : juce::String (unit);

        juce::NormalisableRange<float> range ((float) spec.min, (float) spec.max,
                                              (float) spec.interval, (float) spec.skew);
        layout.add (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { id }, id, range, (float) spec.defaultValue,
            juce::AudioParameterFloatAttributes().withLabel (label)));
    }

    for (int k = 0; k < numChoiceParams; ++k)
    {
        const juce::String id (choiceParamIds[(size_t) k]);
        const auto& r = choiceParamRanges[(size_t) k];
        // An interval of 1 snaps a choice to whole steps between its table minimum and maximum.
        juce::NormalisableRange<float> range ((float) r.min, (float) r.max, 1.0f, 1.0f);
        layout.add (std::make_unique<AudioParameterFloatNoAuto> (
            juce::ParameterID { id }, id, range, (float) choiceParamDefaults[(size_t) k],
            juce::AudioParameterFloatAttributes().withLabel ({})));
    }

    // "split" is a 0/1 switch that defaults to 0.
    layout.add (std::make_unique<AudioParameterFloatNoAuto> (
        juce::ParameterID { splitParamId }, splitParamId, juce::NormalisableRange<float> (0.0f, 1.0f, 1.0f, 1.0f),
        0.0f, juce::AudioParameterFloatAttributes().withLabel ({})));

    return layout;
}
