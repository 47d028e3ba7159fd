// Solid-angle sampling of a rectangular light, with the receiver's cosine folded in.
//
// The grid walk spreads its N x N jittered points evenly over the rectangle's area. Seen from a
// spot close to the light, most of those points lie where the rectangle is seen at a grazing
// angle or far off, and the few near the spot carry most of the light. Sampling by solid angle
// instead spreads the points evenly over the part of the sky the rectangle covers as seen from
// the spot.
//
// The spherical rectangle (Urena, Fajardo and King, "An Area-Preserving Parametrization for
// Spherical Rectangles", Computer Graphics Forum 32(4), 2013). In a frame whose x and y run
// along the rectangle's edges and whose z is its normal turned toward the spot, the rectangle
// is [x0, x1] x [y0, y1] at height z0 < 0 below the spot. The four planes through the spot and
// an edge cut the unit sphere in a spherical quadrilateral with interior angles g0..g3; its
// area, the solid angle, is Omega = g0 + g1 + g2 + g3 - 2 pi. Each interior angle has a closed
// form in the corner coordinates, and the excess of each over pi/2 is summed directly, so that a
// small Omega is not the difference of two large numbers. The parametrization maps (u, v) in
// [0, 1]^2 to the rectangle so that equal areas of the square cover equal solid angles: u picks
// the x of a line across the rectangle by the solid angle to its left (u Omega), solved in closed
// form; v then picks y along that line by the sine of the elevation, linear in v. So each cell of
// the jittered grid covers 1/N^2 of the solid angle, and the grid's stratification is kept.
//
// The receiver's cosine (after Hart, Pharr, Muller, Lopes, McGuire and Shirley, "Practical
// Product Sampling by Fitting and Composing Warps", Eurographics Symposium on Rendering, 2020).
// When the spot lies on a surface, the light it receives carries the cosine between its normal
// and each direction. That cosine is taken at nine points of the rectangle, the images of the
// square's corners, edge midpoints and centre under the parametrization, and the unit square is
// first warped by the piecewise-bilinear density through those nine values (four bilinear
// patches): u by inverting the marginal density, v by inverting the conditional one at that u,
// each piecewise linear over the two halves of [0, 1]. The centre and the midpoints matter close
// below a light, where the four corners are seen alike and only the middle faces the spot.
// Values are clamped below by kCosineFloor so the density never vanishes where part of the
// light is above the horizon; where the horizon cuts the light (a value at the floor), the warp
// goes through the four corners alone, which fits the crease of the clamped cosine better.
//
// The weight. The grid walk's point is uniform over the area A: the host's sum of its samples
// estimates (1/A) * integral of f over the rectangle, for whatever f the host and the light
// make of a sample (colour, intensity, attenuation, falloff, the spot's cosine). A point
// sampled by solid angle has the area density cos_light / (d^2 Omega); with the warp that
// density is multiplied by the warp's density p(u, v). Multiplying a sample's intensity by
//
//     w = (1 / A) / density = Omega d^2 / (A |cos_light| p(u, v))
//
// makes the sum estimate the same (1/A) * integral: the estimator is unbiased under any falloff,
// and equal to the area estimate in expectation. The average of w over the samples is 1.
#pragma once

#include <cstdint>

#include "sampling/vec3.h"

// The lights' "Sampling" setting: where the grid's points go. Area, the default, spreads them
// evenly over the rectangle; Solid Angle spreads them evenly over the rectangle as seen from the
// spot, weighting each sample's intensity so that the light's total stays the same.
enum LightSampling : int32_t { kSamplingArea = 0, kSamplingSolidAngle = 1 };
inline constexpr int32_t kSamplingChoices = 2;
// The popup's entries, in the order of LightSampling.
inline constexpr const char* kSamplingNames[] = {"Area", "Solid Angle", nullptr};

