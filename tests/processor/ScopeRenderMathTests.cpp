/*
 * Checks the small pure helpers of the scope renderer in scopegl by calling each one with chosen
 * inputs: the spread step that the persistence pass derives from the number of new columns, the
 * colour viewport size and its rounding, the ping-pong index, the per-frame random seed and its
 * test override, and the frame pacer's timing. None of them needs a GL context, so each can be
 * checked apart from the renderer that uses it.
 */
#include <gtest/gtest.h>

#include <thread>

#include "scope/ScopeRenderPasses.h"

TEST (ScopeRenderMath, SpreadStepFollowsTheNumberOfNewColumns)
{
    EXPECT_FLOAT_EQ (scopegl::spreadStep (0), 1.0f / 6.0f); // max (0.5, 0): 1 / (5 + 1)
    // With one new column the step is 1 / (2.5 / 1 + 1) = 1 / 3.5. The case for 0 above uses 0.5
    // in place of the count, which gives 1 / (2.5 / 0.5 + 1) = 1 / 6.
    EXPECT_FLOAT_EQ (scopegl::spreadStep (1), 1.0f / 3.5f);
    EXPECT_NEAR (scopegl::spreadStep (512), 0.99514, 1e-5);
    // An exact comparison with the same float expression, so the helper must compute it in this
    // form and not merely land close to 0.995.
    EXPECT_EQ (scopegl::spreadStep (512), 1.0f / (2.5f / 512.0f + 1.0f));
}

TEST (ScopeRenderMath, ColourViewportRoundsHalvesToEven)
{
    struct Case
    {
        float scale;
        int width, height;
    };
    // Each case is the 549 by 200 logical size times the scale: 549 * 1.25 = 686.25 goes to 686,
    // 549 * 1.5 = 823.5 goes to the even 824, and 549 * 2 = 1098 needs no rounding.
    for (const auto& c : { Case { 1.0f, 549, 200 }, Case { 1.25f, 686, 250 }, Case { 1.5f, 824, 300 }, Case { 2.0f, 1098, 400 } })
    {
        const auto size = scopegl::colourViewportSize (549.0f, 200.0f, c.scale);
        EXPECT_EQ (size.x, c.width) << c.scale;
        EXPECT_EQ (size.y, c.height) << c.scale;
    }
    EXPECT_EQ (scopegl::colourViewportSize (3.0f, 1.0f, 0.5f).x, 2); // 1.5 -> 2
    EXPECT_EQ (scopegl::colourViewportSize (5.0f, 1.0f, 0.5f).x, 2); // 2.5 -> 2
}

TEST (ScopeRenderMath, PingPongAlternatesAndSeedStaysInItsRange)
{
    EXPECT_EQ (scopegl::nextPingPong (0), 1);
    EXPECT_EQ (scopegl::nextPingPong (1), 0);
    EXPECT_EQ (scopegl::nextPingPong (scopegl::nextPingPong (0)), 0);

    // The seed is the tick count modulo 991, divided by 991: 991 * 7 + 990 leaves 990, giving 990
    // / 991, and any whole multiple of 991 gives 0.
    EXPECT_EQ (scopegl::randSeedFromTicks (0), 0.0f);
    EXPECT_EQ (scopegl::randSeedFromTicks (991 * 7 + 990), 990.0f / 991.0f);
    EXPECT_EQ (scopegl::randSeedFromTicks (991 * 12345), 0.0f);

    // A non-negative override fixes the seed for every frame. A negative one hands the seed back
    // to the tick count, which keeps it in [0, 1).
    scopegl::overrideRandSeedForTests (0.25f);
    EXPECT_EQ (scopegl::frameRandSeed(), 0.25f);
    scopegl::overrideRandSeedForTests (-1.0f);
    const float live = scopegl::frameRandSeed();
    EXPECT_GE (live, 0.0f);
    EXPECT_LT (live, 1.0f);
}

TEST (ScopeRenderMath, FramePacerHoldsARateAndTreatsAnUnknownRateAsSixtyHertz)
{
    scopegl::FramePacer pacer;
    // Zero, a negative rate, NaN and infinity all fall back to 60 Hz.
    for (double unknown : { 0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        pacer.setRefreshRate (unknown);
        EXPECT_EQ (pacer.getRefreshRate(), 60.0);
    }

    // A loop without any other wait: 30 frames at 100 Hz take about 0.29 s, not nothing.
    pacer.setRefreshRate (100.0);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    for (int i = 0; i < 30; ++i)
        pacer.waitForNextFrame();
    const double elapsed = juce::Time::getMillisecondCounterHiRes() - start;
    EXPECT_GE (elapsed, 285.0);
    EXPECT_LT (elapsed, 2000.0);

    // A frame that comes late does not wait, and the next frame is paced from it, not caught up.
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    const auto late = juce::Time::getMillisecondCounterHiRes();
    pacer.waitForNextFrame();
    pacer.waitForNextFrame();
    const double afterLate = juce::Time::getMillisecondCounterHiRes() - late;
    EXPECT_GE (afterLate, 8.0);
    EXPECT_LT (afterLate, 200.0);
}
