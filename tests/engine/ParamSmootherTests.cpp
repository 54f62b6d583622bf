#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <xmmintrin.h>

#include "engine/ParamSmoother.h"

namespace
{
/** Sets flush-to-zero and denormals-are-zero for its lifetime, as block processing does. */
struct ScopedFlushToZero
{
    unsigned int saved = _mm_getcsr();
    explicit ScopedFlushToZero (bool on) { if (on) _mm_setcsr (saved | 0x8040u); }
    ~ScopedFlushToZero() { _mm_setcsr (saved); }
};

/** 22 smoothers bound to 22 raw values, as the processor holds them. */
struct SmootherBank
{
    std::array<std::atomic<float>, numParamSmoothers> raw {};
    std::array<ParamSmoother, numParamSmoothers> smoothers {};
    int controlInterval = 1;
    int controlCounter = 0;

    SmootherBank()
    {
        for (int k = 0; k < numParamSmoothers; ++k)
        {
            raw[(size_t) k].store (1.0f);
            smoothers[(size_t) k].source = &raw[(size_t) k];
        }
    }

    void tick() { tickParamSmoothers (smoothers.data(), controlInterval, controlCounter); }
};
} // namespace

TEST (ParamSmoother, StepFollowsSnapRuleAndOnePoleForm)
{
    struct Case
    {
        const char* name;
        uint8_t primed;
        float coefficient;
        float value;
        float target;
        bool moving;
        float expected;
    };
    const Case cases[] = {
        { "unprimed step from 0 moves by the one-pole form", 0, 0.5f, 0.0f, 1.0f, true, 0.5f },
        { "primed step far from target", 1, 0.25f, 4.0f, 8.0f, true, 5.0f },
        { "distance exactly 1e-5 of the value snaps", 1, 0.5f, 100000.0f, 100001.0f, false, 100001.0f },
        { "distance just above 1e-5 of the value steps", 1, 0.5f, 100000.0f, 100002.0f, true, 100001.0f },
        { "tolerance is relative to the value, not the target", 1, 0.5f, 99999.0f, 100000.0f, true, 99999.5f },
        { "the same distance below the value snaps", 1, 0.5f, 100000.0f, 99999.0f, false, 99999.0f },
        { "unprimed step skips the snap test", 0, 0.5f, 100000.0f, 100001.0f, true, 100000.5f },
        { "zero value at zero target settles", 1, 0.5f, 0.0f, 0.0f, false, 0.0f },
        { "non-zero value never snaps onto a zero target", 1, 0.5f, 1.0e-30f, 0.0f, true, 0.5e-30f },
        { "negative values snap by magnitude", 1, 0.5f, -100000.0f, -100001.0f, false, -100001.0f },
    };

    for (const auto& c : cases)
    {
        ParamSmoother s;
        s.primed = c.primed;
        s.coefficient = c.coefficient;
        s.value = c.value;
        EXPECT_EQ (s.step (c.target), c.moving) << c.name;
        EXPECT_EQ (s.value, c.expected) << c.name;
        if (c.moving)
        {
            EXPECT_EQ (s.primed, 1) << c.name;
        }
    }
}

TEST (ParamSmoother, SmootherSettlesWhenStepStalls)
{
    // 1 - 1.3e-5 toward 1 with a = 2/883: too far for the snap test, too close for a float step to move.
    ParamSmoother s;
    s.primed = 1;
    s.coefficient = 2.0f / 883.0f;
    s.value = 0x1.fffe48p-1f;

    const float plainStep = (1.0f - s.coefficient) * s.value + s.coefficient * 1.0f;
    ASSERT_EQ (plainStep, s.value);
    ASSERT_GT (std::fabs (1.0f - s.value) * 100000.0f, std::fabs (s.value));

    EXPECT_FALSE (s.step (1.0f));
    EXPECT_EQ (s.value, 1.0f);
}

