#pragma once

#include <cstddef>

#include "engine/ParamSmoother.h"

/** Relative strengths of the first 16 partials of a bass note, by brightness, reveal high-pass and pitch,
    in four variants (odd or all partials, with or without high-pass weighting). */
struct HarmonicTable
{
    static constexpr int numPartials = 16;
    static constexpr int numVariants = 4;
    static constexpr int numBright = 16;
    static constexpr int numHip = 16;
    static constexpr int numPitch = 31;
    static constexpr std::size_t numCellValues =
        (std::size_t) numBright * numHip * numPitch * numPartials * numVariants;

    const ParamSmoother* params = nullptr; // the processor's 22 smoothers; the lookup reads color and revealRate

    // 1/7 rounded up in the last place: the bisection compares against exactly this double.
    double target = 0.14285714285714288;
    double brightMin = 0.0;
    double brightStep = 0.06666666666666667;
    int brightLast = 15;
    double hipMin = 18.35;
    double hipStep = 7.008;
    int hipLast = 15;
    double pitchMin = 0.0;  // MIDI note of 16.35 Hz, set by buildHarmonicTable
    double pitchStep = 0.0; // semitones, set by buildHarmonicTable
    int pitchLast = 30;

    // [brightness][hipass][pitch][partial][variant]. The cells depend on no parameter, so every table
    // of the process points at one immutable copy, built on first use.
    const double* finalCells = nullptr;

    // Working arrays of one cell evaluation.
    double maskedLevel[numPartials] {};
    double erbRate[numPartials] {};
    double maskAmount[numPartials] {};
    double hipassGain[numPartials] {};
};

/** Index of the variant for the two flags: 2 x hipassWeighting + evenPartials. */
inline int variantIndex (bool hipassWeighting, bool evenPartials) noexcept
{
    return 2 * (hipassWeighting ? 1 : 0) + (evenPartials ? 1 : 0);
}

/** Offset of the first value (partial 1, variant 0) of grid point (j, k, m) in `finalCells`. */
inline std::size_t harmonicCellOffset (int j, int k, int m) noexcept
{
    return (((std::size_t) j * HarmonicTable::numHip + (std::size_t) k) * HarmonicTable::numPitch + (std::size_t) m)
           * (HarmonicTable::numPartials * HarmonicTable::numVariants);
}

/** Sets the header and points the table at the process's shared cells, building them on first use
    (thread-safe). Throws std::bad_alloc when the cells cannot be allocated. */
void buildHarmonicTable (HarmonicTable& table, const ParamSmoother* params);

/** Writes the 16 partial strengths for the arguments, mixed by the smoothed color and revealRate. */
void lookupHarmonics (const HarmonicTable& table, double brightness, double revealHipass, double frequency,
                      double out[16]) noexcept;

/** Sets the table's header fields (axes and target) without touching its cells. */
void setHarmonicTableHeader (HarmonicTable& table) noexcept;

/** One unsmoothed cell: limited and normalised amplitudes at a grid point. Uses the table's working arrays. */
void computeHarmonicCell (HarmonicTable& table, double brightness, double hipass, double frequency,
                          bool hipassWeighting, bool evenPartials, double out[16]) noexcept;

/** Power-law amplitudes for the brightness, weighted and limited at the drive; returns the dominance measure. */
double harmonicAmplitudes (HarmonicTable& table, double amplitudes[16], double brightness, double drive,
                           bool hipassWeighting, bool evenPartials) noexcept;

/** Soft-limits the amplitudes in place at the drive and returns the dominance measure of the limited set. */
double limitAndMeasure (HarmonicTable& table, double amplitudes[16], double drive) noexcept;

/** Simultaneous masking of the levels in place, with the masking of each partial accumulated in mask. */
void maskPartials (double levels[16], const double erbRates[16], double slope, double mask[16]) noexcept;

/** Scales the amplitudes so that their index-order sum is total (all 0 when the sum is 0). */
void normaliseToSum (double amplitudes[16], double total) noexcept;

/** Fills a `numCellValues` array with the smoothed cells, computed with hoisted and shared work. */
void computeHarmonicCells (double* finalCells);

/** The same cells, computed cell by cell and step by step: the reference that computeHarmonicCells matches bit
    for bit. */
void computeHarmonicCellsReference (double* finalCells);
