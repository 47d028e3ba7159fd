// The peer the Solid Angle sampler is measured against: a rectangle sampled uniformly in the
// solid angle it subtends, warped by a bilinear density through the receiver's cosine at its
// four corners. It is the usual way of sampling a rectangular light in a production renderer,
// written here from its two papers:
//
// - Urena, Fajardo and King, "An Area-Preserving Parametrization for Spherical Rectangles",
//   Computer Graphics Forum 32(4), 2013: the four planes through the spot and the rectangle's
//   edges, their normals n0..n3 (each the normalized cross product of two neighbouring corner
//   vectors), the interior angles g_k = acos(-n_k . n_k+1), the solid angle
//   S = g0 + g1 + g2 + g3 - 2 pi, and the inverse in closed form: u picks x by the angle
//   u S + 2 pi - g2 - g3, v picks y linearly in the sine of the elevation.
// - Hart, Pharr, Muller, Lopes, McGuire and Shirley, "Practical Product Sampling by Fitting and
//   Composing Warps", EGSR 2020: the bilinear warp of the unit square through four corner values
//   w00, w10, w01, w11, drawn by inverting its linear marginal in u and then the linear
//   conditional in v, each in closed form. The values are the receiver's cosine toward the four
//   corners, so that the product follows cos_r.
//
// Only the benchmarks use it. The sample's weight is the host's (area) weight, as the module's
// sampler gives it: w = S d^3 / (A h q), q the bilinear density.
#pragma once

#include "sampling/vec3.h"

namespace peer {

struct SphericalRectangleSampler {
    Vec3 spot, x, y, z; // the frame: x, y along the edges, z the normal turned away from the spot
    double x0, x1, y0, y1, z0; // the rectangle in that frame, z0 < 0
    double b0, b1, k;          // n0.z, n2.z, and the angle at u = 0
    double solidAngle;         // S
    double weightScale;        // S / (A h)
    double w[4];               // the bilinear warp's values at (0,0), (1,0), (0,1), (1,1); all 0: none
    bool valid;
};

struct Sample {
    Vec3 point;
    double weight; // the area weight: the sum of weight x integrand / N^2 estimates the mean over the area
};

// Set-up for the rectangle centre +- right/2 +- up/2 seen from the spot; `normal` may be null (no
// receiver: no warp).
SphericalRectangleSampler prepare(Vec3 spot, const Vec3* normal, Vec3 centre, Vec3 right, Vec3 up);

Sample sample(const SphericalRectangleSampler& sampler, double u, double v);

} // namespace peer
