#include "sampling/nine_point_warp.h"
#include "sampling/vec3.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

namespace {

// Nine values within this fraction of each other make the warp the identity: the jittered grid's
// strata already follow so smooth a density all but exactly, and a warped sample costs more time
// than it would save noise. A tenth was set together with the importance sampler's least solid
// angles and measured with them in renders of the examples (docs/performance.md); it was not
// measured alone.
constexpr double kWarpTolerance = 0.1;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

double lerp(double t, double a, double b) { return (1.0 - t) * a + t * b; }

constexpr WarpAxis warpAxis(double knot)
{
    return {knot, {0.0, knot}, {knot, 1.0 - knot}, {1.0 / knot, 1.0 / (1.0 - knot)}};
}
constexpr WarpAxis kMiddleAxis = warpAxis(0.5); // the usual knot, without its divisions

WarpAxis axisThrough(double knot) { return knot == 0.5 ? kMiddleAxis : warpAxis(knot); }

// The integral over [0, 1] of the piecewise linear function through a, b, c at 0, k and 1.
double piecewiseIntegral(double k, double a, double b, double c)
{
    return 0.5 * (k * (a + b) + (1.0 - k) * (b + c));
}

// One axis's inverse: where the integral of the density, piecewise linear through a, b, c at 0,
// k and 1, reaches xi times its whole `mass` (`firstMass` over [0, k]), and the density there.
// On the piece from a0 to a1 (length L, slope (a1 - a0) / L), the point x from the piece's start
// solves a0 x + slope x^2 / 2 = m, without cancellation as 2 m / (a0 + root), where
// root = sqrt(a0^2 + 2 slope m) is the density at x itself. The piece is picked by selection, not
// by a branch: a random xi would mispredict it half the time.
struct Inverted {
    double x;       // in [0, 1]
    double within;  // x's place along its piece, in [0, 1]
    int piece;      // 0 below the knot, 1 above
    double density; // the interpolated density at x
};
// a0 a0 and 2 (a1 - a0) / L of the piece from a0 to a1, as the inverse multiplies them out.
double squareOf(double a0) { return a0 * a0; }
double slopeOf(double a0, double a1, double inverseLength) { return 2.0 * (a1 - a0) * inverseLength; }

// The inverse on the piece from a0, given its square and slope (squareOf, slopeOf), for the mass m
// within the piece.
[[gnu::always_inline]] inline Inverted invertOnPiece(const WarpAxis& axis, int piece, double a0, double square,
                                                     double slope, double m)
{
    const double inverseLength = axis.inverse[piece];
    const double root = std::sqrt(std::max(0.0, square + slope * m));
    const double within = std::min(std::max(2.0 * m / (a0 + root) * inverseLength, 0.0), 1.0);
    return {axis.start[piece] + within * axis.length[piece], within, piece, root};
}

[[gnu::always_inline]] inline Inverted invertPiecewiseLinear(double xi, const WarpAxis& axis, const double values[3],
                                                             double firstMass, double mass)
{
    const double target = xi * mass;
    const int piece = int(target >= firstMass);
    const double a0 = values[piece];
    return invertOnPiece(axis, piece, a0, squareOf(a0), slopeOf(a0, values[piece + 1], axis.inverse[piece]),
                         target - piece * firstMass);
}

} // namespace

WarpKnots warpKnotsThrough(double u, double v)
{
    auto knot = [](double x) { return std::isnan(x) ? 0.5 : clampTo(x, kLeastKnot, 1.0 - kLeastKnot); };
    return {knot(u), knot(v)};
}

void fitNinePointWarp(NinePointWarp& warp, const double values[3][3], WarpKnots knots)
{
    warp.active = false; // an identity reads nothing else
    for (double knot : {knots.u, knots.v})
        if (!(knot >= kLeastKnot && knot <= 1.0 - kLeastKnot)) return;
    double most = 0.0;
    bool usable = true;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            usable &= values[i][j] >= 0.0 && values[i][j] < kInfinity;
            most = std::max(most, values[i][j]);
        }
    if (!usable || !(most > 0.0)) return;
    warp.axisU = axisThrough(knots.u);
    warp.axisV = axisThrough(knots.v);
    const double floor = kWarpFloor * most, scale = 1.0 / most;
    double least = most;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const double value = std::max(floor, values[i][j]);
            least = std::min(least, value);
            warp.value[i][j] = value * scale;
        }
    least *= scale;
    const auto& v = warp.value;
    for (int i = 0; i < 3; ++i) warp.marginal[i] = piecewiseIntegral(knots.v, v[i][0], v[i][1], v[i][2]);
    const double* m = warp.marginal;
    for (int piece = 0; piece < 2; ++piece) {
        warp.marginalSquare[piece] = squareOf(m[piece]);
        warp.marginalSlope[piece] = slopeOf(m[piece], m[piece + 1], warp.axisU.inverse[piece]);
    }
    warp.firstMass = 0.5 * knots.u * (m[0] + m[1]);
    warp.mass = piecewiseIntegral(knots.u, m[0], m[1], m[2]);
    warp.active = 1.0 - least > kWarpTolerance;
    return;
}

WarpedPoint warpPoint(const NinePointWarp& w, double u, double v)
{
    u = clampTo(u, 0.0, 1.0);
    v = clampTo(v, 0.0, 1.0);
    if (!w.active) return {u, v, 1.0};
    const double target = u * w.mass;
    const int piece = int(target >= w.firstMass);
    const Inverted warpedU = invertOnPiece(w.axisU, piece, w.marginal[piece], w.marginalSquare[piece],
                                           w.marginalSlope[piece], target - piece * w.firstMass);
    const double* low = w.value[warpedU.piece];
    const double* high = w.value[warpedU.piece + 1];
    double atU[3];
    for (int j = 0; j < 3; ++j) atU[j] = lerp(warpedU.within, low[j], high[j]);
    const double firstMass = 0.5 * w.axisV.knot * (atU[0] + atU[1]);
    const double mass = firstMass + 0.5 * (1.0 - w.axisV.knot) * (atU[1] + atU[2]);
    const Inverted warpedV = invertPiecewiseLinear(v, w.axisV, atU, firstMass, mass);
    return {warpedU.x, warpedV.x, w.mass / warpedV.density};
}
