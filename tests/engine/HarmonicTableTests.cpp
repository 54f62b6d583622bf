#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/HarmonicTable.h"
#include "shared/ParameterTables.h"

namespace
{
constexpr int P = HarmonicTable::numPartials;
constexpr int V = HarmonicTable::numVariants;

// The cells are shared by every table of the process, so the first table built here pays for the one build.
struct TableFixture
{
    ParamSmoother smoothers[numParamSmoothers];
    HarmonicTable table;

    TableFixture() { buildHarmonicTable (table, smoothers); }

    void setMix (float color, float revealRate)
    {
        smoothers[ParamIndex::color].value = color;
        smoothers[ParamIndex::revealRate].value = revealRate;
    }

    double cell (int j, int k, int m, int partial, int variant) const
    {
        return table.finalCells[harmonicCellOffset (j, k, m) + (std::size_t) (partial * V + variant)];
    }
};

TableFixture& fixture()
{
    static TableFixture f;
    return f;
}

double gridBrightness (const HarmonicTable& t, int j) { return (double) j * t.brightStep + t.brightMin; }
double gridHipass (const HarmonicTable& t, int k) { return (double) k * t.hipStep + t.hipMin; }
double gridFrequency (const HarmonicTable& t, int m)
{
    return 440.0 * std::pow (2.0, ((double) m * t.pitchStep + t.pitchMin - 69.0) / 12.0);
}

// The unweighted cells in closed form: i^-(1 / (0.9 a + 0.1)) over the kept partials, normalised, then smoothed
// along brightness only (the hipass and pitch weights each sum to 1 over a grid that is constant along them).
std::vector<double> closedFormUnweighted (const HarmonicTable& t, bool evenPartials)
{
    std::vector<double> raw (16 * P), smoothed (16 * P, 0.0);
    for (int j = 0; j < 16; ++j)
    {
        const long double a = (long double) gridBrightness (t, j);
        long double sum = 0;
        for (int i = 1; i <= P; ++i)
            if (evenPartials || i % 2 == 1)
                sum += std::pow ((long double) i, -1.0L / (0.9L * a + 0.1L));
        for (int i = 1; i <= P; ++i)
            raw[(std::size_t) (j * P + i - 1)] =
                (evenPartials || i % 2 == 1) ? (double) (std::pow ((long double) i, -1.0L / (0.9L * a + 0.1L)) / sum)
                                             : 0.0;
    }
    const double w[3] = { 0.25, 0.5, 0.25 };
    for (int j = 0; j < 16; ++j)
        for (int d = -1; d <= 1; ++d)
        {
            const int jj = std::min (15, std::max (0, j + d));
            for (int p = 0; p < P; ++p)
                smoothed[(std::size_t) (j * P + p)] += w[d + 1] * raw[(std::size_t) (jj * P + p)];
        }
    return smoothed;
}
} // namespace

TEST (HarmonicTable, HeaderUsesNaturalLogPitchAxis)
{
    const auto& t = fixture().table;
    EXPECT_EQ (t.target, 0.14285714285714288);
    EXPECT_EQ (t.pitchMin, 11.998308205032728);
    // The log2 form would give 3.5667228538857114.
    EXPECT_EQ (t.pitchStep, 3.566722853885712);
    EXPECT_NEAR (gridFrequency (t, 0), 16.35, 1e-9);
    EXPECT_NEAR (gridFrequency (t, 30), 7902.13, 1e-7);
    EXPECT_NEAR (gridHipass (t, 15), 123.47, 1e-12);
}

TEST (HarmonicTable, WholeTableHoldsItsInvariants)
{
    const auto& f = fixture();
    const auto& t = f.table;
    const std::vector<double> closed[2] = { closedFormUnweighted (t, false), closedFormUnweighted (t, true) };

    int failures = 0;
    for (int j = 0; j < 16; ++j)
        for (int k = 0; k < 16; ++k)
            for (int m = 0; m < 31; ++m)
                for (int v = 0; v < V; ++v)
                {
                    double sum = 0.0;
                    for (int p = 0; p < P; ++p)
                    {
                        const double x = f.cell (j, k, m, p, v);
                        sum += x;
                        bool ok = x >= 0.0;
                        if (v == variantIndex (false, false) || v == variantIndex (true, false))
                            ok = ok && ((p + 1) % 2 == 1 || x == 0.0); // odd-only: even partials exactly 0
                        if (v < 2)
                            ok = ok && std::fabs (x - closed[v][(std::size_t) (j * P + p)]) <= 1e-12;
                        if (! ok && failures++ < 10)
                            ADD_FAILURE() << "cell " << j << "," << k << "," << m << " partial " << p + 1 << " variant "
                                          << v << " = " << x;
                    }
                    if (std::fabs (sum - 1.0) > 1e-12 && failures++ < 10)
                        ADD_FAILURE() << "cell " << j << "," << k << "," << m << " variant " << v << " sums to " << sum;
                }
    EXPECT_EQ (failures, 0);
}

