/*
 * Turns a stereo kick into a KickAnalysis with one record per sample. analyse mixes the channels
 * to mono and fills every record with the raw samples and defaults. analyseCycles then tracks and
 * cleans cycle marks, and writes a fractional cycle position and a gain for each sample from the
 * first to the last mark. It also picks the dominant cycle, whose pitch sets the root frequency.
 * Finally a peak envelope is written for every sample. analyseKick wraps all of this so that any
 * exception turns into an empty analysis.
 */
#include "analysis/KickAnalyser.h"

#include "analysis/ClampedPchip.h"
#include "analysis/CycleMarks.h"
#include "analysis/DominantPitch.h"
#include "analysis/PeakEnvelope.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr unsigned rootWindowDivisor = 5;
constexpr float rootDecay = 0.85f;
constexpr float rootTolerance = 1.0f;   // semitones
constexpr float weightExponent = 0.65f;

/** One millisecond of samples, at least 4; saturated for rates that no file states. */
std::size_t envelopeWindow(double r, std::size_t n)
{
    // At 44.1 kHz trunc(44.1) gives 44 samples. Below 5 kHz, or for NaN, the window is 4.
    const double w = std::trunc(r / 1000.0);
    if (!(w > 4.0))
        return 4;
    // Any window beyond the kick's length finds the same single segment.
    return w > static_cast<double>(n) ? n + 1 : static_cast<std::size_t>(w);
}

void analyseCycles(KickAnalyser& analyser, KickAnalysis& analysis, const std::vector<float>& x, double r)
{
    std::vector<std::uint64_t> marks = trackCycleMarks(analyser, x.data(), x.size(), r);
    cleanCycleMarks(marks);
    const std::size_t markCount = marks.size();
    // With fewer than four marks, cyclePos, gain and the root keep the defaults set in analyse.
    if (markCount < 4)
        return;

    analysis.firstMark = static_cast<double>(marks.front());
    analysis.lastMark = static_cast<double>(marks.back());

    const std::size_t cycleCount = markCount - 1;
    std::vector<CycleEntry> cycles(cycleCount);
    float peak = 0.0f;
    for (std::size_t i = 0; i < cycleCount; ++i)
    {
        const std::uint64_t length = marks[i + 1] - marks[i];
        double sum = 0.0;
        for (std::uint64_t j = marks[i]; j < marks[i + 1]; ++j)
            sum += static_cast<double>(x[j] * x[j]);
        cycles[i].rms = static_cast<float>(std::sqrt(sum / static_cast<double>(length)));
        // A 960-sample cycle at 48 kHz is 50 Hz, which gives a pitch of about 67.73.
        cycles[i].pitch = static_cast<float>(12.0 * std::log2(r / static_cast<double>(length)));
        peak = std::max(peak, cycles[i].rms);
    }

    std::vector<float> weights(cycleCount);
    for (std::size_t i = 0; i < cycleCount; ++i)
        weights[i] = peak > 1e-9f ? std::pow(cycles[i].rms / peak, weightExponent) : cycles[i].rms;

    // The window counts the candidate itself, so 23 cycles give a window of 4, that is, 3
    // followers.
    const auto window = static_cast<unsigned>(std::max<std::size_t>(1, cycleCount / rootWindowDivisor));
    const DominantPitch root = pickDominantPitch(cycles.data(), weights.data(), cycleCount, window, rootDecay,
                                                 rootTolerance);
    if (root.index >= 0)
    {
        // 2^(pitch / 12) turns the pitch back into Hz.
        analysis.rootFrequency = std::pow(2.0, static_cast<double>(root.pitch) / 12.0);
        analysis.rootMark = static_cast<double>(marks[static_cast<std::size_t>(root.index)]);
    }

    std::vector<double> markPositions(markCount);
    std::vector<double> indices(markCount);
    std::vector<double> gains(markCount);
    for (std::size_t i = 0; i < markCount; ++i)
    {
        markPositions[i] = static_cast<double>(marks[i]);
        indices[i] = static_cast<double>(i);
        // The gain at mark i averages the cycles on either side; the first and last marks use
        // their single cycle twice.
        const float prev = cycles[i == 0 ? 0 : i - 1].rms;
        const float next = cycles[std::min(i, cycleCount - 1)].rms;
        const double average = (static_cast<double>(next) + static_cast<double>(prev)) * 0.5;
        // A near-silent stretch keeps gain 1 rather than being blown up.
        gains[i] = average > 0.001 * static_cast<double>(peak) ? static_cast<double>(peak) / average : 1.0;
    }
    // Mark i maps to i, so cyclePos counts fractional cycles from the first mark. markPositions
    // must be copied here before it is moved into the gain curve.
    const ClampedPchip indexCurve(markPositions, std::move(indices));
    const ClampedPchip gainCurve(std::move(markPositions), std::move(gains));

    // Only samples from the first to the last mark get cycle data; the rest keep the values set in
    // analyse.
    for (std::uint64_t i = marks.front(); i <= marks.back(); ++i)
    {
        KickCycleRecord& record = analysis.records[i];
        record.cyclePos = indexCurve(static_cast<double>(i));
        record.gain = static_cast<float>(gainCurve(static_cast<double>(i)));
    }
}

