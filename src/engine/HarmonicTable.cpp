#include "engine/HarmonicTable.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define ZARN_HARMONIC_SSE2 1
#endif

#include "shared/ParameterTables.h"

namespace
{
constexpr int numPartials = HarmonicTable::numPartials;
constexpr int numVariants = HarmonicTable::numVariants;
constexpr int numBright = HarmonicTable::numBright;
constexpr int numHip = HarmonicTable::numHip;
constexpr int numPitch = HarmonicTable::numPitch;
constexpr std::size_t rawCellCount = (std::size_t) numBright * numHip * numPitch;

constexpr double brightWeights[3] = { 0.25, 0.5, 0.25 };
constexpr double hipWeights[3] = { 0.25, 0.5, 0.25 };
constexpr double pitchWeights[7] = { 0.075, 0.125, 0.175, 0.25, 0.175, 0.125, 0.075 };

std::size_t rawIndex (int j, int k, int m) noexcept
{
    return ((std::size_t) j * numHip + (std::size_t) k) * numPitch + (std::size_t) m;
}

int clampIndex (int i, int last) noexcept
{
    return std::min (std::max (i, 0), last);
}

// Grid coordinates, in the one form both builds use.
double gridBrightness (const HarmonicTable& t, int j) noexcept { return (double) j * t.brightStep + t.brightMin; }
double gridHipass (const HarmonicTable& t, int k) noexcept { return (double) k * t.hipStep + t.hipMin; }
double gridFrequency (const HarmonicTable& t, int m) noexcept
{
    return 440.0 * std::pow (2.0, ((double) m * t.pitchStep + t.pitchMin - 69.0) / 12.0);
}

// High-pass gain (0 dB at hp, -100 dB at 17.32 Hz) and ERB rate of each harmonic of f0.
void computePartialCurves (double hp, double f0, double gain[16], double erb[16]) noexcept
{
    for (int i = 0; i < numPartials; ++i)
    {
        const double fi = (double) (i + 1) * f0;
        const double x = (fi - hp) / (hp - 17.32) * 100.0;
        if (x > 0.0)
            gain[i] = 1.0;
        else if (x > -100.0)
            gain[i] = std::pow (10.0, 0.05 * x);
        else
            gain[i] = 0.0;
        erb[i] = 11.17 * std::log ((fi / 1000.0 + 0.312) / (fi / 1000.0 + 14.675)) + 43.0;
    }
}

// Unweighted power law for a brightness: partial 1 at 1, exponent from -10 (dark) to -1 (bright).
void powerLaw (double brightness, bool evenPartials, double amplitudes[16]) noexcept
{
    amplitudes[0] = 1.0;
    const double exponent = 1.0 / (0.9 * brightness + 0.1);
    for (int i = 2; i <= numPartials; ++i)
        amplitudes[i - 1] = (evenPartials || (i % 2) == 1) ? 1.0 / std::pow ((double) i, exponent) : 0.0;
}

// The dominance measure of limited amplitudes, from the masked copy in table.maskedLevel.
double measureDominance (HarmonicTable& t, const double amplitudes[16]) noexcept
{
    double slope = 0.0;
    for (int i = 0; i < numPartials; ++i)
    {
        t.maskedLevel[i] = 0.2 * amplitudes[i];
        slope = std::max (slope, t.maskedLevel[i]);
    }
    slope = 0.4 * slope;

    maskPartials (t.maskedLevel, t.erbRate, slope, t.maskAmount);

    double rootSum = 0.0;
    double loudest = 0.0;
    double first = 0.0;
    for (int i = 0; i < numPartials; ++i)
    {
        const double u = t.maskedLevel[i] / 0.2;
        if (i == 0)
            first = u;
        rootSum += std::sqrt (u / (double) (i + 1));
        loudest = (i == 0) ? u : std::max (loudest, u);
    }
    const double q = rootSum * rootSum;

    if (loudest > first)
        return q > loudest ? loudest / q : 1.0;
    return 0.0;
}

// One smoothed cell of one raw grid, summed brightness offset, hipass offset, pitch offset, each ascending.
void smoothCellReference (const double* raw, int j, int k, int m, int variant, double* finalCells) noexcept
{
    double* out = finalCells + harmonicCellOffset (j, k, m);
    for (int p = 0; p < numPartials; ++p)
    {
        double sum = 0.0;
        for (int db = 0; db < 3; ++db)
            for (int dh = 0; dh < 3; ++dh)
                for (int dp = 0; dp < 7; ++dp)
                {
                    const int jj = clampIndex (j + db - 1, numBright - 1);
                    const int kk = clampIndex (k + dh - 1, numHip - 1);
                    const int mm = clampIndex (m + dp - 3, numPitch - 1);
                    sum += brightWeights[db] * hipWeights[dh] * pitchWeights[dp]
                           * raw[rawIndex (jj, kk, mm) * numPartials + (std::size_t) p];
                }
        out[p * numVariants + variant] = sum;
    }
}

// --- The hoisted build ---------------------------------------------------------------------------------------
// Same operations on the same values as the step-by-step functions below, arranged so that work shared between
// cells is done once and the per-partial loops run two lanes wide. Every result is bit-identical.

unsigned lowestBit (unsigned bits) noexcept
{
#if defined(__GNUC__) || defined(__clang__)
    return (unsigned) __builtin_ctz (bits);
#else
    unsigned i = 0;
    while ((bits & 1u) == 0)
    {
        bits >>= 1;
        ++i;
    }
    return i;
#endif
}

// maskPartials for levels whose ERB rates rise with the index. Then a masker's reach m shrinks with distance on
// both sides, so the scans' early ends reduce to: above the masker, every quieter partial within reach; below
// it, the same, unless the lowest quieter partial is out of reach, in which case none. Each partial still
// receives its terms in masker order.
void maskPartialsOrdered (double levels[16], const double erbRates[16], double slope, double mask[16]) noexcept
{
    for (int k = 0; k < numPartials; ++k)
        mask[k] = 0.0;

    for (int p = 0; p < numPartials; ++p)
    {
        const double up = levels[p];
        if (up == 0.0)
            continue; // louder than nothing, so masks nothing
        double reach[numPartials];
        unsigned quiet = 0; // up > U_k
        unsigned inReach = 0; // m > 0
#ifdef ZARN_HARMONIC_SSE2
        const __m128d vUp = _mm_set1_pd (up);
        const __m128d vErb = _mm_set1_pd (erbRates[p]);
        const __m128d vSlope = _mm_set1_pd (slope);
        const __m128d signBit = _mm_set1_pd (-0.0);
        const __m128d zero = _mm_setzero_pd();
        for (int k = 0; k < numPartials; k += 2)
        {
            const __m128d u = _mm_loadu_pd (levels + k);
            const __m128d distance = _mm_andnot_pd (signBit, _mm_sub_pd (vErb, _mm_loadu_pd (erbRates + k)));
            const __m128d m = _mm_sub_pd (vUp, _mm_mul_pd (vSlope, distance));
            _mm_storeu_pd (reach + k, m);
            quiet |= (unsigned) _mm_movemask_pd (_mm_cmpgt_pd (vUp, u)) << k;
            inReach |= (unsigned) _mm_movemask_pd (_mm_cmpgt_pd (m, zero)) << k;
        }
#else
        for (int k = 0; k < numPartials; ++k)
        {
            reach[k] = up - slope * std::fabs (erbRates[p] - erbRates[k]);
            quiet |= (up > levels[k] ? 1u : 0u) << k;
            inReach |= (reach[k] > 0.0 ? 1u : 0u) << k;
        }
#endif
        const unsigned below = (1u << p) - 1u;
        unsigned hit = quiet & inReach & ~below & ~(1u << p);
        const unsigned quietBelow = quiet & below;
        if (quietBelow != 0 && ((inReach >> lowestBit (quietBelow)) & 1u) != 0)
            hit |= quiet & inReach & below;

        while (hit != 0)
        {
            const unsigned k = lowestBit (hit);
            hit &= hit - 1u;
            const double r = 1.0 - levels[k] / up;
            mask[k] += reach[k] * (r * r);
        }
    }

    for (int k = 0; k < numPartials; ++k)
        levels[k] = levels[k] - std::min (levels[k], mask[k]);
}

// The dominance measure of limited amplitudes (measureDominance) with the lane-wise parts run two wide.
double measureDominanceFast (HarmonicTable& t, const double amplitudes[16]) noexcept
{
    double roots[numPartials];
    double slope = 0.0;
#ifdef ZARN_HARMONIC_SSE2
    const __m128d fifth = _mm_set1_pd (0.2);
    __m128d top = _mm_setzero_pd();
    for (int i = 0; i < numPartials; i += 2)
    {
        const __m128d m = _mm_mul_pd (fifth, _mm_loadu_pd (amplitudes + i));
        _mm_storeu_pd (t.maskedLevel + i, m);
        top = _mm_max_pd (top, m);
    }
    slope = std::max (_mm_cvtsd_f64 (top), _mm_cvtsd_f64 (_mm_unpackhi_pd (top, top)));
#else
    for (int i = 0; i < numPartials; ++i)
    {
        t.maskedLevel[i] = 0.2 * amplitudes[i];
        slope = std::max (slope, t.maskedLevel[i]);
    }
#endif
    slope = 0.4 * slope;

    maskPartialsOrdered (t.maskedLevel, t.erbRate, slope, t.maskAmount);

    double loudest = 0.0;
    double first = 0.0;
#ifdef ZARN_HARMONIC_SSE2
    __m128d vLoud = _mm_setzero_pd();
    for (int i = 0; i < numPartials; i += 2)
    {
        const __m128d u = _mm_div_pd (_mm_loadu_pd (t.maskedLevel + i), fifth);
        if (i == 0)
            first = _mm_cvtsd_f64 (u);
        vLoud = _mm_max_pd (vLoud, u);
        const __m128d index = _mm_set_pd ((double) (i + 2), (double) (i + 1));
        _mm_storeu_pd (roots + i, _mm_sqrt_pd (_mm_div_pd (u, index)));
    }
    loudest = std::max (_mm_cvtsd_f64 (vLoud), _mm_cvtsd_f64 (_mm_unpackhi_pd (vLoud, vLoud)));
#else
    for (int i = 0; i < numPartials; ++i)
    {
        const double u = t.maskedLevel[i] / 0.2;
        if (i == 0)
            first = u;
        loudest = std::max (loudest, u);
        roots[i] = std::sqrt (u / (double) (i + 1));
    }
#endif
    double rootSum = 0.0;
    for (int i = 0; i < numPartials; ++i)
        rootSum += roots[i];
    const double q = rootSum * rootSum;

    if (loudest > first)
        return q > loudest ? loudest / q : 1.0;
    return 0.0;
}

// tanh(2.48 x min(1, q)) / 2.48 for every partial that sits at or under its ceiling.
const double saturatedLimit = std::tanh (2.48 * 1.0) / 2.48;

// harmonicAmplitudes of a weighted variant from the brightness's precomputed power law: weighting, limiting
// (a partial at or under its ceiling takes the saturated constant instead of a tanh call) and the measure.
double weightedAmplitudes (HarmonicTable& t, const double law[16], double drive, double amplitudes[16]) noexcept
{
    double quotient[numPartials];
    double peak = 0.0;
#ifdef ZARN_HARMONIC_SSE2
    __m128d vPeak = _mm_setzero_pd();
    for (int i = 0; i < numPartials; i += 2)
    {
        const __m128d a = _mm_mul_pd (_mm_loadu_pd (law + i), _mm_loadu_pd (t.hipassGain + i));
        _mm_storeu_pd (amplitudes + i, a);
        vPeak = _mm_max_pd (vPeak, a);
    }
    peak = std::max (_mm_cvtsd_f64 (vPeak), _mm_cvtsd_f64 (_mm_unpackhi_pd (vPeak, vPeak)));
#else
    for (int i = 0; i < numPartials; ++i)
    {
        amplitudes[i] = law[i] * t.hipassGain[i];
        peak = std::max (peak, amplitudes[i]);
    }
#endif

    const double level = std::pow (10000.0, drive);
    const double saturated = saturatedLimit * level;
#ifdef ZARN_HARMONIC_SSE2
    const __m128d vPeakAll = _mm_set1_pd (peak);
    const __m128d vLevel = _mm_set1_pd (level);
    for (int i = 0; i < numPartials; i += 2)
    {
        // std::min (peak, gain) picks gain only when it is smaller; MINPD (gain, peak) does the same.
        const __m128d ceiling = _mm_min_pd (_mm_loadu_pd (t.hipassGain + i), vPeakAll);
        _mm_storeu_pd (quotient + i, _mm_div_pd (_mm_div_pd (ceiling, _mm_loadu_pd (amplitudes + i)), vLevel));
    }
#else
    for (int i = 0; i < numPartials; ++i)
        quotient[i] = (std::min (peak, t.hipassGain[i]) / amplitudes[i]) / level;
#endif
    for (int i = 0; i < numPartials; ++i)
    {
        const double a = amplitudes[i];
        if (a > 0.0)
        {
            const double q = quotient[i];
            amplitudes[i] = q >= 1.0 ? saturated * a : std::tanh (2.48 * q) / 2.48 * level * a;
        }
    }
    return measureDominanceFast (t, amplitudes);
}

struct WeightProducts
{
    double w[3][3][7];

