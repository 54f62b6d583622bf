/*
 * Checks the processor's parameter list against a hand-written table: host order, IDs, names,
 * automation, labels, ranges, defaults and default text. It then checks snapping and clamping, the
 * skew on durations, and that the smoothers read the state's raw values. Each test builds its own
 * processor, so a value set in one test never reaches another.
 */
#include <gtest/gtest.h>

#include "processor/ParameterLayout.h"
#include "processor/ZarnAudioProcessor.h"

namespace
{
// One row per parameter. defaultText is what getCurrentValueAsText shows at the default, so it
// also fixes the display precision, for example "0.6174" for volume, "5.00" for lfoFreq and whole
// numbers for durations.
struct ParamRow
{
    const char* id;
    bool automatable;
    const char* label;
    float min, max, defaultValue;
    const char* defaultText;
};

// Independent transcription of the instrument's parameter list, in host order.
const ParamRow expectedParams[] = {
    { "volume", true, "", 0, 2, 0.6174f, "0.6174" },
    { "tune", true, "ct", -100, 100, 0, "0.00" },
    { "kickDecay", true, "ms", 1, 10000, 1, "1" },
    { "kickSustain", true, "", 0, 1, 1, "1.0000" },
    { "kickRelease", true, "ms", 1, 10000, 100, "100" },
    { "kickSlide", true, "ms", 1, 10000, 300, "300" },
    { "kickHold", true, "ms", 1, 10000, 200, "200" },
    { "kickBassBlend", true, "ms", 1, 10000, 200, "200" },
    { "magnetics", true, "", 0, 1, 0.5f, "0.5000" },
    { "bassGain", true, "", 0, 1, 0.75f, "0.7500" },
    { "brightness", true, "", 0, 1, 0.2f, "0.2000" },
    { "color", true, "", 0, 1, 0.5f, "0.5000" },
    { "revealHipass", true, "Hz", 18.35f, 123.47f, 61.74f, "61.74" },
    { "revealRate", true, "", 0, 1, 1, "1.0000" },
    { "lfoFreq", true, "Hz", 0.25f, 18.35f, 5, "5.00" },
    { "lfoAmp", true, "ct", 0, 200, 0, "0.00" },
    { "detune", true, "ct", -100, 100, 5, "5.00" },
    { "bassAttack", true, "ms", 1, 10000, 10, "10" },
    { "bassDecay", true, "ms", 1, 10000, 1, "1" },
    { "bassSustain", true, "", 0, 1, 1, "1.0000" },
    { "bassRelease", true, "ms", 1, 10000, 10, "10" },
    { "bassSlide", true, "ms", 1, 10000, 300, "300" },
    { "kickTranspose", false, "", -5, 5, -2, "-2" },
    { "bassTranspose", false, "", -5, 5, 2, "2" },
    { "borderNote", false, "", 0, 11, 11, "11" },
    { "borderOctave", false, "", 0, 5, 1, "1" },
    { "split", false, "", 0, 1, 0, "0" },
};
} // namespace

TEST (ParameterSet, ProcessorListsTheParametersInOrderWithTheirRangesLabelsAndDefaults)
{
    ZarnAudioProcessor processor;
    const auto& params = processor.getParameters();
    // The count must match the 27 rows of expectedParams, and the loop below uses the same number,
    // so a new parameter means changing the table and both numbers.
    ASSERT_EQ (params.size(), 27);

    for (int i = 0; i < 27; ++i)
    {
        const auto& row = expectedParams[i];
        SCOPED_TRACE (row.id);
        // Every parameter, non-automatable ones included, must be an AudioParameterFloat. The
        // ASSERT ends the test on failure, before p is used.
        auto* p = dynamic_cast<juce::AudioParameterFloat*> (params[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), row.id);
        // With up to 100 characters allowed, the name must be the ID itself.
        EXPECT_EQ (p->getName (100), row.id);
        EXPECT_EQ (p->isAutomatable(), row.automatable);
        EXPECT_EQ (p->getLabel(), row.label);
        EXPECT_EQ (p->getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_EQ (p->range.start, row.min);
        EXPECT_EQ (p->range.end, row.max);
        EXPECT_EQ (p->get(), row.defaultValue);
        EXPECT_EQ (p->getCurrentValueAsText(), row.defaultText);
        // A parameter is non-automatable exactly when it is an AudioParameterFloatNoAuto.
        EXPECT_EQ (dynamic_cast<AudioParameterFloatNoAuto*> (p) != nullptr, ! row.automatable);
    }
}

TEST (ParameterSet, ValuesSnapToTheirStepsAndClampToTheirRanges)
{
    ZarnAudioProcessor processor;
    struct Case
    {
        const char* id;
        float set;
        float expected;
    };
    // kickRelease 617.4 becomes 617 and kickTranspose 1.4 becomes 1, showing a step of 1. split
    // 0.7 rounds up to 1. volume 3 clamps to the maximum of 2, and revealHipass 10 clamps to the
    // minimum of 18.35.
    const Case cases[] = {
        { "kickDecay", 0.0f, 1.0f },          // durations start at 1 ms
        { "kickRelease", 617.4f, 617.0f },    // whole milliseconds
        { "kickTranspose", 7.0f, 5.0f },
        { "kickTranspose", 1.4f, 1.0f },
        { "split", 0.7f, 1.0f },
        { "volume", 3.0f, 2.0f },
        { "revealHipass", 10.0f, 18.35f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " " + juce::String (c.set));
        auto* p = dynamic_cast<juce::AudioParameterFloat*> (processor.apvts.getParameter (c.id));
        ASSERT_NE (p, nullptr);
        *p = c.set;
        EXPECT_FLOAT_EQ (p->get(), c.expected);
    }
}

TEST (ParameterSet, SkewGivesTheLowEndOfDurationsMoreTravel)
{
    ZarnAudioProcessor processor;
    auto* p = processor.apvts.getParameter ("kickRelease");
    // A linear 1 to 10000 range would put 0.5 near 5000 ms. Here it gives about 993 ms, and the
    // 100 ms default sits at about 0.25.
    EXPECT_NEAR (p->convertFrom0to1 (0.5f), 993.0f, 1.0f);
    EXPECT_NEAR (p->getDefaultValue(), 0.25f, 0.005f);
}

TEST (ParameterSet, SmoothersAreBoundToTheirParametersWithTheEngineScale)
{
    ZarnAudioProcessor processor;
    for (int k = 0; k < numFloatParams; ++k)
    {
        SCOPED_TRACE (floatParamIds[(size_t) k]);
        // Each smoother must hold the same pointer the state tree returns for that ID, not a copy.
        EXPECT_EQ (processor.paramSmoothers[(size_t) k].source, processor.apvts.getRawParameterValue (floatParamIds[(size_t) k]));
    }
    EXPECT_EQ (processor.paramSmoothers[0].scale, 1.0f);
    EXPECT_EQ (processor.paramSmoothers[1].scale, 0.01f);
    EXPECT_EQ (processor.paramSmoothers[2].scale, 0.001f);
}
