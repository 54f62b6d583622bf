/*
 * Checks the processor's fixed answers to the host: name, MIDI flags, a single program, its two
 * output buses and the layouts it accepts, the first properties of its state tree, and the latency
 * and rates after prepareToPlay. Most tests build a fresh processor. The layout and prepare tests
 * reuse one processor across their cases, so those cases must not depend on order.
 */
#include <gtest/gtest.h>

#include "processor/ZarnAudioProcessor.h"

using Set = juce::AudioChannelSet;

TEST (ProcessorShell, FixedAnswersToTheHost)
{
    ZarnAudioProcessor p;
    EXPECT_EQ (p.getName(), "ZARN");
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    // The out-of-range indices -1 and 7 are included. The program stays 0 and every name stays
    // empty.
    for (int index : { -1, 0, 1, 7 })
    {
        p.setCurrentProgram (index);
        EXPECT_EQ (p.getCurrentProgram(), 0);
        EXPECT_EQ (p.getProgramName (index), "");
    }
    // Before prepareToPlay, the rates hold their defaults, with the oversampled rate at twice
    // 44100.
    EXPECT_EQ (p.uiScale, 0.0f);
    EXPECT_EQ (p.sampleRate, 44100.0);
    EXPECT_EQ (p.oversampledRate, 88200.0);
}

TEST (ProcessorShell, DeclaresAStereoMainBusAndAMonoSecondBusWithoutInputs)
{
    ZarnAudioProcessor p;
    ASSERT_EQ (p.getBusCount (false), 2);
    EXPECT_EQ (p.getBusCount (true), 0);
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getBus (false, 0)->getCurrentLayout(), Set::stereo());
    EXPECT_EQ (p.getBus (false, 1)->getName(), "splitBass");
    EXPECT_EQ (p.getBus (false, 1)->getCurrentLayout(), Set::mono());
    EXPECT_TRUE (p.getBus (false, 0)->isEnabledByDefault());
    EXPECT_TRUE (p.getBus (false, 1)->isEnabledByDefault());
}

TEST (ProcessorShell, BusLayoutTable)
{
    struct Case
    {
        Set main;
        Set second;
        bool hasSecond;
        bool supported;
    };
    // Only a stereo main bus is accepted, with the second bus mono, disabled or left out.
    const Case cases[] = {
        { Set::stereo(), Set::mono(), true, true },
        { Set::stereo(), Set::disabled(), true, true },
        { Set::stereo(), {}, false, true },
        { Set::stereo(), Set::stereo(), true, false },
        { Set::mono(), Set::mono(), true, false },
        { Set::disabled(), Set::mono(), true, false },
        { Set::create5point1(), Set::disabled(), true, false },
    };
    ZarnAudioProcessor p;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add (c.main);
        // When hasSecond is false, the layout has a single output bus.
        if (c.hasSecond)
            layout.outputBuses.add (c.second);
        SCOPED_TRACE (c.main.getDescription() + " / " + (c.hasSecond ? c.second.getDescription() : "none"));
        EXPECT_EQ (p.isBusesLayoutSupported (layout), c.supported);
    }
}

TEST (ProcessorShell, FreshStateNamesThe808KickBeforeTheVersion)
{
    ZarnAudioProcessor p;
    const auto& state = p.apvts.state;
    EXPECT_EQ (state.getType().toString(), "ZARNSettings");
    ASSERT_GE (state.getNumProperties(), 2);
    // Property order is checked, so kickFileName must be added before version.
    EXPECT_EQ (state.getPropertyName (0).toString(), "kickFileName");
    EXPECT_EQ (state.getPropertyName (1).toString(), "version");
    EXPECT_EQ (state["kickFileName"].toString(), "*808*");
    EXPECT_EQ (state["version"].toString(), "1.0.0");
}

TEST (ProcessorShell, PrepareReportsTheOversamplerLatencyAtEveryRate)
{
    ZarnAudioProcessor p;
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        p.prepareToPlay (rate, 512);
        // The latency stays at 49 samples at every rate, and each new prepareToPlay updates both
        // rates.
        EXPECT_EQ (p.getLatencySamples(), 49) << rate;
        EXPECT_EQ (p.sampleRate, rate);
        EXPECT_EQ (p.oversampledRate, 2.0 * rate);
    }
}