    WeightProducts() noexcept
    {
        for (int db = 0; db < 3; ++db)
            for (int dh = 0; dh < 3; ++dh)
                for (int dp = 0; dp < 7; ++dp)
                    w[db][dh][dp] = brightWeights[db] * hipWeights[dh] * pitchWeights[dp];
    }
};

// Smooths a whole raw grid into one variant. Each partial keeps the reference's sum order; the partials of a
// cell run side by side so that the compiler can vectorise them.
void smoothGrid (const double* raw, int variant, double* finalCells) noexcept
{
    const WeightProducts weights;
    for (int j = 0; j < numBright; ++j)
        for (int k = 0; k < numHip; ++k)
            for (int m = 0; m < numPitch; ++m)
            {
                double sum[numPartials];
#ifdef ZARN_HARMONIC_SSE2
                __m128d lanes[numPartials / 2];
                for (auto& l : lanes)
                    l = _mm_setzero_pd();
#else
                for (auto& s : sum)
                    s = 0.0;
#endif
                for (int db = 0; db < 3; ++db)
                {
                    const int jj = clampIndex (j + db - 1, numBright - 1);
                    for (int dh = 0; dh < 3; ++dh)
                    {
                        const int kk = clampIndex (k + dh - 1, numHip - 1);
                        for (int dp = 0; dp < 7; ++dp)
                        {
                            const int mm = clampIndex (m + dp - 3, numPitch - 1);
                            const double* r = raw + rawIndex (jj, kk, mm) * numPartials;
#ifdef ZARN_HARMONIC_SSE2
                            const __m128d w = _mm_set1_pd (weights.w[db][dh][dp]);
                            for (int q = 0; q < numPartials / 2; ++q)
                                lanes[q] = _mm_add_pd (lanes[q], _mm_mul_pd (w, _mm_loadu_pd (r + 2 * q)));
#else
                            const double w = weights.w[db][dh][dp];
                            for (int p = 0; p < numPartials; ++p)
                                sum[p] += w * r[p];
#endif
                        }
                    }
                }
#ifdef ZARN_HARMONIC_SSE2
                for (int q = 0; q < numPartials / 2; ++q)
                    _mm_storeu_pd (sum + 2 * q, lanes[q]);
#endif
                double* out = finalCells + harmonicCellOffset (j, k, m);
                for (int p = 0; p < numPartials; ++p)
                    out[p * numVariants + variant] = sum[p];
            }
}

// The unweighted variants depend on brightness alone, so the smoothing of every (hipass, pitch) point adds the
// same 63 terms as any other: evaluate it once per brightness and copy.
void buildUnweightedVariant (HarmonicTable& t, bool evenPartials, double* finalCells) noexcept
{
    const WeightProducts weights;
    double raw[numBright][numPartials];
    for (int j = 0; j < numBright; ++j)
        computeHarmonicCell (t, gridBrightness (t, j), gridHipass (t, 0), gridFrequency (t, 0), false, evenPartials,
                             raw[j]);

    const int variant = variantIndex (false, evenPartials);
    for (int j = 0; j < numBright; ++j)
    {
        double sum[numPartials] = {};
        for (int db = 0; db < 3; ++db)
        {
            const int jj = clampIndex (j + db - 1, numBright - 1);
            for (int dh = 0; dh < 3; ++dh)
                for (int dp = 0; dp < 7; ++dp)
                {
                    const double w = weights.w[db][dh][dp];
                    for (int p = 0; p < numPartials; ++p)
                        sum[p] += w * raw[jj][p];
                }
        }
        for (int k = 0; k < numHip; ++k)
            for (int m = 0; m < numPitch; ++m)
            {
                double* out = finalCells + harmonicCellOffset (j, k, m);
                for (int p = 0; p < numPartials; ++p)
                    out[p * numVariants + variant] = sum[p];
            }
    }
}

// Raw cells of both weighted variants. The high-pass and ERB curves depend only on (hipass, pitch), the power law
// only on brightness, and the full-drive probe (brightness 1 for every cell) only on (hipass, pitch): each is
// computed once and reused.
void buildWeightedRawCells (HarmonicTable& t, double* rawOdd, double* rawAll) noexcept
{
    double law[2][numBright][numPartials];
    double probeLaw[2][numPartials];
    for (int e = 0; e < 2; ++e)
    {
        for (int j = 0; j < numBright; ++j)
            powerLaw (gridBrightness (t, j), e == 1, law[e][j]);
        powerLaw (1.0, e == 1, probeLaw[e]);
    }

    for (int k = 0; k < numHip; ++k)
        for (int m = 0; m < numPitch; ++m)
        {
            computePartialCurves (gridHipass (t, k), gridFrequency (t, m), t.hipassGain, t.erbRate);
            for (int e = 0; e < 2; ++e)
            {
                double* raw = e == 1 ? rawAll : rawOdd;
                bool probed = false;
                double probeMeasure = 0.0;
                double probeAmplitudes[numPartials];

                for (int j = 0; j < numBright; ++j)
                {
                    double* out = raw + rawIndex (j, k, m) * numPartials;
                    const double r0 = weightedAmplitudes (t, law[e][j], 0.0, out);
                    if (r0 > t.target)
                    {
                        if (! probed)
                        {
                            probeMeasure = weightedAmplitudes (t, probeLaw[e], 1.0, probeAmplitudes);
                            probed = true;
                        }
                        if (probeMeasure < t.target)
                        {
                            double lo = 0.0;
                            double hi = 1.0;
                            for (int step = 0; step < 15; ++step)
                            {
                                const double mid = (double) (float) ((lo + hi) / 2.0);
                                const double r = weightedAmplitudes (t, law[e][j], mid, out);
                                if (r > t.target)
                                    lo = mid;
                                else
                                    hi = mid;
                            }
                        }
                        else
                        {
                            std::copy (probeAmplitudes, probeAmplitudes + numPartials, out);
                        }
                    }
                    normaliseToSum (out, 1.0);
                }
            }
        }
}

double* sharedHarmonicCells()
{
    // Built by the first table of the process; the static's initialisation is thread-safe, and the cells are
    // never written again, so every instance and thread reads them without a lock.
    static const std::unique_ptr<double[]> cells = [] {
        auto c = std::make_unique<double[]> (HarmonicTable::numCellValues);
        computeHarmonicCells (c.get());
        return c;
    }();
    return cells.get();
}
} // namespace

