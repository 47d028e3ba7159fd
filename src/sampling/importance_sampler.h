// Importance sampling of a rectangular light: the grid's cells drawn where the light a spot
// receives is strongest, each sample's intensity weighted so that the sum stays unbiased.
//
// What a sample brings. The host multiplies each sample's light by its colour, intensity and
// (1 - attenuation), by the light item's falloff f over the sample's distance d, and, for a spot
// on a surface, by the receiver's cosine cos_r (clamped at 0). With the default attenuation
// (1 - |cos_l|, cos_l the cosine at the light) the part the light's geometry decides is
//
//     g = |cos_l| cos_r+ f(d)   per unit of the rectangle's area, or
//     g = cos_r+ f(d) d^2       per unit of solid angle seen from the spot (dA = d^2 / |cos_l| dw).
//
// A sampler draws points with a density close to g, in one of two measures:
// - Area: the unit square is the rectangle itself, warped by a density fitted to g per area.
//   Without falloff (the host's default), g per area is the two cosines, smooth over the light,
//   and the fit follows it closely.
// - Solid Angle: the unit square is mapped onto the rectangle by solid angle (the spherical
//   rectangle, solid_angle.h), warped by a density fitted to g per solid angle. Under an inverse
//   square falloff g per solid angle is the receiver's cosine alone, under inverse distance that
//   cosine times d, both far flatter there than g per area close to the light.
// Either way the density is the nine-point warp (nine_point_warp.h) through g at the images of
// the square's corners, edge middles and middle.
//
// The horizon. Where the plane of the spot's surface cuts the light, the part below it gives
// nothing. The sampler then samples the smallest part of the rectangle (a rectangle of its own,
// along the same edges) that holds everything above the horizon; g falls to 0 along the
// horizon, which the warp follows, instead of a crease across the light.
//
// The weight. The grid walk's point is uniform over the area A: the host's sum estimates
// (1/A) integral of whatever the host and the light make of a sample. A point drawn with the
// area density p (per unit area) gets the weight w = (1/A) / p, so that the sum estimates the
// same integral, under any falloff, colour or attenuation: the estimator is unbiased, and the
// weights average to 1. For a part of share a of the rectangle and the warp's density q:
//     Area:        w = a / q
//     Solid Angle: w = a Omega d^3 / (A_part h q)   (h the spot's distance from the plane)
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "host/light_handler.h"
#include "sampling/nine_point_warp.h"
#include "sampling/solid_angle.h"
#include "sampling/vec3.h"

// What the host multiplies a sample's light by over its distance: the light item's falloff.
struct SampleFalloff {
    int32_t kind; // LightFalloff
    double range; // r, world units
};

// f(d): none 1; linear max(0, 1 - d / r); inverse distance r / d; inverse square (r / d)^2.
// 0 where it cannot be formed (no distance, a range that is not positive and finite).
// Inline: a sampler's set-up takes it at nine points.
inline double falloffAt(const SampleFalloff& falloff, double distance)
{
    if (!(distance > 0.0) || !std::isfinite(distance)) return 0.0;
    if (falloff.kind == kFalloffNone) return 1.0;
    const double range = falloff.range;
    if (!(range > 0.0) || !std::isfinite(range)) return 0.0;
    switch (falloff.kind) {
    case kFalloffLinear: return std::max(0.0, 1.0 - distance / range);
    case kFalloffInverseDistance: return range / distance;
    case kFalloffInverseSquare: return (range / distance) * (range / distance);
    default: return 1.0; // a kind the host does not have: no falloff
    }
}

// The measure the unit square is laid on the rectangle by.
enum class SamplingBase : int32_t {
    Grid,       // the grid's own points, weight 1: the call samples by area, unwarped
    Area,       // the (part of the) rectangle itself, warped
    SolidAngle, // the (part of the) rectangle as seen from the spot, warped
};

// The largest weight a sampler gives. Area: a / q <= 1 / kWarpFloor. Solid Angle: without the
// warp w = Omega d^3 / (A h); since Omega = integral of h / d^3 over the area, it is at most
// A h / dmin^3, so w <= (dmax / dmin)^3 <= (1 + D / h)^3 with D the diagonal, and a usable call
// has h >= kMinPlaneDistance D; the warp adds at most 1 / kWarpFloor. The clamp only catches
// rounding at that edge.
inline constexpr double kMaxSampleWeight =
    (1.0 + 1.0 / kMinPlaneDistance) * (1.0 + 1.0 / kMinPlaneDistance) *
    (1.0 + 1.0 / kMinPlaneDistance) / kWarpFloor;

// The spot a call lights, as the sampler sees it.
struct SampledSpot {
    Vec3 position;
    const Vec3* surfaceNormal; // its unit normal when it lies on a surface, else null
    SampleFalloff falloff;
};

// The part of the rectangle a sampler draws from: [s0, s0 + sSpan] x [t0, t0 + tSpan] of the
// unit square whose s runs along right and t along up.
struct RectanglePart {
    double s0, sSpan;
    double t0, tSpan;
};

struct ImportanceSampler {
    SamplingBase base;
    Vec3 centre, right, up;       // the whole rectangle: centre +- right/2 +- up/2
    RectanglePart part;           // what is sampled
    SphericalRectangle spherical; // the part as seen from the spot (Solid Angle)
    NinePointWarp warp;
    double weightScale; // Area: the part's share a; Solid Angle: a Omega / (A_part h)
    bool boundedPoints; // every point of the rectangle lies well within the doubles' range, so
                        // that a sample's point needs no check
};

// One sample on the rectangle.
struct ImportanceSample {
    Vec3 point;    // on the rectangle
    double s;      // its place along right: 0 at the -right edge, 1 at the +right edge
    double t;      // its place along up: 0 at the lower edge, 1 at the upper edge
    double weight; // w, in [0, kMaxSampleWeight]: what the sample's intensity is multiplied by
};

// Prepares the sampling of the rectangle (centre +- right/2 +- up/2) for the spot, once per
// evaluate call of a grid of gridSize x gridSize cells, in the measure that serves its falloff
// (Grid when nothing serves better: the light small from the spot, for the grid's size).
ImportanceSampler prepareImportanceSampler(const SampledSpot& spot, Vec3 centre, Vec3 right, Vec3 up,
                                           int32_t gridSize);

// The same in a given measure (Grid when it cannot be formed from this spot).
ImportanceSampler prepareImportanceSamplerIn(SamplingBase base, const SampledSpot& spot,
                                             Vec3 centre, Vec3 right, Vec3 up);

// The sample for (u, v) in [0, 1]^2 (values outside are clamped into it), for a sampler whose
// base is not Grid. Always finite; a sample whose weight cannot be formed has weight 0.
ImportanceSample importanceSample(const ImportanceSampler& sampler, double u, double v);
