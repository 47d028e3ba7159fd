#include "sampling/nine_point_warp.h"
#include "sampling/vec3.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace {

// Nine values within this fraction of each other make the warp the identity.
constexpr double kWarpTolerance = 1e-6;

double lerp(double t, double a, double b) { return (1.0 - t) * a + t * b; }

WarpAxis warpAxis(double knot) { return {knot, {1.0 / knot, 1.0 / (1.0 - knot)}}; }

// The integral over [0, 1] of the piecewise linear function through a, b, c at 0, k and 1.
double piecewiseIntegral(double k, double a, double b, double c)
{
    return 0.5 * (k * (a + b) + (1.0 - k) * (b + c));
}

// Where the integral from the piece's start, of a density linear from a to b over the piece of
// length `length` (slope (b - a) / length), reaches `mass`: x solves a x + slope x^2 / 2 =
// mass, in the form without cancellation, 2 mass / (a + sqrt(a^2 + 2 slope mass)).
double invertLinearPiece(double mass, double a, double b, double inverseLength)
{
    const double root = std::sqrt(std::max(0.0, a * a + 2.0 * (b - a) * inverseLength * mass));
    return 2.0 * mass / (a + root);
}

// Inverts the distribution on [0, 1] whose density is linear over [0, k] and [k, 1], through a,
// b, c at 0, k and 1 (all > 0), `firstMass` being its integral over [0, k] and `mass` the whole.
double invertPiecewiseLinear(double xi, const WarpAxis& axis, double a, double b, double c,
                             double firstMass, double mass)
{
    const double target = xi * mass;
    if (target < firstMass) return clampTo(invertLinearPiece(target, a, b, axis.inverse[0]), 0.0, axis.knot);
    const double x = axis.knot + invertLinearPiece(target - firstMass, b, c, axis.inverse[1]);
    return clampTo(x, axis.knot, 1.0);
}

double lerp3(double x, const WarpAxis& axis, double a, double b, double c)
{
    return x < axis.knot ? lerp(x * axis.inverse[0], a, b)
                         : lerp(clampTo((x - axis.knot) * axis.inverse[1], 0.0, 1.0), b, c);
}

} // namespace

WarpKnots warpKnotsThrough(double u, double v)
{
    auto knot = [](double x) { return std::isnan(x) ? 0.5 : clampTo(x, kLeastKnot, 1.0 - kLeastKnot); };
    return {knot(u), knot(v)};
}

NinePointWarp fitNinePointWarp(const double values[3][3], WarpKnots knots)
{
    NinePointWarp warp = {};
    for (double knot : {knots.u, knots.v})
        if (!(knot >= kLeastKnot && knot <= 1.0 - kLeastKnot)) return warp;
    double most = 0.0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            if (!(values[i][j] >= 0.0) || !std::isfinite(values[i][j])) return warp;
            most = std::max(most, values[i][j]);
        }
    if (!(most > 0.0)) return warp;
    warp.axisU = warpAxis(knots.u);
    warp.axisV = warpAxis(knots.v);
    const double scale = 1.0 / most;
    double least = 1.0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            warp.value[i][j] = std::max(kWarpFloor, values[i][j] * scale);
            least = std::min(least, warp.value[i][j]);
        }
    const auto& v = warp.value;
    for (int i = 0; i < 3; ++i) warp.marginal[i] = piecewiseIntegral(knots.v, v[i][0], v[i][1], v[i][2]);
    const double* m = warp.marginal;
    warp.firstMass = 0.5 * knots.u * (m[0] + m[1]);
    warp.mass = piecewiseIntegral(knots.u, m[0], m[1], m[2]);
    warp.active = 1.0 - least > kWarpTolerance;
    return warp;
}

WarpedPoint warpPoint(const NinePointWarp& w, double u, double v)
{
    u = clampTo(u, 0.0, 1.0);
    v = clampTo(v, 0.0, 1.0);
    if (!w.active) return {u, v, 1.0};
    const double* m = w.marginal;
    const double warpedU = invertPiecewiseLinear(u, w.axisU, m[0], m[1], m[2], w.firstMass, w.mass);
    const int column = warpedU < w.axisU.knot ? 0 : 1;
    const double within = clampTo((warpedU - column * w.axisU.knot) * w.axisU.inverse[column], 0.0, 1.0);
    double atU[3];
    for (int j = 0; j < 3; ++j) atU[j] = lerp(within, w.value[column][j], w.value[column + 1][j]);
    const double firstMass = 0.5 * w.axisV.knot * (atU[0] + atU[1]);
    const double mass = firstMass + 0.5 * (1.0 - w.axisV.knot) * (atU[1] + atU[2]);
    const double warpedV = invertPiecewiseLinear(v, w.axisV, atU[0], atU[1], atU[2], firstMass, mass);
    const double value = lerp3(warpedV, w.axisV, atU[0], atU[1], atU[2]);
    return {warpedU, warpedV, w.mass / value};
}