void setHarmonicTableHeader (HarmonicTable& t) noexcept
{
    t.target = 0.14285714285714288;
    t.brightMin = 0.0;
    t.brightStep = 0.06666666666666667;
    t.brightLast = numBright - 1;
    t.hipMin = 18.35;
    t.hipStep = 7.008;
    t.hipLast = numHip - 1;
    // Natural-log form on purpose: log2 gives a pitchStep one bit apart, which shifts every pitch grid point.
    t.pitchMin = std::log (0.03715909090909091) / std::log (2.0) * 12.0 + 69.0;
    t.pitchStep = (std::log (17.959386363636362) / std::log (2.0) * 12.0 + 69.0 - t.pitchMin) / 30.0;
    t.pitchLast = numPitch - 1;
}

void buildHarmonicTable (HarmonicTable& table, const ParamSmoother* params)
{
    setHarmonicTableHeader (table);
    table.params = params;
    table.finalCells = sharedHarmonicCells();
}

void normaliseToSum (double amplitudes[16], double total) noexcept
{
    double sum = 0.0;
    for (int i = 0; i < numPartials; ++i)
        sum += amplitudes[i];
    const double factor = sum != 0.0 ? total / sum : 0.0;
    for (int i = 0; i < numPartials; ++i)
        amplitudes[i] *= factor;
}

