#include "scope/ScopeColumnBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

static_assert(std::is_trivially_copyable_v<ScopeColumnStats>, "columns are shifted with memmove");

namespace
{
using Edge = float ScopeColumnStats::*;

/** The edge step of `ScopeColumnBuilder::stepEnvelopeBoundary`, inline for the passes. */
inline bool stepEdge(float& scale, float& velocity, float& position, float target, float margin, float speed,
                     bool isLower) noexcept
{
    // One step advances the edge's time by 1 / scale; a fresh edge (scale 0) takes a step so large that
    // it snaps onto any real signal.
    const float dt = scale != 0.0f ? 1.0f / scale : 1e10f;
    const float dv = dt * 0.01f;
    const float d = (dv * dt) * 0.5f + dt * velocity;

    float gap;
    if (isLower)
    {
        position = d + position;
        gap = target - position;
    }
    else
    {
        position = position - d;
        gap = position - target;
    }
    velocity = dv + velocity;
    gap = gap - margin;

    if (gap < 0.0f)
    {
        // The signal reached or left the band: snap outward at once, and choose the time scale so that
        // crossing the margin from rest would take `speed` steps.
        position = isLower ? target - margin : target + margin;
        velocity = 0.0f;
        scale = margin != 0.0f ? speed / std::sqrt((margin + margin) / 0.01f) : 0.0f;
        return false;
    }

    // Free fall toward the signal, the speed capped so that the edge slows down before the band.
    const float limit = scale != 0.0f ? speed / scale : 1e10f;
    const float w = (gap + margin) / limit - limit * 0.01f * 0.5f;
    velocity = std::max(0.0f, std::min(velocity, w));
    return true;
}

/** Steps the two edges (lower field `lo`, upper field `hi`) of one signal of level j of a follower toward
    the column's range [targetLo, targetHi]. The edges never cross each other's previous position. */
inline void stepSignal(BandFollower& f, int j, Edge lo, Edge hi, float targetLo, float targetHi, float margin,
                       float speed, bool& lowerResult, bool& upperResult) noexcept
{
    ScopeColumnStats& position = f.position[j];
    ScopeColumnStats& scale = f.scale[j];
    ScopeColumnStats& velocity = f.velocity[j];
    const float oldLower = position.*lo;
    const float oldUpper = position.*hi;

    lowerResult = stepEdge(scale.*lo, velocity.*lo, position.*lo, targetLo, margin, speed, true);
    upperResult = stepEdge(scale.*hi, velocity.*hi, position.*hi, targetHi, margin, speed, false);

    if (oldUpper >= oldLower)
    {
        position.*lo = std::min(position.*lo, oldUpper);
        position.*hi = std::max(position.*hi, oldLower);
    }
}

/** A band's edge coefficient from its level's base and the signal's amplitude in the column. A silent
    column of the still picture puts the edges right onto the signal (coefficient 0). */
inline float edgeCoefficient(float base, float amplitude, bool still) noexcept
{
    if (still)
        return amplitude == 0.0f ? 0.0f : base;
    // The argument order keeps an empty column's amplitude (the largest float, times 4 = inf) out: min(1, inf) = 1.
    return base * std::min(1.0f, amplitude * 4.0f + 0.8f);
}

inline float amplitudeOf(float lo, float hi) noexcept
{
    return std::max(std::fabs(lo), std::fabs(hi));
}

/** The 16-bit form of an edge: v = (e + 1) / 2 clamped to 0..1, high byte trunc(255 v), low byte the
    truncated remainder times 255. min(1, max(0, v)) maps +inf to 1 and a NaN to 0. */
inline void packEdge(float e, std::uint32_t& high, std::uint32_t& low) noexcept
{
    const float v = std::min(1.0f, std::max(0.0f, (e + 1.0f) * 0.5f));
    const float scaled = v * 255.0f;
    const int h = (int) scaled;
    high = (std::uint32_t) h;
    low = (std::uint32_t) (int) ((scaled - (float) h) * 255.0f);
}

inline std::uint32_t packBand(float lower, float upper) noexcept
{
    std::uint32_t a, r, g, b;
    packEdge(lower, a, r);
    packEdge(upper, g, b);
    return (a << 24) | (r << 16) | (g << 8) | b;
}

/** A row-15 value as a byte: trunc(255 v) for v in 0..1; anything outside (or a NaN) is held to the byte. */
inline std::uint32_t byteOf(float v) noexcept
{
    if (! (v > 0.0f))
        return 0;
    return v < 1.0f ? (std::uint32_t) (int) (v * 255.0f) : 255u;
}

} // namespace

