#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

/** One-pole smoother of one float parameter, in single precision; the engine reads `value`. */
struct ParamSmoother
{
    const std::atomic<float>* source = nullptr; // the parameter's raw value (written by host/UI threads)
    uint8_t primed = 0;
    float coefficient = 1.0f;
    float value = 0.0f;
    float scale = 1.0f;
    float target = 0.0f;
    uint8_t moving = 1;

    /** One step toward x; returns whether the smoother is still moving. */
    bool step (float x) noexcept
    {
        if (primed == 1 && std::fabs (x - value) * 100000.0f <= std::fabs (value))
        {
            value = x;
            return false;
        }

        const float next = (1.0f - coefficient) * value + coefficient * x;

        // Rounding can stall the step short of the target; a step that no longer moves has settled.
        if (primed == 1 && next == value)
        {
            value = x;
            return false;
        }

        value = next;
        primed = 1;
        return true;
    }
};

constexpr int numParamSmoothers = 22;

/** Every slot's coefficient becomes 2 / (N + 1) for a span of N engine samples. */
inline void setSmootherCoefficients (ParamSmoother* smoothers, int n) noexcept
{
    const float coefficient = 2.0f / (float) (n + 1);
    for (int k = 0; k < numParamSmoothers; ++k)
        smoothers[k].coefficient = coefficient;
}

/** Control-rate refresh: new targets from the raw values, one step for every slot that moves.
    Returns whether any slot still moves. */
inline bool refreshSmootherTargets (ParamSmoother* smoothers) noexcept
{
    bool anyMoving = false;
    for (int k = 0; k < numParamSmoothers; ++k)
    {
        auto& s = smoothers[k];
        const float old = s.target;
        // relaxed: a lone 32-bit value; it only has to be some recent write of the parameter. A
        // non-finite value (only a host could send one) keeps the previous target: a NaN taken in
        // would stay in the smoother for good.
        const float raw = s.source->load (std::memory_order_relaxed);
        if (std::isfinite (raw))
            s.target = raw * s.scale;
        if (s.moving == 1 || s.target != old)
            s.moving = s.step (s.target) ? 1 : 0;
        anyMoving = anyMoving || s.moving == 1;
    }
    return anyMoving;
}

/** Between refreshes: one step for every slot that still moves. Returns whether any slot still moves. */
inline bool advanceMovingSmoothers (ParamSmoother* smoothers) noexcept
{
    bool anyMoving = false;
    for (int k = 0; k < numParamSmoothers; ++k)
    {
        auto& s = smoothers[k];
        if (s.moving == 1)
            s.moving = s.step (s.target) ? 1 : 0;
        anyMoving = anyMoving || s.moving == 1;
    }
    return anyMoving;
}

/** The smoothing of one engine sample: a refresh when the counter is 0, else a step of the moving slots;
    then the counter advances and wraps at the control interval. */
inline void tickParamSmoothers (ParamSmoother* smoothers, int controlInterval, int& controlCounter) noexcept
{
    if (controlCounter == 0)
        refreshSmootherTargets (smoothers);
    else
        advanceMovingSmoothers (smoothers);

    if (++controlCounter >= controlInterval)
        controlCounter = 0;
}

/** The same smoothing, for a caller that remembers whether any slot still moves (true after
    prepareSmoothers): a bank that has settled costs nothing between refreshes. */
inline void tickParamSmoothers (ParamSmoother* smoothers, int controlInterval, int& controlCounter,
                                bool& anyMoving) noexcept
{
    if (controlCounter == 0)
        anyMoving = refreshSmootherTargets (smoothers);
    else if (anyMoving)
        anyMoving = advanceMovingSmoothers (smoothers);

    if (++controlCounter >= controlInterval)
        controlCounter = 0;
}

/** The start-of-processing steps: control interval of 10 ms, new coefficients, every slot unprimed. */
inline void prepareSmoothers (ParamSmoother* smoothers, int& controlInterval, int& controlCounter,
                              double oversampledRate) noexcept
{
    controlInterval = std::max (1, (int) (oversampledRate * 0.01));
    controlCounter = 0;
    setSmootherCoefficients (smoothers, controlInterval);
    for (int k = 0; k < numParamSmoothers; ++k)
    {
        smoothers[k].primed = 0;
        smoothers[k].moving = 1;
    }
}