TEST (HarmonicTable, HoistedBuildMatchesStepByStepBuildBitForBit)
{
    std::vector<double> reference (HarmonicTable::numCellValues, -1.0);
    std::vector<double> hoisted (HarmonicTable::numCellValues, -2.0);
    computeHarmonicCellsReference (reference.data());
    computeHarmonicCells (hoisted.data());

    std::size_t firstDiff = reference.size();
    for (std::size_t i = 0; i < reference.size() && firstDiff == reference.size(); ++i)
        if (std::memcmp (&reference[i], &hoisted[i], sizeof (double)) != 0)
            firstDiff = i;
    EXPECT_EQ (firstDiff, reference.size()) << reference[firstDiff] << " vs " << hoisted[firstDiff];
    EXPECT_EQ (std::memcmp (reference.data(), fixture().table.finalCells, reference.size() * sizeof (double)), 0);
}

TEST (HarmonicTable, SeparateTablesShareCellsButKeepTheirOwnParams)
{
    ParamSmoother other[numParamSmoothers];
    HarmonicTable second;
    buildHarmonicTable (second, other);
    EXPECT_EQ (second.finalCells, fixture().table.finalCells);
    EXPECT_EQ (second.params, other);
}

namespace
{
struct CellPath
{
    double r0;
    double probe;
};

CellPath measures (HarmonicTable& t, double a, bool evenPartials)
{
    double scratch[16];
    const double r0 = harmonicAmplitudes (t, scratch, a, 0.0, true, evenPartials);
    const double probe = harmonicAmplitudes (t, scratch, 1.0, 1.0, true, evenPartials);
    return { r0, probe };
}
} // namespace

TEST (HarmonicTable, ProbePathGivesTheSameCellForAnyBrightness)
{
    // Low, odd-only grid points: the full-drive probe at brightness 1 already reaches the target.
    HarmonicTable t;
    setHarmonicTableHeader (t);
    int checkedPoints = 0;
    for (int k = 0; k < 16 && checkedPoints < 3; ++k)
        for (int m = 0; m < 31 && checkedPoints < 3; ++m)
        {
            const double hp = gridHipass (t, k), f0 = gridFrequency (t, m);
            std::vector<double> probePathBrightness;
            for (int j = 0; j < 16; ++j)
            {
                double out[16];
                computeHarmonicCell (t, gridBrightness (t, j), hp, f0, true, false, out); // sets the curves
                const CellPath path = measures (t, gridBrightness (t, j), false);
                if (path.r0 > t.target && path.probe >= t.target)
                    probePathBrightness.push_back (gridBrightness (t, j));
            }
            if (probePathBrightness.size() < 2)
                continue;

            double expected[16];
            computeHarmonicCell (t, probePathBrightness[0], hp, f0, true, false, expected);
            double probe[16];
            harmonicAmplitudes (t, probe, 1.0, 1.0, true, false);
            normaliseToSum (probe, 1.0);
            EXPECT_EQ (std::memcmp (expected, probe, sizeof probe), 0);
            for (double a : probePathBrightness)
            {
                double out[16];
                computeHarmonicCell (t, a, hp, f0, true, false, out);
                EXPECT_EQ (std::memcmp (out, expected, sizeof out), 0) << "brightness " << a;
            }
            ++checkedPoints;
        }
    EXPECT_GT (checkedPoints, 0) << "no grid point takes the probe path";
}