float againstScopeReference(float e, float r) noexcept
{
    return (e - r) + r;
}

std::array<ScopeLevelConstants, BandFollower::numLevels> computeScopeLevelConstants() noexcept
{
    std::array<ScopeLevelConstants, BandFollower::numLevels> levels {};
    float decayExponent = 0.74f;
    float tolerance = 0.0036f;
    float speedFactor = 0.36f;
    float spread = 2.9f;
    for (auto& level : levels)
    {
        level = { decayExponent, tolerance, speedFactor };
        decayExponent = decayExponent * 0.53f;
        tolerance = tolerance * (spread + 1.0f);
        speedFactor = speedFactor * (spread + 1.0f);
        spread = spread * 0.6f;
    }
    return levels;
}

std::uint32_t packScopeBand(float lower, float upper) noexcept
{
    return packBand(lower, upper);
}

ScopeColumnBuilder::ScopeColumnBuilder(ScopeRingBuffer& scopeRing, KickSlotTable& slots, const double* hostSampleRate,
                                       PictureSwitchListener* switchListener)
    : ring(&scopeRing),
      kickSlots(&slots),
      hostRate(hostSampleRate),
      listener(switchListener),
      levels(computeScopeLevelConstants())
{
    for (auto& smoother : rowSmoothers)
        smoother.coefficient = 0.25f;

    // Message thread: the first still frame reads the current kick's picture in full.
    if (const KickSlot* current = slots.currentSlot(); current != nullptr && current->snapshot != nullptr)
        current->snapshot->dirty.store(true);
}

int ScopeColumnBuilder::buildScopeColumns() noexcept
{
    bool switched = false;
    int n = 0;
    {
        const KickSlotTable::Lease lease = kickSlots->acquire(KickReaderThread::render);
        n = build(lease.snapshot(), switched);
    }
    if (switched && listener != nullptr)
    {
        listener->setTitleVisible(stillMode.load());
        listener->updateTimeLabels();
    }
    return n;
}

int ScopeColumnBuilder::buildScopeColumns(const KickSlotTable::Lease& lease) noexcept
{
    bool switched = false;
    const int n = build(lease.snapshot(), switched);
    if (switched && listener != nullptr)
    {
        listener->setTitleVisible(stillMode.load());
        listener->updateTimeLabels();
    }
    return n;
}

int ScopeColumnBuilder::build(KickScopeSnapshot* snapshot, bool& switched) noexcept
{
    const bool wasStill = stillMode.load();
    const bool still = ring->silentCount.load() >= ring->viewLength;
    stillMode.store(still);

    double rate = hostRate != nullptr ? *hostRate : 0.0; // no rate: no grid
    ScopeView view; // {0, 1}
    int n = 0;
    bool reset = false;
    int w = -1;

    if (still)
    {
        if (! wasStill)
        {
            switched = true;
            if (snapshot != nullptr)
                snapshot->dirty.store(true); // read in full below
            reset = true;
        }
        if (snapshot != nullptr)
        {
            n = snapshot->readColumns(newColumns, &w);
            if (n != 0)
                reset = true;
            view = snapshot->view.load();
            rate = snapshot->sampleRate;
        }
    }
    else
    {
        if (wasStill)
        {
            switched = true;
            ring->setViewRange(-1.0f, -1.0f); // keeps the view, moves the reader one screen back
            reset = true;
        }
        n = ring->readColumns(newColumns, &w);
        if (n == scopeColumnCount)
            reset = true;
        view = ring->view.load();
    }

    if (reset)
        resetBandFollower(forward);

    updateGrid(view, rate);
    if (w > 0)
        samplesPerColumnInt = w;

    if (n <= 0)
        return 0;

    const int keep = scopeColumnCount - n;
    shiftHistory(n);
    runForwardPass(keep, still);
    const int firstWidened = runBackwardPass(keep, still);
    encodeColumns(n, firstWidened);
    return n;
}