TEST (ParamSmoother, SmootherLandsExactlyOnTargetFromAnyStart)
{
    struct Case
    {
        float start;
        float target;
    };
    // Engine-unit values of the parameter ranges: gains, seconds, Hz, semitones, levels.
    const Case cases[] = { { 0.0f, 0.6174f }, { 0.0f, 1.0f },       { 1.0f, 0.0001f }, { 0.0f, 20000.0f },
                           { 5.0f, 1000.0f }, { -1.0f, 1.0f },      { 0.3f, 0.001f },  { 10.0f, 0.0001f },
                           { 2.0f, 1.999f },  { 1000.0f, 1000.1f }, { -0.5f, -0.25f } };

    for (float coefficient : { 2.0f / 883.0f, 2.0f / 961.0f })
    {
        for (const auto& c : cases)
        {
            ParamSmoother s;
            s.coefficient = coefficient;
            s.value = c.start;
            const bool rising = c.target > c.start;

            int steps = 0;
            bool moving = true;
            while (moving && steps < 100000)
            {
                const float before = s.value;
                moving = s.step (c.target);
                ++steps;
                // Never overshoots, never turns back.
                EXPECT_TRUE (rising ? (s.value >= before && s.value <= c.target)
                                    : (s.value <= before && s.value >= c.target))
                    << c.start << " -> " << c.target << " at step " << steps;
            }

            EXPECT_FALSE (moving) << c.start << " -> " << c.target;
            EXPECT_EQ (s.value, c.target) << c.start << " -> " << c.target;
            // About ln(distance / tolerance) / a steps: far from the 100000 cap.
            EXPECT_LT (steps, 15000) << c.start << " -> " << c.target;
        }
    }
}

TEST (ParamSmoother, ZeroTargetSettlesOnlyOnceValueReachesZero)
{
    for (bool flushToZero : { true, false })
    {
        ScopedFlushToZero ftz (flushToZero);
        ParamSmoother s;
        s.coefficient = 2.0f / 883.0f;
        s.value = 1.0f;

        int steps = 0;
        bool moving = true;
        while (moving && steps < 200000)
        {
            const float before = s.value;
            moving = s.step (0.0f);
            ++steps;
            // While the value is a normal float the relative tolerance can never pass.
            if (before >= 1.17549435e-38f)
            {
                EXPECT_TRUE (moving) << "ftz " << flushToZero << " step " << steps;
            }
        }

        EXPECT_FALSE (moving) << "ftz " << flushToZero;
        EXPECT_EQ (s.value, 0.0f) << "ftz " << flushToZero;
    }
}

TEST (ParamSmoother, ControlRateFollowsEngineRate)
{
    struct Case
    {
        double engineRate;
        int interval;
        float coefficient;
    };
    const Case cases[] = {
        { 88200.0, 882, 2.0f / 883.0f }, // 44.1 kHz host
        { 96000.0, 960, 2.0f / 961.0f }, // 48 kHz host
        { 99.0, 1, 1.0f },               // below 100 Hz every sample refreshes
    };

    for (const auto& c : cases)
    {
        SmootherBank bank;
        bank.controlCounter = 5;
        prepareSmoothers (bank.smoothers.data(), bank.controlInterval, bank.controlCounter, c.engineRate);
        EXPECT_EQ (bank.controlInterval, c.interval);
        EXPECT_EQ (bank.controlCounter, 0);

        // The first sample refreshes every slot and takes one unprimed step from 0.
        bank.tick();
        for (const auto& s : bank.smoothers)
        {
            EXPECT_EQ (s.coefficient, c.coefficient);
            EXPECT_EQ (s.target, 1.0f);
            EXPECT_EQ (s.value, c.coefficient) << c.engineRate;
        }

        // A change made after the first sample waits for the next refresh, interval samples later.
        bank.raw[3].store (2.0f);
        for (int i = 1; i < c.interval; ++i)
        {
            bank.tick();
            ASSERT_EQ (bank.smoothers[3].target, 1.0f) << c.engineRate << " sample " << i;
        }
        bank.tick();
        EXPECT_EQ (bank.smoothers[3].target, 2.0f) << c.engineRate;
        EXPECT_EQ (bank.smoothers[2].target, 1.0f) << c.engineRate;
    }
}

