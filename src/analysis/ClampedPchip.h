#pragma once

#include <math.h> // Boost's PCHIP calls an unqualified isnan
#include <boost/math/interpolators/pchip.hpp>

#include <utility>
#include <vector>

/** Monotone piecewise cubic Hermite curve whose argument is clamped to its first and last knot:
    the library throws outside them, and no analysis may throw. */
class ClampedPchip
{
public:
    /** Needs at least four knots with strictly increasing abscissas. */
    ClampedPchip(std::vector<double> xs, std::vector<double> ys)
        : first(xs.front()), last(xs.back()), curve(std::move(xs), std::move(ys))
    {
    }

    /** The curve at x, or at the nearer end knot when x lies outside them (the first knot for NaN). */
    double operator()(double x) const { return curve(x > first ? (x < last ? x : last) : first); }

private:
    double first;
    double last;
    boost::math::interpolators::pchip<std::vector<double>> curve;
};