void maskPartials (double levels[16], const double erbRates[16], double slope, double mask[16]) noexcept
{
    for (int k = 0; k < numPartials; ++k)
        mask[k] = 0.0;

    for (int p = 0; p < numPartials; ++p)
    {
        const double up = levels[p];
        // Returns false when the masker's reach has run out at a quieter partial.
        auto maskOne = [&] (int k) {
            if (! (up > levels[k]))
                return true;
            const double m = std::max (0.0, up - slope * std::fabs (erbRates[p] - erbRates[k]));
            const double r = 1.0 - levels[k] / up;
            mask[k] += m * (r * r);
            return m != 0.0;
        };

        for (int k = p + 1; k < numPartials; ++k)
            if (! maskOne (k))
                break;
        // The lower side runs up from partial 1, not down from the masker: a lowest quieter partial out of reach
        // ends the scan before any closer one.
        for (int k = 0; k < p; ++k)
            if (! maskOne (k))
                break;
    }

    for (int k = 0; k < numPartials; ++k)
        levels[k] = levels[k] - std::min (levels[k], mask[k]);
}

double limitAndMeasure (HarmonicTable& t, double amplitudes[16], double drive) noexcept
{
    double peak = amplitudes[0];
    for (int i = 1; i < numPartials; ++i)
        peak = std::max (peak, amplitudes[i]);

    const double level = std::pow (10000.0, drive);
    for (int i = 0; i < numPartials; ++i)
    {
        const double a = amplitudes[i];
        if (a > 0.0)
        {
            const double q = (std::min (peak, t.hipassGain[i]) / a) / level;
            amplitudes[i] = std::tanh (2.48 * std::min (1.0, q)) / 2.48 * level * a;
        }
    }
    return measureDominance (t, amplitudes);
}

