// The parameter rows, the factory presets and the note names, each typed out here independently of the
// shared constants header and compared value by value.

#include <gtest/gtest.h>

#include <cmath>

#include "processor/ZarnAudioProcessor.h"
#include "shared/SharedConstants.h"

namespace
{
// One parameter's expected definition. The values are doubles so they can be compared exactly with
// the stored specs, and compared after a cast to float with the live float range.
struct Row
{
    const char* id;
    // engineScale must equal the stored spec's scale and the matching smoother's scale. The
    // whole-step rows hold 0 here.
    double min, max, defaultValue, skew, interval, engineScale;
};

// Order matters. Row i is checked against the processor's parameter i, and the row count must
// equal the processor's parameter count.
const Row floatRows[] = {
    { "volume", 0, 2, 0.6174, 1, 0.0001, 1 },
    { "tune", -100, 100, 0, 1, 0.01, 0.01 },
    { "kickDecay", 1, 10000, 1, 0.3, 1, 0.001 },
    { "kickSustain", 0, 1, 1, 1, 0.0001, 1 },
    { "kickRelease", 1, 10000, 100, 0.3, 1, 0.001 },
    { "kickSlide", 1, 10000, 300, 0.3, 1, 0.001 },
    { "kickHold", 1, 10000, 200, 0.3, 1, 0.001 },
    { "kickBassBlend", 1, 10000, 200, 0.3, 1, 0.001 },
    { "magnetics", 0, 1, 0.5, 1, 0.0001, 1 },
    { "bassGain", 0, 1, 0.75, 1, 0.0001, 1 },
    { "brightness", 0, 1, 0.2, 1, 0.0001, 1 },
    { "color", 0, 1, 0.5, 1, 0.0001, 1 },
    { "revealHipass", 18.35, 123.47, 61.74, 1, 0.01, 1 },
    { "revealRate", 0, 1, 1, 1, 0.0001, 1 },
    { "lfoFreq", 0.25, 18.35, 5, 0.3, 0.01, 1 },
    { "lfoAmp", 0, 200, 0, 1, 0.01, 0.01 },
    { "detune", -100, 100, 5, 1, 0.01, 0.01 },
    { "bassAttack", 1, 10000, 10, 0.3, 1, 0.001 },
    { "bassDecay", 1, 10000, 1, 0.3, 1, 0.001 },
    { "bassSustain", 0, 1, 1, 1, 0.0001, 1 },
    { "bassRelease", 1, 10000, 10, 0.3, 1, 0.001 },
    { "bassSlide", 1, 10000, 300, 0.3, 1, 0.001 },
    // Whole-step rows (not smoothed).
    { "kickTranspose", -5, 5, -2, 1, 1, 0 },
    { "bassTranspose", -5, 5, 2, 1, 1, 0 },
    { "borderNote", 0, 11, 11, 1, 1, 0 },
    { "borderOctave", 0, 5, 1, 1, 1, 0 },
    { "split", 0, 1, 0, 1, 1, 0 },
};

// Linear search by parameter ID. An unknown ID records a test failure but still returns a row, so
// the caller can go on checking the rest of the preset.
const Row& rowOf (const juce::String& id)
{
    for (const auto& r : floatRows)
        if (id == r.id)
            return r;
    ADD_FAILURE() << "no row for " << id;
    // The volume row is returned only to keep the reference valid. Checks made against it after
    // the failure mean nothing.
    return floatRows[0];
}

// The factory presets by parameter (rows) and preset index (columns), as their texts store them.
struct PresetRow
{
    const char* id;
    // One value per factory preset, indexed like presetNames and presetKicks.
    double values[9];
};

// split has no row. The preset test sets it to 1 before loading, then checks that it is still 1
// afterwards.
const PresetRow presetRows[] = {
    { "volume", { 0.6174, 0.6174, 0.6174, 0.6174, 0.6174, 0.6174, 0.6174, 0.6174, 0.6174 } },
    { "tune", { 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
    { "kickDecay", { 1, 1, 1, 1, 137, 1, 136, 1, 1 } },
    { "kickSustain", { 1, 1, 1, 1, 0.5, 1, 0.57, 1, 1 } },
    { "kickRelease", { 404, 400, 185, 404, 135, 1196, 617.4, 100, 1000 } },
    { "kickSlide", { 404, 800, 9, 808, 800, 377, 808, 800, 808 } },
    { "kickHold", { 200, 500, 500, 200, 500, 500, 134, 500, 500 } },
    { "kickBassBlend", { 1000, 500, 500, 1000, 500, 500, 324, 500, 500 } },
    { "magnetics", { 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5 } },
    { "bassGain", { 0.75, 0.75, 0.75, 0.75, 0.75, 0.75, 0.75, 0.75, 0.75 } },
    { "brightness", { 0.27, 0.98, 0.143, 0.0808, 0.38, 0.552, 0.1835, 0.155, 0.17 } },
    { "color", { 0.8, 1, 1, 1, 0.21, 1, 0.1, 1, 0.73 } },
    { "revealHipass", { 61.74, 49, 70.8, 61.74, 49, 70.8, 49, 61.74, 61.74 } },
    { "revealRate", { 1, 0.5, 1, 0.25, 1, 1, 1, 1, 1 } },
    { "lfoFreq", { 9.18, 1.835, 4.49, 9.18, 9.18, 9.18, 1.835, 3.38, 9.18 } },
    { "lfoAmp", { 14, 0, 14, 0, 69.7, 30.68, 40, 7, 0 } },
    { "detune", { 8, 1.835, -9.18, 18.35, 0, -21.12, 9.18, -9.18, 0 } },
    { "bassAttack", { 66, 8, 35, 80, 9, 6, 300, 200, 35 } },
    { "bassDecay", { 1, 1, 300, 1, 1, 273, 1, 1, 33 } },
    { "bassSustain", { 1, 1, 0.6, 1, 1, 0.37, 1, 1, 0.8 } },
    { "bassRelease", { 404, 400, 30, 80, 76, 2232, 617.4, 1100, 58 } },
    { "bassSlide", { 404, 800, 8, 808, 800, 236, 808, 800, 808 } },
    { "kickTranspose", { -1, -1, -2, -1, -1, -2, -1, -1, -2 } },
    { "bassTranspose", { 2, 1, 1, 1, 2, 1, 2, 2, 4 } },
    { "borderNote", { 11, 11, 11, 11, 11, 11, 11, 11, 11 } },
    { "borderOctave", { 1, 1, 1, 1, 1, 1, 1, 1, 1 } },
};

// Compared with internalPresets[index].name, so the order must match the factory preset indices.
const char* const presetNames[9] = { "0.808 mg", "chainsaw", "piranha soup", "808-D0-N0T-CALL-ME", "flea caught",
                                     "unwholesome roots", "Fermi paradox", "moloko", "knock knock" };
// The kick each preset must select. It is checked both in the state's kickFileName property and in
// the name of the current kick slot.
const char* const presetKicks[9] = { "*808*", "*fat*", "*raw*", "*808*", "*fat*", "*raw*", "*808*", "*fat*", "*raw*" };

// Reads a parameter in its own units. getValue is normalised to 0..1, and convertFrom0to1 maps it
// back through the range, skew included.
float valueOf (ZarnAudioProcessor& p, const char* id)
{
    auto* param = p.apvts.getParameter (id);
    return param->convertFrom0to1 (param->getValue());
}
} // namespace

// The live range fields are compared exactly after casting each row value to float. The default
// goes through a normalised round trip, so it is only compared with float tolerance.
TEST (TableValues, EveryRowHasItsRangeSkewStepAndEngineScale)
{
    ZarnAudioProcessor p;
    // An assert rather than an expect, so the indexing of getParameters() below never runs past
    // the end.
    ASSERT_EQ (std::size (floatRows), (std::size_t) p.getParameters().size());
    for (std::size_t i = 0; i < std::size (floatRows); ++i)
    {
        const auto& row = floatRows[i];
        SCOPED_TRACE (row.id);
        // getParameters yields base-class pointers; a null result means parameter i has no
        // normalisable range to check.
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (p.getParameters()[(int) i]);
        ASSERT_NE (param, nullptr);
        EXPECT_EQ (param->getParameterID(), row.id);
        const auto& range = param->getNormalisableRange();
        EXPECT_EQ (range.start, (float) row.min);
        EXPECT_EQ (range.end, (float) row.max);
        EXPECT_EQ (range.skew, (float) row.skew);
        EXPECT_EQ (range.interval, (float) row.interval);
        EXPECT_FALSE (range.symmetricSkew);
        EXPECT_FLOAT_EQ (param->convertFrom0to1 (param->getDefaultValue()), (float) row.defaultValue);

        // Only the first numFloatParams rows have an entry in floatParamSpecs and paramSmoothers,
        // so the remaining rows are checked against the live parameter alone.
        if (i < (std::size_t) numFloatParams)
        {
            const auto& stored = floatParamSpecs[i];
            EXPECT_EQ (stored.min, row.min);
            EXPECT_EQ (stored.max, row.max);
            EXPECT_EQ (stored.defaultValue, row.defaultValue);
            EXPECT_EQ (stored.skew, row.skew);
            EXPECT_EQ (stored.interval, row.interval);
            EXPECT_EQ (stored.engineScale, row.engineScale);
            EXPECT_EQ (p.paramSmoothers[i].scale, (float) row.engineScale);
        }
    }
}

TEST (TableValues, NoteNamesUseSharpsInAscendingOrder)
{
    const char* const expected[12] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    ASSERT_EQ (noteNames.size(), 12u);
    // The third choice item list must hold the same twelve names, in the same order, as noteNames.
    ASSERT_EQ (choiceItemLists[2].size(), 12);
    for (int i = 0; i < 12; ++i)
    {
        EXPECT_STREQ (noteNames[(std::size_t) i], expected[i]) << i;
        EXPECT_EQ (choiceItemLists[2][i], expected[i]) << i;
    }
}

TEST (TableValues, EveryPresetSetsEveryParameterToItsSnappedValue)
{
    ZarnAudioProcessor p;
    // Sets split, which no preset row lists, to check that loading a preset leaves it as it was.
    p.apvts.getParameter ("split")->setValueNotifyingHost (1.0f);
    for (int index = 0; index < 9; ++index)
    {
        SCOPED_TRACE (presetNames[index]);
        EXPECT_EQ (internalPresets[(std::size_t) index].name, presetNames[index]);
        p.loadFactoryPreset (index);
        for (const auto& r : presetRows)
        {
            const auto& row = rowOf (r.id);
            // Preset texts may sit off the parameter's grid. For example, kickRelease 617.4 with
            // min 1 and interval 1 must load as 617, which is 616 steps from min and 0.4 away from
            // the typed value.
            const double typed = r.values[index];
            // The nearest step of the row's grid (either one for a value halfway between two steps).
            const double actual = valueOf (p, r.id);
            // The step count is measured from min, and float rounding is allowed up to 1e-3 of a
            // step. For example, revealHipass 49 gives (49 - 18.35) / 0.01 = 3065.
            const double steps = (actual - row.min) / row.interval;
            EXPECT_NEAR (steps, std::round (steps), 1e-3) << r.id << " off its grid: " << actual;
            // Half a step plus 0.1% slack, so a typed value exactly halfway between two steps
            // passes whichever way it snapped.
            EXPECT_LE (std::abs (actual - typed), 0.5 * row.interval * (1.0 + 1e-3)) << r.id;
        }
        // Exact comparison works because 1 is the end of split's range.
        EXPECT_EQ (valueOf (p, "split"), 1.0f);
        EXPECT_EQ (p.apvts.state["kickFileName"].toString(), presetKicks[index]);
        // An assert, so the dereference on the next line is skipped when no slot is current.
        ASSERT_NE (p.kickSlots.currentSlot(), nullptr);
        EXPECT_EQ (p.kickSlots.currentSlot()->name, presetKicks[index]);
    }
}
