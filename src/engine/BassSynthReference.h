/*
 * Computes one bass sample by stepping every smoother of `s` directly and recomputing the harmonic
 * lookup, amplitude weighting, kick masking and phase increments from scratch, changing `s` as a
 * sample would. Audibility is judged on the amplitudes left by the previous sample, before
 * anything steps. The amplitude and increment targets are rebuilt only on update samples, when
 * `cycleCounter` has reached `updatePeriod`. Each sample then steps the masked amplitudes, sums
 * the partials, advances and wraps the phases, and counts the sync partial's completed cycles
 * toward the next update.
 */
#pragma once

#include "engine/BassSynth.h"

/** BassSynth::renderSample computed step by step, recomputing every value each sample: the reference that the
    cached form must match bit for bit. Not for the audio path. */
inline BassSynthOutput renderBassSampleReference (BassSynth& s, const VoiceOutput& in) noexcept
{
    bool audible = false;
    for (int k = 0; k < BassSynth::numTablePartials; ++k)
        if (s.ampSm[k].value > 1e-5)
        {
            audible = true;
            break;
        }

    const ParamSmoother* params = s.params;
    const double rate = *s.rate;
    double sample = 0.0;
    double lfo = 0.0;

    /* Without a pitch, an audible note decays toward 0 on its last increment targets, an active
       but silent one is reset, and otherwise the state is left alone and the sample stays 0. */
    if (in.frequency <= 0.0)
    {
        if (audible)
        {
            for (auto& a : s.ampSm)
                a.step (0.0);
            /* The sum uses this sample's stepped amplitudes with the phases of the previous
               sample, since the phases advance only afterwards. */
            sample = s.sumPartials();
            for (int k = 0; k < BassSynth::numPartials; ++k)
                s.phase[k] += s.incSm[k].step (s.incTarget[k]);
            /* The cast truncates toward zero, so a positive phase keeps its fraction: 1.25 becomes
               0.25. */
            for (auto& p : s.phase)
                p -= (double) (int) p;
        }
        else if (s.active != 0)
        {
            s.reset();
        }
    }
    else
    {
        const bool update = s.cycleCounter >= s.updatePeriod;

        const double fs = s.freqSm.step (in.frequency);
        const double o = std::min (1.0, s.kickLevelSm.step (s.kickPlayer->level));
        const double g = s.kickPlayer->cycleRate;
        /* An h of -1 stands for no current kick. */
        const double h = s.kickPlayer->current != nullptr ? s.kickPlayer->current->cyclePos : -1.0;

        s.configureForFrequency (fs);

        lfo = std::sin (2.0 * s.lfoPhase * 3.141592653589793) * (double) params[ParamIndex::lfoAmp].value;
        const double fv = fs * semitoneRatio (lfo);
        const double detune = (double) params[ParamIndex::detune].value;
        const double fUp = semitoneRatio (detune) * fv;
        const double fDn = semitoneRatio (-detune) * fv;
        const double v = s.velSm.step ((double) in.velocity);
        const double gain =
            (double) params[ParamIndex::bassGain].value * std::min (1.0, (double) in.envelope * v);

        /* Worked example of the reshaping below: a = 0.1 gives d = 0.9^15 ≈ 0.206 and 1/d - 1 ≈
           3.86, before the frequency term kw and the level term l scale it. */
        if (update)
        {
            lookupHarmonics (*s.table, (double) params[ParamIndex::brightness].value,
                             (double) params[ParamIndex::revealHipass].value, fv, s.lookup);
            for (int k = 0; k < 16; ++k)
                s.target[k] = s.lookup[k];
            for (int k = 1; k <= 16; ++k)
            {
                const double f = BassSynth::partialFrequency (k, fv, fUp, fDn);
                const double w = f < 20000.0 ? std::sqrt (1.0 + 0.07 * ((f / 700.0 - 700.0 / f) * (f / 700.0 - 700.0 / f)))
                                             : 0.0;
                s.amp[k - 1] = w * s.target[k - 1];
            }
            normaliseToSum (s.amp, 0.3 * gain);
            const double y = std::min (1.0, gain) + 1e-5;
            for (int k = 1; k <= 16; ++k)
            {
                const double a = s.amp[k - 1];
                const double f = BassSynth::partialFrequency (k, fv, fUp, fDn);
                const double d = std::pow (1.0 - a, 15.0);
                const double kw = (f * f + 424.36000000000007) * (f * f + 148693636.0) / (148693636.0 * (f * f));
                const double l = f == 0.0 ? 1.0 : 1.0 + 0.2 * std::log10 (y) * (1.0 - std::sqrt (f * f + 25122.25) / f);
                /* An amplitude of 1 or more makes d zero or negative, and the partial then gets 0. */
                s.amp[k - 1] = d > 0.0 ? (1.0 / d - 1.0) * kw * l : 0.0;
            }
            normaliseToSum (s.amp, 1.0);
        }

        for (int k = 1; k <= 16; ++k)
        {
            const double f = BassSynth::partialFrequency (k, fv, fUp, fDn);
            const double b = s.barkSm[k - 1].step (barkDistanceWeight (f, g));
            const double factor = kickMaskFactor (b, o);
            s.ampSm[k - 1].step (factor * s.amp[k - 1] * gain);
            s.targetSm[k - 1].step (factor * s.target[k - 1]);
        }

        sample = s.sumPartials();

        /* A partial is pulled only while `t` still exceeds its own weighted target plus the
           targets of the partials pulled before it. Partials 17 to 32 never receive a pull. */
        if (update)
        {
            const double cap = std::min (0.95, 2.0 * std::sqrt (o) * (double) params[ParamIndex::magnetics].value);
            double total = 0.0;
            for (int k = 0; k < 16; ++k)
                total += s.targetSm[k].value;
            const double t = cap * total;
            const double hCap = 2.0 / (cap + 0.15);
            double run = 0.0;
            for (int k = 1; k <= 16; ++k)
            {
                const double f = BassSynth::partialFrequency (k, fv, fUp, fDn);
                const double dz = g == 0.0 ? 1000.0 : std::fabs (barkRate (f) - barkRate (g));
                const double w = std::min (1.0, dz * hCap);
                double pull = 0.0;
                if (cap != 0.0 && t > s.targetSm[k - 1].value * w + run)
                {
                    /* A partial whose smoothed amplitude is 0 or below gets no pull, which keeps
                       `o` from being divided by zero. */
                    pull = (s.ampSm[k - 1].value > 0.0 ? std::min (1.0, o / s.ampSm[k - 1].value) : 0.0) * (1.0 - w);
                    if (pull != 0.0)
                        run += s.targetSm[k - 1].value;
                }
                s.incTarget[k - 1] = s.phaseIncrement (f, s.phase[k - 1], g, h, std::clamp (pull / k, 0.0, 1.0));
            }
            for (int k = 17; k <= 32; ++k)
                s.incTarget[k - 1] =
                    s.phaseIncrement (BassSynth::partialFrequency (k, fv, fUp, fDn), s.phase[k - 1], g, h, 0.0);
        }

        for (int k = 0; k < BassSynth::numPartials; ++k)
            s.phase[k] += s.incSm[k].step (s.incTarget[k]);
        s.lfoPhase += (double) params[ParamIndex::lfoFreq].value / rate;
        /* The counter is cleared before the crossing is counted, so cycles completed on an update
           sample count toward the next period. */
        if (update)
            s.cycleCounter = 0;
        /* The whole cycles are taken before the wrap: a phase of 2.3 adds 2. */
        if (s.phase[s.syncPartial] >= 1.0)
            s.cycleCounter += (uint64_t) (int) s.phase[s.syncPartial];
        for (auto& p : s.phase)
            p -= (double) (int) p;
        s.active = 1;
    }

    BassSynthOutput out;
    out.sample = (float) sample;
    /* On samples without a pitch `lfo` stays 0, so the view is 0. */
    out.lfoView = (float) std::sqrt (std::fabs (lfo) * 0.5);
    out.detuneView = (float) std::sqrt (std::fabs (params[ParamIndex::detune].value));
    return out;
}