double harmonicAmplitudes (HarmonicTable& t, double amplitudes[16], double brightness, double drive,
                           bool hipassWeighting, bool evenPartials) noexcept
{
    powerLaw (brightness, evenPartials, amplitudes);
    if (! hipassWeighting)
        return 0.0;
    for (int i = 0; i < numPartials; ++i)
        amplitudes[i] *= t.hipassGain[i];
    return limitAndMeasure (t, amplitudes, drive);
}

void computeHarmonicCell (HarmonicTable& t, double brightness, double hipass, double frequency,
                          bool hipassWeighting, bool evenPartials, double out[16]) noexcept
{
    computePartialCurves (hipass, frequency, t.hipassGain, t.erbRate);

    const double r0 = harmonicAmplitudes (t, out, brightness, 0.0, hipassWeighting, evenPartials);
    if (r0 > t.target)
    {
        // The probe runs at brightness 1 whatever the cell's brightness.
        const double r1 = harmonicAmplitudes (t, out, 1.0, 1.0, hipassWeighting, evenPartials);
        if (r1 < t.target)
        {
            double lo = 0.0;
            double hi = 1.0;
            for (int step = 0; step < 15; ++step)
            {
                const double mid = (double) (float) ((lo + hi) / 2.0);
                const double r = harmonicAmplitudes (t, out, brightness, mid, hipassWeighting, evenPartials);
                if (r > t.target)
                    lo = mid;
                else
                    hi = mid;
            }
        }
    }
    // The cell keeps whatever the last evaluation left in out.
    normaliseToSum (out, 1.0);
}