TEST (HarmonicTable, BisectionCellKeepsTheLastStepBracketingTheTarget)
{
    HarmonicTable t;
    setHarmonicTableHeader (t);
    bool found = false;
    for (int m = 0; m < 31 && ! found; ++m)
        for (int j = 0; j < 16 && ! found; ++j)
        {
            const double a = gridBrightness (t, j), hp = gridHipass (t, 8), f0 = gridFrequency (t, m);
            double out[16];
            computeHarmonicCell (t, a, hp, f0, true, false, out);
            const CellPath path = measures (t, a, false);
            if (! (path.r0 > t.target && path.probe < t.target))
                continue;
            found = true;

            // The 15th midpoint is an odd multiple of 2^-15; find the drive whose amplitudes the cell kept.
            int match = -1;
            for (int n = 1; n < 32768 && match < 0; n += 2)
            {
                double amps[16];
                harmonicAmplitudes (t, amps, a, n / 32768.0, true, false);
                normaliseToSum (amps, 1.0);
                if (std::memcmp (amps, out, sizeof amps) == 0)
                    match = n;
            }
            ASSERT_GE (match, 0) << "the cell is not the result of a 15th bisection step";
            // Its bracket: the measure is above the target at the low end and not above it at the high end.
            double scratch[16];
            const double lo = harmonicAmplitudes (t, scratch, a, (match - 1) / 32768.0, true, false);
            const double hi = harmonicAmplitudes (t, scratch, a, (match + 1) / 32768.0, true, false);
            EXPECT_GT (match == 1 ? path.r0 : lo, t.target);
            EXPECT_LE (match == 32767 ? path.probe : hi, t.target);
        }
    EXPECT_TRUE (found) << "no bisection cell at hipass index 8";
}

TEST (HarmonicTable, UnweightedMeasureIsZeroAndFundamentalLoudestMeasuresZero)
{
    HarmonicTable t;
    setHarmonicTableHeader (t);
    double amps[16];
    computeHarmonicCell (t, 0.5, 61.0, 100.0, false, true, amps); // sets the curves
    EXPECT_EQ (harmonicAmplitudes (t, amps, 0.5, 0.7, false, true), 0.0);

    // A dark tone well above the high-pass: the fundamental stays the loudest partial after masking.
    computeHarmonicCell (t, 0.0, 18.35, 500.0, true, true, amps);
    double r0Amps[16];
    EXPECT_EQ (harmonicAmplitudes (t, r0Amps, 0.0, 0.0, true, true), 0.0);
    normaliseToSum (r0Amps, 1.0);
    EXPECT_EQ (std::memcmp (amps, r0Amps, sizeof amps), 0);
}

TEST (HarmonicTable, MaskingScansTheLowerSideUpFromTheLowestPartial)
{
    // Masker at index 4 (level 1). Below it, index 0 is quieter but 10 ERB away (out of reach); index 3 is
    // quieter and only 0.5 ERB away. Scanning up from index 0 ends at once, so index 3 is not masked; a scan down
    // from the masker would take 0.8 x 0.25 = 0.2 off it. Above it, index 5 is 1 ERB away and is masked by
    // (1 - 0.4 x 1) x (1 - 0.5)^2 = 0.15.
    double levels[16] = { 0.1, 0, 0, 0.5, 1.0, 0.5 };
    double erb[16] = { 0, 1, 2, 9.5, 10, 11 };
    for (int i = 6; i < 16; ++i)
        erb[i] = 20.0 + i;
    double mask[16];
    maskPartials (levels, erb, 0.4, mask);

    EXPECT_EQ (levels[0], 0.1);
    EXPECT_EQ (levels[3], 0.5);
    EXPECT_EQ (levels[4], 1.0);
    EXPECT_NEAR (levels[5], 0.35, 1e-15);
    EXPECT_NEAR (mask[5], 0.15, 1e-15);
    for (int i : { 1, 2, 6, 15 })
        EXPECT_EQ (levels[i], 0.0);
}

TEST (HarmonicTable, NormaliseToSumScalesOrZeroes)
{
    double a[16] = { 1, 2, 1 };
    normaliseToSum (a, 0.5);
    EXPECT_DOUBLE_EQ (a[0], 0.125);
    EXPECT_DOUBLE_EQ (a[1], 0.25);
    double z[16] = {};
    normaliseToSum (z, 1.0);
    for (double x : z)
        EXPECT_EQ (x, 0.0);
}

