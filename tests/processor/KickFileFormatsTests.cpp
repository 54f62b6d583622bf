// Kicks loaded by path from each audio format the loader reads besides WAV. The fixtures are one GPL-2+
// recording (tests/data/ElectricEmpireKit) converted with sox: AIFF and FLAC losslessly, so they must load
// exactly as the WAV does, and Ogg Vorbis, which must give nearly the same kick.

#include <gtest/gtest.h>

#include <cmath>

#include "processor/ZarnAudioProcessor.h"

namespace
{
juce::String fixture (const char* extension)
{
    return juce::String (ZARN_TEST_DATA_DIR) + "/ElectricEmpireKit/EE_Kick_Stomp." + extension;
}

/** Loads the kick at the path and returns its analysis; fails the test when it did not become current. */
const KickAnalysis* load (ZarnAudioProcessor& p, const juce::String& path)
{
    p.loadKick (path);
    EXPECT_EQ (p.apvts.state["kickFileName"].toString(), path);
    const KickSlot* slot = p.kickSlots.currentSlot();
    if (slot == nullptr || slot->name != path.toStdString() || slot->analysis == nullptr)
    {
        ADD_FAILURE() << "not current: " << path;
        return nullptr;
    }
    return slot->analysis.get();
}
} // namespace

TEST (KickFileFormats, AiffFlacAndOggLoadByPath)
{
    ZarnAudioProcessor p;
    const KickAnalysis* wav = load (p, fixture ("wav"));
    ASSERT_NE (wav, nullptr);
    ASSERT_EQ (wav->records.size(), 8387u);
    ASSERT_GT (wav->rootFrequency, 0.0);

    for (const char* lossless : { "aiff", "flac" })
    {
        SCOPED_TRACE (lossless);
        const KickAnalysis* a = load (p, fixture (lossless));
        ASSERT_NE (a, nullptr);
        ASSERT_NE (a, wav);
        EXPECT_EQ (a->sampleRate, 44100.0);
        EXPECT_EQ (a->rootFrequency, wav->rootFrequency);
        ASSERT_EQ (a->records.size(), wav->records.size());
        for (std::size_t i = 0; i < a->records.size(); ++i)
        {
            ASSERT_EQ (a->records[i].left, wav->records[i].left) << i;
            ASSERT_EQ (a->records[i].right, wav->records[i].right) << i;
            ASSERT_EQ (a->records[i].cyclePos, wav->records[i].cyclePos) << i;
        }
    }

    const KickAnalysis* ogg = load (p, fixture ("ogg"));
    ASSERT_NE (ogg, nullptr);
    EXPECT_EQ (ogg->sampleRate, 44100.0);
    ASSERT_EQ (ogg->records.size(), wav->records.size());
    EXPECT_NEAR (ogg->rootFrequency, wav->rootFrequency, 0.02 * wav->rootFrequency);
    double error = 0.0, energy = 0.0;
    for (std::size_t i = 0; i < ogg->records.size(); ++i)
    {
        const double d = (double) ogg->records[i].left - (double) wav->records[i].left;
        error += d * d;
        energy += (double) wav->records[i].left * wav->records[i].left;
    }
    EXPECT_LT (error, 0.01 * energy);
    EXPECT_EQ (p.kickSlots.current(), 3);
}