TEST (ParamSmoother, RefreshScalesRawValueToEngineUnits)
{
    SmootherBank bank;
    bank.smoothers[1].scale = 0.01f;  // cents to semitones
    bank.smoothers[2].scale = 0.001f; // milliseconds to seconds
    bank.raw[1].store (-50.0f);
    bank.raw[2].store (250.0f);
    refreshSmootherTargets (bank.smoothers.data());
    EXPECT_EQ (bank.smoothers[1].target, -50.0f * 0.01f);
    EXPECT_EQ (bank.smoothers[2].target, 250.0f * 0.001f);
    EXPECT_NEAR (bank.smoothers[1].target, -0.5f, 1e-7f);
    EXPECT_NEAR (bank.smoothers[2].target, 0.25f, 1e-7f);
}

TEST (ParamSmoother, SettledSlotRestsUntilItsParameterChanges)
{
    SmootherBank bank;
    prepareSmoothers (bank.smoothers.data(), bank.controlInterval, bank.controlCounter, 88200.0);
    for (int i = 0; i < 20 * 882; ++i)
        bank.tick();
    for (const auto& s : bank.smoothers)
    {
        ASSERT_EQ (s.moving, 0);
        ASSERT_EQ (s.value, 1.0f);
    }

    // A refresh with an unchanged target leaves a settled slot alone.
    while (bank.controlCounter != 0)
        bank.tick();
    bank.tick();
    EXPECT_EQ (bank.smoothers[7].moving, 0);

    // Re-preparing keeps values and targets; a slot already at its target moves once unprimed, then settles.
    prepareSmoothers (bank.smoothers.data(), bank.controlInterval, bank.controlCounter, 96000.0);
    bank.raw[0].store (2.0f);
    bank.tick();
    EXPECT_EQ (bank.smoothers[7].moving, 1);
    EXPECT_EQ (bank.smoothers[7].primed, 1);
    EXPECT_EQ (bank.smoothers[0].moving, 1);
    bank.tick();
    EXPECT_EQ (bank.smoothers[7].moving, 0);
    EXPECT_EQ (bank.smoothers[7].value, 1.0f);
    // The changed slot glides on from its old value.
    EXPECT_GT (bank.smoothers[0].value, 1.0f);
    EXPECT_LT (bank.smoothers[0].value, 1.01f);
    EXPECT_EQ (bank.smoothers[0].moving, 1);
}

TEST (ParamSmoother, SettledBankSkipsStepsWithoutChangingAnyValue)
{
    // Two banks driven alike: one by the plain tick, one by the tick that skips a settled bank between
    // refreshes. Values, targets and moving flags stay identical through settling and new targets.
    SmootherBank plain, skipping;
    bool anyMoving = true;
    for (auto* bank : { &plain, &skipping })
        prepareSmoothers (bank->smoothers.data(), bank->controlInterval, bank->controlCounter, 4000.0);

    int settledSamples = 0;
    for (int sample = 0; sample < 20000; ++sample)
    {
        if (sample == 9000 || sample == 15013)
            for (auto* bank : { &plain, &skipping })
                bank->raw[(size_t) (sample % numParamSmoothers)].store (sample == 9000 ? 0.25f : -3.0f);

        plain.tick();
        tickParamSmoothers (skipping.smoothers.data(), skipping.controlInterval, skipping.controlCounter, anyMoving);
        settledSamples += anyMoving ? 0 : 1;

        for (int k = 0; k < numParamSmoothers; ++k)
        {
            const auto& a = plain.smoothers[(size_t) k];
            const auto& b = skipping.smoothers[(size_t) k];
            ASSERT_EQ (a.value, b.value) << sample << " " << k;
            ASSERT_EQ (a.target, b.target);
            ASSERT_EQ (a.moving, b.moving);
        }
        bool plainMoving = false;
        for (const auto& s : plain.smoothers)
            plainMoving = plainMoving || s.moving == 1;
        ASSERT_EQ (anyMoving, plainMoving) << sample;
    }
    EXPECT_GT (settledSamples, 1000);
}
