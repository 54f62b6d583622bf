#pragma once

#include <limits>

/** Display columns of the scope; both column readers write at most this many per call. */
constexpr int scopeColumnCount = 512;

/**
 * The summary of one display column of the scope: the range of the kick's mono value and of the bass
 * sample over the column's entries, and four means that colour the picture. Default-constructed it holds
 * the empty value: minima at the largest float, maxima at its negative, means 0. The column builder also
 * uses the record for band edges (only `kickMin`, `kickMax`, `bassMin` and `bassMax` mean anything there).
 */
struct ScopeColumnStats
{
    float kickMin = std::numeric_limits<float>::max();
    float kickMax = -std::numeric_limits<float>::max();
    float bassMin = std::numeric_limits<float>::max();
    float bassMax = -std::numeric_limits<float>::max();
    float allMin = std::numeric_limits<float>::max();
    float allMax = -std::numeric_limits<float>::max();
    float kickBody = 0.0f;   // share of the planned entries in which the kick sounds with a known cycle rate
    float kickTune = 0.0f;   // mean pitch match over those entries, 0 when there is none
    float bassLfo = 0.0f;    // mean of the bass entries' lfo view
    float bassDetune = 0.0f; // mean of the bass entries' detune view
};

/**
 * Sums one column while its entries are read; `finish` turns the sums into the record. Used by both
 * column readers so that their arithmetic is one and the same.
 */
struct ScopeColumnAccumulator
{
    ScopeColumnStats stats;
    int active = 0;
    float tuneSum = 0.0f;
    float lfoSum = 0.0f;
    float detuneSum = 0.0f;

    /** One entry: kick mono value k, bass value b, the kick's pitch match and the bass's lfo and detune. */
    void add(float k, float b, float pitchMatch, float lfo, float detune) noexcept
    {
        // A comparison that fails leaves the value out, so a NaN never enters a minimum or maximum.
        if (k < stats.kickMin) stats.kickMin = k;
        if (k > stats.kickMax) stats.kickMax = k;
        if (b < stats.bassMin) stats.bassMin = b;
        if (b > stats.bassMax) stats.bassMax = b;
        if (k < stats.allMin) stats.allMin = k;
        if (k > stats.allMax) stats.allMax = k;
        if (b < stats.allMin) stats.allMin = b;
        if (b > stats.allMax) stats.allMax = b;

        // A NaN pitch match is not active, and written this way it adds nothing to the tune sum either.
        if (pitchMatch >= 0.0f)
            ++active;
        tuneSum += pitchMatch > 0.0f ? pitchMatch : 0.0f;
        lfoSum += lfo;
        detuneSum += detune;
    }

    /** The record for a column that planned `planned` entries (at least 1), however many were read. */
    const ScopeColumnStats& finish(int planned) noexcept
    {
        const float m = (float) planned;
        stats.kickBody = (float) active / m;
        stats.kickTune = active > 0 ? tuneSum / (float) active : 0.0f;
        stats.bassLfo = lfoSum / m;
        stats.bassDetune = detuneSum / m;
        return stats;
    }
};

/**
 * Plans the entry counts of the columns of one read: the first column takes trunc(w) entries, each later
 * one trunc(w) + 1 while w is above the mean per finished column (plus 0.0001), else trunc(w), so that a
 * fractional width averages out over the read.
 */
struct ScopeColumnPlanner
{
    float width;     // samples per column, at least 1
    int whole;       // trunc(width)
    int consumed = 0; // entries read in this call
    int finished = 0; // columns finished in this call

    explicit ScopeColumnPlanner(float samplesPerColumn) noexcept
        : width(samplesPerColumn), whole((int) samplesPerColumn)
    {
    }

    int next() const noexcept
    {
        if (finished == 0)
            return whole;
        const float mean = (float) consumed / (float) finished;
        return width > mean + 0.0001f ? whole + 1 : whole;
    }

    void columnDone(int entriesRead) noexcept
    {
        consumed += entriesRead;
        ++finished;
    }
};

/** A column width as the readers use it: at least 1 (a NaN counts as 1) and at most `limit`. */
inline float clampColumnWidth(float samplesPerColumn, float limit) noexcept
{
    if (! (samplesPerColumn >= 1.0f))
        return 1.0f;
    return samplesPerColumn < limit ? samplesPerColumn : limit;
}