TEST (HarmonicTable, LookupClampsEveryArgumentToTheGrid)
{
    auto& f = fixture();
    f.setMix (0.0f, 0.0f); // variant 0 alone: the lookup returns grid values
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Values at or beyond the axis ends, so every case lands exactly on one grid point.
    const double hpLow = 5.0, hpHigh = 1e9, fLow = 10.0, fHigh = 9000.0;

    struct Case
    {
        double brightness, hipass, frequency;
        int j, k, m;
    };
    const Case cases[] = {
        { 1.0, hpLow, fLow, 15, 0, 0 },           // brightness exactly 1: index 14, fraction 1
        { 7.0, hpHigh, fLow, 15, 15, 0 },
        { 1e300, hpLow, fHigh, 15, 0, 30 },
        { std::numeric_limits<double>::max(), hpLow, fLow, 15, 0, 0 },
        { inf, hpHigh, fHigh, 15, 15, 30 },
        { -0.5, hpHigh, fLow, 0, 15, 0 },
        { -inf, hpLow, fHigh, 0, 0, 30 },
        { nan, hpHigh, fHigh, 0, 15, 30 },        // NaN is taken as below the axis
        { 0.0, 18.35, fLow, 0, 0, 0 },            // the first hipass point
        { 0.0, -inf, fHigh, 0, 0, 30 },
        { 0.0, inf, fLow, 0, 15, 0 },
        { 0.0, nan, fHigh, 0, 0, 30 },
        { 0.0, hpHigh, 16.0, 0, 15, 0 },          // below 16.35 Hz: the lowest row
        { 0.0, hpHigh, 0.0, 0, 15, 0 },           // log of 0 is -inf
        { 0.0, hpHigh, -50.0, 0, 15, 0 },         // log of a negative is NaN
        { 0.0, hpHigh, nan, 0, 15, 0 },
        { 0.0, hpLow, 7910.0, 0, 0, 30 },         // above 7902.13 Hz: the top row
        { 0.0, hpLow, inf, 0, 0, 30 },
        { nan, nan, nan, 0, 0, 0 },
    };
    for (const auto& c : cases)
    {
        double out[16];
        lookupHarmonics (f.table, c.brightness, c.hipass, c.frequency, out);
        for (int p = 0; p < P; ++p)
            ASSERT_EQ (out[p], f.cell (c.j, c.k, c.m, p, 0))
                << "brightness " << c.brightness << " hipass " << c.hipass << " frequency " << c.frequency;
    }

    // The top of the hipass axis lands on the last grid point (up to rounding of its fraction).
    double out[16];
    lookupHarmonics (f.table, 0.0, 123.47, fLow, out);
    for (int p = 0; p < P; ++p)
        EXPECT_NEAR (out[p], f.cell (0, 15, 0, p, 0), 1e-15);
}

TEST (HarmonicTable, LookupMixesVariantsAndInterpolates)
{
    auto& f = fixture();
    struct Case
    {
        float color, reveal;
    };
    for (const Case c : { Case { 1.0f, 0.0f }, Case { 0.0f, 1.0f }, Case { 1.0f, 1.0f }, Case { 0.3f, 0.6f } })
    {
        f.setMix (c.color, c.reveal);
        const double w[4] = { (1.0 - c.color) * (1.0 - c.reveal), c.color * (1.0 - c.reveal),
                              (1.0 - c.color) * c.reveal, (double) c.color * c.reveal };
        // Halfway between brightness points 3 and 4, on hipass point 5 and pitch point 9.
        const double a = 0.5 * (gridBrightness (f.table, 3) + gridBrightness (f.table, 4));
        double out[16];
        lookupHarmonics (f.table, a, gridHipass (f.table, 5), gridFrequency (f.table, 9), out);
        double sum = 0.0;
        for (int p = 0; p < P; ++p)
        {
            double expected = 0.0;
            for (int v = 0; v < V; ++v)
                expected += w[v] * 0.5 * (f.cell (3, 5, 9, p, v) + f.cell (4, 5, 9, p, v));
            EXPECT_NEAR (out[p], expected, 1e-9) << "partial " << p + 1;
            EXPECT_GE (out[p], 0.0);
            sum += out[p];
        }
        EXPECT_NEAR (sum, 1.0, 1e-12);
        if (c.color == 0.0f)
        {
            for (int p = 1; p < P; p += 2)
                EXPECT_EQ (out[p], 0.0) << "even partial " << p + 1 << " without color";
        }
    }
    f.setMix (0.0f, 0.0f);
}