std::unique_ptr<KickAnalysis> analyse(KickAnalyser& analyser, const float* left, const float* right,
                                      std::uint64_t n, double r)
{
    auto analysis = std::make_unique<KickAnalysis>();
    analysis->sampleRate = r;
    analysis->records.resize(n);
    std::vector<float> x(n);
    for (std::uint64_t i = 0; i < n; ++i)
    {
        x[i] = (left[i] + right[i]) * 0.5f;
        analysis->records[i] = {-1.0, left[i], right[i], 0.0f, 1.0f};
    }

    analyseCycles(analyser, *analysis, x, r);

    if (n > 0)
    {
        // The envelope is built only for a non-empty kick.
        const ClampedPchip envelope = peakEnvelope(x.data(), n, envelopeWindow(r, n));
        for (std::uint64_t i = 0; i < n; ++i)
            analysis->records[i].envelope = static_cast<float>(envelope(static_cast<double>(i)));
    }

    // position -1 marks an empty kick. Otherwise the playback state starts from the last record's
    // cyclePos.
    analysis->position = n > 0 ? 0.0 : -1.0;
    analysis->cyclePos = n > 0 ? analysis->records.back().cyclePos : 0.0;
    analysis->prevCyclePos = -1.0;
    analysis->envelope = 1.0;
    return analysis;
}
} // namespace

KickAnalyser::KickAnalyser()
{
    for (std::size_t k = 0; k < detectorCount; ++k)
        detectors.push_back(std::make_unique<PitchDetector>());

    // One sine cycle over the 16 steps between the 17 entries; the phase is accumulated in float.
    const float step = 6.2831855f / 16.0f;
    float phase = 0.0f;
    cycleTemplate.resize(templateLength);
    // Entry i is sin(i · 2π/16), from 0 to a full cycle at entry 16. Because the phase is
    // accumulated, the values may differ slightly from direct evaluation.
    for (std::size_t i = 0; i < templateLength; ++i)
    {
        cycleTemplate[i] = std::sin(phase);
        phase += step;
    }
}

std::unique_ptr<KickAnalysis> analyseKick(KickAnalyser& analyser, const float* left, const float* right,
                                          std::uint64_t n, double sampleRate) noexcept
{
    // The analysis runs on the host's UI thread for any file a user drops: an exception leaving it
    // (an allocation that fails for an absurd length) would take the host down.
    try
    {
        // On any exception the caller gets an analysis with no records, in the same state as an
        // empty kick.
        return analyse(analyser, left, right, n, sampleRate);
    }
    catch (...)
    {
        auto empty = std::make_unique<KickAnalysis>();
        empty->sampleRate = sampleRate;
        empty->position = -1.0;
        empty->cyclePos = 0.0;
        empty->prevCyclePos = -1.0;
        empty->envelope = 1.0;
        return empty;
    }
}