// A spot nearer the light's plane than this fraction of the rectangle's diagonal falls back to
// area sampling: below it the parametrization's square roots lose more than about 1e-8 of their
// precision, and the weight's bound (below) grows as the cube of its inverse.
inline constexpr double kMinPlaneDistance = 1e-4;

// A solid angle below this (steradians; a 1 x 1 light seen from 1000 away) falls back to area
// sampling: Omega is a sum of angles of order pi/2 near the light's plane, each exact to about
// 1e-16, so below 1e-6 it would no longer be exact to 1e-9 of itself. There the light is so
// small from the spot that area sampling is as good.
inline constexpr double kMinSolidAngle = 1e-6;

// The least value of the cosine warp, so that its density never vanishes.
inline constexpr double kCosineFloor = 0.01;

// The largest weight a usable sampler gives. Without the warp w = Omega d^3 / (A h), h the
// spot's distance from the plane; since Omega = integral of h / d^3 over the area, it is at
// most A h / dmin^3, so w <= (dmax / dmin)^3 <= (1 + D / h)^3 with D the diagonal, and a usable
// call has h >= kMinPlaneDistance D. The warp's density is at least min / mean of its nine
// values, hence 1 / p <= 1 / kCosineFloor. The clamp only catches rounding at that edge.
inline constexpr double kMaxSampleWeight =
    (1.0 + 1.0 / kMinPlaneDistance) * (1.0 + 1.0 / kMinPlaneDistance) *
    (1.0 + 1.0 / kMinPlaneDistance) / kCosineFloor;

// The rectangle as seen from the spot, in its local frame.
struct SphericalRectangle {
    Vec3 centre, right, up; // the rectangle, as given: centre +- right/2 +- up/2
    double x0, x1;          // its extent along right, relative to the spot
    double y0, y1;          // its extent along up, relative to the spot
    double height;          // -z0: the spot's distance from the rectangle's plane, > 0
    double b0, b1;          // z components of the unit normals of the planes of edges y0 and y1
    double uStart;          // the parametrization's angle at u = 0, less pi
    double solidAngle;      // Omega
    double area;            // A
    double inverseWidth;    // 1 / (x1 - x0)
    double inverseHeight;   // 1 / (y1 - y0)
    double weightScale;     // Omega / (A height): the weight is this times d^3 / p(u, v)
};

// The receiver's cosine at the nine points of the square (0, 1/2, 1)^2: value[i][j] at
// u = i / 2, v = j / 2, with the marginal density's values at u = 0, 1/2, 1 and the mean.
struct CosineWarp {
    double value[3][3];
    double marginal[3]; // integral over v of the density at u = i / 2, times its mean
    double inverseMean; // 1 / the integral of the interpolated values over the square
    bool active;        // false: the identity (no surface, or nine equal values)
};

struct SolidAngleSampler {
    SphericalRectangle rectangle;
    CosineWarp warp;
    bool usable; // false: sample this call by area instead
};

// One sample on the rectangle.
struct SolidAngleSample {
    Vec3 point;    // on the rectangle
    double s;      // its place along right: 0 at the -right edge, 1 at the +right edge
    double t;      // its place along up: 0 at the lower edge, 1 at the upper edge
    double weight; // w, in [0, kMaxSampleWeight]: what the sample's intensity is multiplied by
};

// Prepares the sampling of the rectangle (centre +- right/2 +- up/2) from the spot, once per
// evaluate call. `surfaceNormal` is the spot's unit normal when it lies on a surface, else null;
// the warp is left out when it is not a usable direction.
SolidAngleSampler prepareSolidAngleSampler(Vec3 spot, Vec3 centre, Vec3 right, Vec3 up,
                                           const Vec3* surfaceNormal);

// The sample for (u, v) in [0, 1]^2 (values outside are clamped into it). The sampler must be
// usable. Always finite; a sample whose weight cannot be formed has weight 0.
SolidAngleSample solidAngleSample(const SolidAngleSampler& sampler, double u, double v);