void ScopeColumnBuilder::updateGrid(const ScopeView& view, double rate) noexcept
{
    // No grid (both 0) rather than NaN for a rate of 0 or one that is not finite, as before the first
    // prepare, or for a view whose numbers give no finite span.
    gridDispl = 0.0f;
    gridSegm = 0.0f;
    if (! (rate > 0.0) || ! std::isfinite(rate))
        return;

    const float p = view.samplesPerColumn;
    const float msPerColumn = (float) ((double) p / rate) * 1000.0f;
    const float startColumns = (float) view.startOffset / p;
    const float startMs = msPerColumn * startColumns;
    const float span = (startColumns + (float) scopeColumnCount) * msPerColumn - startMs;
    if (! (span > 0.0f) || ! std::isfinite(span))
        return;

    // The largest power of ten not above the span (for spans of 1 ms or more): exponent truncated toward
    // zero, the power taken in double.
    const float unit = (float) std::pow(10.0, (int) std::log10(span));
    if (! (unit > 0.0f) || ! std::isfinite(unit))
        return;

    const float units = startMs / unit;
    if (! (units >= 0.0f && units < 2147483648.0f))
        return;

    const int q = (int) units;
    const float remainder = startMs - (float) q * unit;
    gridSegm = unit / span;
    gridDispl = (unit - remainder) / span;
}

void ScopeColumnBuilder::shiftHistory(int n) noexcept
{
    const int keep = scopeColumnCount - n;
    std::memmove(&columnHistory[0], &columnHistory[n], (std::size_t) keep * sizeof(columnHistory[0]));
    std::memmove(&levelBands[0], &levelBands[n], (std::size_t) keep * sizeof(levelBands[0]));
    std::memcpy(&columnHistory[keep], &newColumns[0], (std::size_t) n * sizeof(newColumns[0]));
}

namespace
{
/** The levels' coefficient bases of a frame: powf(clamp(whole samples per column x 0.01, 0.01, 1),
    decayExponent), the clamp testing the upper bound first. */
void computeBases(int samplesPerColumnInt, const std::array<ScopeLevelConstants, BandFollower::numLevels>& levels,
                  float (&base)[BandFollower::numLevels]) noexcept
{
    float x = (float) samplesPerColumnInt * 0.01f;
    if (x > 1.0f)
        x = 1.0f;
    else if (x < 0.01f)
        x = 0.01f;
    for (int j = 0; j < BandFollower::numLevels; ++j)
        base[j] = std::pow(x, levels[(std::size_t) j].decayExponent);
}
} // namespace