void computeHarmonicCellsReference (double* finalCells)
{
    HarmonicTable t;
    setHarmonicTableHeader (t);
    std::vector<double> raw (rawCellCount * numPartials);

    for (int w = 0; w < 2; ++w)
        for (int e = 0; e < 2; ++e)
        {
            for (int j = 0; j < numBright; ++j)
                for (int k = 0; k < numHip; ++k)
                    for (int m = 0; m < numPitch; ++m)
                        computeHarmonicCell (t, gridBrightness (t, j), gridHipass (t, k), gridFrequency (t, m),
                                             w == 1, e == 1, raw.data() + rawIndex (j, k, m) * numPartials);

            const int variant = variantIndex (w == 1, e == 1);
            for (int j = 0; j < numBright; ++j)
                for (int k = 0; k < numHip; ++k)
                    for (int m = 0; m < numPitch; ++m)
                        smoothCellReference (raw.data(), j, k, m, variant, finalCells);
        }
}

void computeHarmonicCells (double* finalCells)
{
    HarmonicTable t;
    setHarmonicTableHeader (t);

    buildUnweightedVariant (t, false, finalCells);
    buildUnweightedVariant (t, true, finalCells);

    std::vector<double> rawOdd (rawCellCount * numPartials);
    std::vector<double> rawAll (rawCellCount * numPartials);
    buildWeightedRawCells (t, rawOdd.data(), rawAll.data());
    smoothGrid (rawOdd.data(), variantIndex (true, false), finalCells);
    smoothGrid (rawAll.data(), variantIndex (true, true), finalCells);
}

