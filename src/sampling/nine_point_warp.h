// A warp of the unit square by a piecewise-bilinear density through nine values.
//
// The values sit at the points (u_i, v_j) of the square, u in {0, knotU, 1} and v in
// {0, knotV, 1}: its corners, four points on its edges and one inside (by default the middles of
// the edges and the middle). Between them the density is bilinear on each of the four patches. A point is drawn by inverting the marginal density of u (piecewise linear over
// the two halves of [0, 1]) and then the conditional density of v at that u (likewise), both in
// closed form (after Hart, Pharr, Muller, Lopes, McGuire and Shirley, "Practical Product Sampling
// by Fitting and Composing Warps", Eurographics Symposium on Rendering, 2020). The map keeps the
// square's order, so the jittered grid's strata stay strata.
#pragma once

// The values are scaled to their largest and floored at this, so that the density never
// vanishes and the weights it gives (1 / density) stay at most 1 / kWarpFloor times the mean.
inline constexpr double kWarpFloor = 0.01;

// One axis of the warp: its knots 0, k, 1 and what inverting a piecewise-linear density on it
// takes, so that a sample needs no division but the one per piece.
struct WarpAxis {
    double knot;         // k, in (0, 1)
    double start[2];     // 0 and k: where each piece starts
    double length[2];    // k and 1 - k
    double inverse[2];   // 1 / k and 1 / (1 - k): each piece's length, inverted
};

struct NinePointWarp {
    WarpAxis axisU, axisV;
    double value[3][3]; // value[i][j] at (u_i, v_j), scaled and floored
    double marginal[3]; // integral over v of the interpolated values at u_i
    double marginalSquare[2]; // per piece of u: its first marginal value squared
    double marginalSlope[2];  // and twice its slope, so that a sample's u waits on fewer steps
    double firstMass;   // integral of the marginal over [0, knotU]
    double mass;        // integral of the interpolated values over the square: their mean
    bool active;        // false: the identity (nine values alike, or none usable); then
                        // nothing else is read
};

// The knots of the warp's inner lines: the middle, or where the density is to bend.
struct WarpKnots {
    double u = 0.5, v = 0.5;
};

// Knots through (u, v), kept at least kLeastKnot from the edges (a NaN gives the middle). Nearer
// the edges the wide patches fit the rest of the density worse than the knot gains at its peak:
// measured on a 1 x 1 light under each falloff, 0.3 left the least noise over spots below,
// beside and above a corner of it (0.05, 0.2 and 0.5 tried).
inline constexpr double kLeastKnot = 0.3;
WarpKnots warpKnotsThrough(double u, double v);

// The warp whose density follows `values` at the knots (any non-negative scale; a value that is
// not finite, all of them zero, values within a tenth of each other, or a knot outside
// [kLeastKnot, 1 - kLeastKnot], leaves the square as it is).
void fitNinePointWarp(NinePointWarp& warp, const double values[3][3], WarpKnots knots = {});

// A warped point of the square and the warp's density there (1 on average over the square),
// as its inverse: what a sample so drawn is weighted by.
struct WarpedPoint {
    double u, v;
    double inverseDensity;
};

// (u, v) in [0, 1]^2 warped; the identity, with density 1, when the warp is not active.
// Values outside the square are clamped into it.
WarpedPoint warpPoint(const NinePointWarp& warp, double u, double v);