void ScopeColumnBuilder::runForwardPass(int keep, bool still) noexcept
{
    float base[BandFollower::numLevels];
    computeBases(samplesPerColumnInt, levels, base);

    for (int col = keep; col < scopeColumnCount; ++col)
    {
        const ScopeColumnStats& c = columnHistory[col];
        const float kickAmplitude = amplitudeOf(c.kickMin, c.kickMax);
        const float bassAmplitude = amplitudeOf(c.bassMin, c.bassMax);

        for (int j = 0; j < BandFollower::numLevels; ++j)
        {
            const ScopeLevelConstants& level = levels[(std::size_t) j];
            bool lower, upper;

            const float kickCoefficient = edgeCoefficient(base[j], kickAmplitude, still);
            stepSignal(forward, j, &ScopeColumnStats::kickMin, &ScopeColumnStats::kickMax, c.kickMin, c.kickMax,
                       kickCoefficient * level.tolerance, kickCoefficient * level.speedFactor, lower, upper);

            const float bassCoefficient = edgeCoefficient(base[j], bassAmplitude, still);
            stepSignal(forward, j, &ScopeColumnStats::bassMin, &ScopeColumnStats::bassMax, c.bassMin, c.bassMax,
                       bassCoefficient * level.tolerance, bassCoefficient * level.speedFactor, lower, upper);
        }

        for (int j = 0; j < BandFollower::numLevels; ++j)
            levelBands[col][j] = forward.position[j];
    }
}

int ScopeColumnBuilder::runBackwardPass(int keep, bool still) noexcept
{
    float base[BandFollower::numLevels];
    computeBases(samplesPerColumnInt, levels, base);

    resetBandFollower(backward);
    std::fill(std::begin(kickEdgeActive), std::end(kickEdgeActive), true);
    std::fill(std::begin(bassEdgeActive), std::end(bassEdgeActive), true);
    std::fill(std::begin(passMarker), std::end(passMarker), true);

    int col = scopeColumnCount - 1;
    for (; col >= 0; --col)
    {
        const ScopeColumnStats& c = columnHistory[col];
        const float kickAmplitude = amplitudeOf(c.kickMin, c.kickMax);
        const float bassAmplitude = amplitudeOf(c.bassMin, c.bassMax);
        bool anyActive = false;

        for (int j = 0; j < BandFollower::numLevels; ++j)
        {
            const ScopeLevelConstants& level = levels[(std::size_t) j];
            ScopeColumnStats& band = levelBands[col][j];
            const ScopeColumnStats& edge = backward.position[j];
            bool lowerK = false, upperK = false, lowerB = false, upperB = false;

            if (kickEdgeActive[2 * j] || kickEdgeActive[2 * j + 1])
            {
                const float coefficient = edgeCoefficient(base[j], kickAmplitude, still);
                stepSignal(backward, j, &ScopeColumnStats::kickMin, &ScopeColumnStats::kickMax, c.kickMin, c.kickMax,
                           coefficient * level.tolerance, coefficient * level.speedFactor, lowerK, upperK);
                band.kickMin = std::min(band.kickMin, edge.kickMin);
                band.kickMax = std::max(band.kickMax, edge.kickMax);
            }
            if (bassEdgeActive[2 * j] || bassEdgeActive[2 * j + 1])
            {
                const float coefficient = edgeCoefficient(base[j], bassAmplitude, still);
                stepSignal(backward, j, &ScopeColumnStats::bassMin, &ScopeColumnStats::bassMax, c.bassMin, c.bassMax,
                           coefficient * level.tolerance, coefficient * level.speedFactor, lowerB, upperB);
                band.bassMin = std::min(band.bassMin, edge.bassMin);
                band.bassMax = std::max(band.bassMax, edge.bassMax);
            }

            // Older than the new columns: an edge whose step snapped has caught up with the signal and drops
            // out for the rest of the frame.
            if (col < keep)
            {
                kickEdgeActive[2 * j] = kickEdgeActive[2 * j] && lowerK;
                kickEdgeActive[2 * j + 1] = kickEdgeActive[2 * j + 1] && upperK;
                bassEdgeActive[2 * j] = bassEdgeActive[2 * j] && lowerB;
                bassEdgeActive[2 * j + 1] = bassEdgeActive[2 * j + 1] && upperB;
                passMarker[2 * j] = false;
                passMarker[2 * j + 1] = false;
            }

            anyActive = anyActive || kickEdgeActive[2 * j] || kickEdgeActive[2 * j + 1] || bassEdgeActive[2 * j]
                        || bassEdgeActive[2 * j + 1] || passMarker[2 * j] || passMarker[2 * j + 1];
        }

        if (! anyActive)
            break;
    }
    return std::max(col, 0);
}