namespace
{
// Grid index and fraction along one axis. The comparisons run in double before any conversion, so NaN (taken
// as below the axis), infinities and huge values clamp to an end point and never index outside the grid.
void axisPosition (double value, double min, double step, int last, int& index, double& fraction) noexcept
{
    if (! (value >= min))
    {
        index = 0;
        fraction = 0.0;
        return;
    }
    const double t = (value - min) / step;
    if (t >= (double) last)
    {
        index = last - 1;
        fraction = 1.0;
        return;
    }
    index = (int) t;
    fraction = t - (double) index;
}
} // namespace

void lookupHarmonics (const HarmonicTable& t, double brightness, double revealHipass, double frequency,
                      double out[16]) noexcept
{
    const double pitch = 12.0 * std::log (frequency / 440.0) / std::log (2.0) + 69.0;

    int j, k, m;
    double fj, fk, fm;
    axisPosition (brightness, t.brightMin, t.brightStep, t.brightLast, j, fj);
    axisPosition (revealHipass, t.hipMin, t.hipStep, t.hipLast, k, fk);
    axisPosition (pitch, t.pitchMin, t.pitchStep, t.pitchLast, m, fm);

    const double color = (double) t.params[ParamIndex::color].value;
    const double reveal = (double) t.params[ParamIndex::revealRate].value;
    const double wv[numVariants] = { (1.0 - color) * (1.0 - reveal), color * (1.0 - reveal),
                                     (1.0 - color) * reveal, color * reveal };

    const double wj[2] = { 1.0 - fj, fj };
    const double wk[2] = { 1.0 - fk, fk };
    const double wm[2] = { 1.0 - fm, fm };
    const double* corners[8];
    double cornerWeights[8];
    int c = 0;
    for (int dj = 0; dj < 2; ++dj)
        for (int dk = 0; dk < 2; ++dk)
            for (int dm = 0; dm < 2; ++dm, ++c)
            {
                corners[c] = t.finalCells + harmonicCellOffset (j + dj, k + dk, m + dm);
                cornerWeights[c] = wj[dj] * wk[dk] * wm[dm];
            }

    for (int p = 0; p < numPartials; ++p)
    {
        double sum = 0.0;
        for (int c2 = 0; c2 < 8; ++c2)
        {
            const double* v = corners[c2] + p * numVariants;
            const double mixed = wv[0] * v[0] + wv[1] * v[1] + wv[2] * v[2] + wv[3] * v[3];
            sum += cornerWeights[c2] * mixed;
        }
        out[p] = std::max (0.0, sum);
    }
}
