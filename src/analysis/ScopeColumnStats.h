#pragma once

#include "engine/ScopeEntries.h"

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
 * column readers so that their arithmetic is one and the same: entries are taken one after another, the
 * kick's mono value before the bass value, and every sum grows in entry order.
 */
struct ScopeColumnAccumulator
{
    ScopeColumnStats stats;
    int active = 0;
    float tuneSum = 0.0f;
    float lfoSum = 0.0f;
    float detuneSum = 0.0f;

    /** `count` consecutive entries: the kick entries and, when `bass` is null, a bass value of 0 with no
        lfo or detune (as a snapshot has). */
    void addRun(const KickScopeEntry* kick, const BassScopeEntry* bass, int count) noexcept
    {
        // Two passes over the run, each with few enough sums to stay in registers; every sum still grows
        // in entry order. A minimum takes a value that is smaller, a maximum one that is larger, so a NaN
        // never enters; a NaN pitch match is not active and, written this way, adds nothing to the tune.
        float kickMin = stats.kickMin, kickMax = stats.kickMax;
        float allMin = stats.allMin, allMax = stats.allMax;
        int activeCount = active;
        float tune = tuneSum;
        for (int i = 0; i < count; ++i)
        {
            const KickScopeEntry& e = kick[i];
            const float k = (e.left + e.right) * 0.5f;
            const float b = bass != nullptr ? bass[i].sample : 0.0f;
            kickMin = k < kickMin ? k : kickMin;
            kickMax = k > kickMax ? k : kickMax;
            allMin = k < allMin ? k : allMin; // the kick value before the bass value of the same entry
            allMax = k > allMax ? k : allMax;
            allMin = b < allMin ? b : allMin;
            allMax = b > allMax ? b : allMax;
            activeCount += e.pitchMatch >= 0.0f ? 1 : 0;
            tune += e.pitchMatch > 0.0f ? e.pitchMatch : 0.0f;
        }
        stats.kickMin = kickMin;
        stats.kickMax = kickMax;
        stats.allMin = allMin;
        stats.allMax = allMax;
        active = activeCount;
        tuneSum = tune;

        float bassMin = stats.bassMin, bassMax = stats.bassMax;
        if (bass != nullptr)
        {
            float lfo = lfoSum, detune = detuneSum;
            for (int i = 0; i < count; ++i)
            {
                const BassScopeEntry& e = bass[i];
                bassMin = e.sample < bassMin ? e.sample : bassMin;
                bassMax = e.sample > bassMax ? e.sample : bassMax;
                lfo += e.lfo;
                detune += e.detune;
            }
            lfoSum = lfo;
            detuneSum = detune;
        }
        else if (count > 0)
        {
            bassMin = 0.0f < bassMin ? 0.0f : bassMin;
            bassMax = 0.0f > bassMax ? 0.0f : bassMax;
        }
        stats.bassMin = bassMin;
        stats.bassMax = bassMax;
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