void ScopeColumnBuilder::encodeColumns(int n, int firstWidened) noexcept
{
    // The band texels of a column depend only on its bands and its history entry. Columns older than the
    // first one the backward pass widened kept both, shifted by n, so their texels are the previous frame's,
    // shifted by n; only the newer ones are packed again. Row 15 is smoothed along the whole frame and is
    // always rebuilt.
    const int first = pixelsValid ? firstWidened : 0;
    if (pixelsValid)
        for (int j = 0; j < BandFollower::numLevels; ++j)
            for (int row : { 3 * j, 3 * j + 1 })
                std::memmove(&dataPixels[row][0], &dataPixels[row][n], (std::size_t) first * sizeof(dataPixels[0][0]));

    for (int x = first; x < scopeColumnCount; ++x)
    {
        for (int j = 0; j < BandFollower::numLevels; ++j)
        {
            const ScopeColumnStats& reference = j == 0 ? columnHistory[x] : levelBands[x][j - 1];
            const ScopeColumnStats& band = levelBands[x][j];
            dataPixels[3 * j][x] = packBand(againstScopeReference(band.kickMin, reference.kickMin),
                                            againstScopeReference(band.kickMax, reference.kickMax));
            dataPixels[3 * j + 1][x] = packBand(againstScopeReference(band.bassMin, reference.bassMin),
                                                againstScopeReference(band.bassMax, reference.bassMax));
        }
    }
    pixelsValid = true;

    for (auto& smoother : rowSmoothers)
        smoother.started = false;

    for (int x = 0; x < scopeColumnCount; ++x)
    {
        const ScopeColumnStats& c = columnHistory[x];
        const float body = rowSmoothers[0].step(c.kickBody);
        const float tune = rowSmoothers[1].step(c.kickTune);
        const float lfo = rowSmoothers[2].step(c.bassLfo);
        const float detune = rowSmoothers[3].step(c.bassDetune);
        dataPixels[15][x] = (byteOf(body) << 24) | (byteOf(std::max(0.0f, tune)) << 16) | (byteOf(lfo) << 8)
                            | byteOf(detune);
    }
}

bool ScopeColumnBuilder::stepEnvelopeBoundary(float& scale, float& velocity, float& position, float target,
                                              float margin, float speed, bool isLower) noexcept
{
    return stepEdge(scale, velocity, position, target, margin, speed, isLower);
}

void ScopeColumnBuilder::stepBandSignal(BandFollower& follower, int level, bool bass, float targetLo, float targetHi,
                                        float margin, float speed, bool& lowerResult, bool& upperResult) noexcept
{
    if (bass)
        stepSignal(follower, level, &ScopeColumnStats::bassMin, &ScopeColumnStats::bassMax, targetLo, targetHi, margin,
                   speed, lowerResult, upperResult);
    else
        stepSignal(follower, level, &ScopeColumnStats::kickMin, &ScopeColumnStats::kickMax, targetLo, targetHi, margin,
                   speed, lowerResult, upperResult);
}

void ScopeColumnBuilder::resetBandFollower(BandFollower& follower) noexcept
{
    for (int j = 0; j < BandFollower::numLevels; ++j)
    {
        ScopeColumnStats& p = follower.position[j];
        p.kickMin = 10.0f;
        p.kickMax = -10.0f;
        p.bassMin = 10.0f;
        p.bassMax = -10.0f;
        p.allMin = 10.0f;
        p.allMax = -10.0f;
        p.kickBody = 0.0f;
        p.kickTune = 0.0f;
        p.bassLfo = 0.0f;
        p.bassDetune = 0.0f;
        follower.scale[j] = ScopeColumnStats { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
        follower.velocity[j] = ScopeColumnStats { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
    }
}
