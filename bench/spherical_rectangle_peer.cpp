#include "spherical_rectangle_peer.h"

#include <algorithm>
#include <cmath>

namespace peer {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// The warp's values are floored at this fraction of the largest, so that its density never
// vanishes: the module's own warp floors its values the same way.
constexpr double kFloor = 0.01;

double lerp(double t, double a, double b) { return (1.0 - t) * a + t * b; }

// Inverts the density on [0, 1] linear from a at 0 to b at 1: x with
// (a x + (b - a) x^2 / 2) / ((a + b) / 2) = xi, as xi (a + b) / (a + sqrt(lerp(xi, a^2, b^2))).
double sampleLinear(double xi, double a, double b)
{
    if (a == b) return xi;
    return std::min(1.0, xi * (a + b) / (a + std::sqrt(lerp(xi, a * a, b * b))));
}

// The receiver's cosine toward the local point (x, y, z0), clamped at 0.
double cosineToward(Vec3 localNormal, double x, double y, double z0)
{
    const double along = localNormal.x * x + localNormal.y * y + localNormal.z * z0;
    return std::max(0.0, along / std::sqrt(x * x + y * y + z0 * z0));
}

} // namespace

SphericalRectangleSampler prepare(Vec3 spot, const Vec3* normal, Vec3 centre, Vec3 right, Vec3 up)
{
    SphericalRectangleSampler r = {};
    const double width = length(right), height = length(up);
    r.spot = spot;
    r.x = right * (1.0 / width);
    r.y = up * (1.0 / height);
    r.z = cross(r.x, r.y);
    const Vec3 d = centre - right * 0.5 - up * 0.5 - spot;
    r.z0 = dot(d, r.z);
    if (r.z0 > 0.0) {
        r.z0 = -r.z0;
        r.z = -r.z;
    }
    r.x0 = dot(d, r.x);
    r.y0 = dot(d, r.y);
    r.x1 = r.x0 + width;
    r.y1 = r.y0 + height;
    // The normals of the planes through the spot and each edge, the cross products of
    // neighbouring corners (v00 x v10, v10 x v11, v11 x v01, v01 x v00) with their zero
    // components dropped.
    const double z0 = r.z0, z0Squared = z0 * z0;
    const double l0 = 1.0 / std::sqrt(z0Squared + r.y0 * r.y0);
    const double l1 = 1.0 / std::sqrt(z0Squared + r.x1 * r.x1);
    const double l2 = 1.0 / std::sqrt(z0Squared + r.y1 * r.y1);
    const double l3 = 1.0 / std::sqrt(z0Squared + r.x0 * r.x0);
    const Vec3 n0 = {0.0, z0 * l0, -r.y0 * l0};
    const Vec3 n1 = {-z0 * l1, 0.0, r.x1 * l1};
    const Vec3 n2 = {0.0, -z0 * l2, r.y1 * l2};
    const Vec3 n3 = {z0 * l3, 0.0, -r.x0 * l3};
    const double g0 = std::acos(std::clamp(-dot(n0, n1), -1.0, 1.0));
    const double g1 = std::acos(std::clamp(-dot(n1, n2), -1.0, 1.0));
    const double g2 = std::acos(std::clamp(-dot(n2, n3), -1.0, 1.0));
    const double g3 = std::acos(std::clamp(-dot(n3, n0), -1.0, 1.0));
    r.b0 = n0.z;
    r.b1 = n2.z;
    r.k = kTwoPi - g2 - g3;
    r.solidAngle = g0 + g1 + g2 + g3 - kTwoPi;
    r.weightScale = r.solidAngle / (width * height * -z0);
    r.valid = r.solidAngle > 0.0 && std::isfinite(r.weightScale);
    if (normal != nullptr) {
        const Vec3 local = {dot(*normal, r.x), dot(*normal, r.y), dot(*normal, r.z)};
        r.w[0] = cosineToward(local, r.x0, r.y0, z0);
        r.w[1] = cosineToward(local, r.x1, r.y0, z0);
        r.w[2] = cosineToward(local, r.x0, r.y1, z0);
        r.w[3] = cosineToward(local, r.x1, r.y1, z0);
        const double most = std::max(std::max(r.w[0], r.w[1]), std::max(r.w[2], r.w[3]));
        for (double& w : r.w) w = most > 0.0 ? std::max(w, kFloor * most) : 0.0;
    }
    return r;
}

Sample sample(const SphericalRectangleSampler& r, double u, double v)
{
    // The bilinear warp: u from its marginal, then v at that u, and the density there.
    double density = 1.0;
    const double* w = r.w;
    const double sum = w[0] + w[1] + w[2] + w[3];
    if (sum > 0.0) {
        u = sampleLinear(u, w[0] + w[2], w[1] + w[3]);
        const double atV0 = lerp(u, w[0], w[1]), atV1 = lerp(u, w[2], w[3]);
        v = sampleLinear(v, atV0, atV1);
        density = 4.0 * lerp(v, atV0, atV1) / sum;
    }
    // The spherical rectangle's inverse: x by the angle u S + k, then y by the elevation's sine.
    const double au = u * r.solidAngle + r.k;
    const double fu = (std::cos(au) * r.b0 - r.b1) / std::sin(au);
    const double cu = std::clamp(std::copysign(1.0, fu) / std::sqrt(fu * fu + r.b0 * r.b0), -1.0, 1.0);
    const double xu = std::clamp(-cu * r.z0 / std::sqrt(std::max(0.0, 1.0 - cu * cu)), r.x0, r.x1);
    const double across = xu * xu + r.z0 * r.z0;
    const double dLine = std::sqrt(across);
    const double h0 = r.y0 / std::sqrt(across + r.y0 * r.y0);
    const double h1 = r.y1 / std::sqrt(across + r.y1 * r.y1);
    const double hv = lerp(v, h0, h1), rest = 1.0 - hv * hv;
    double yv = r.y1, distance = std::sqrt(across + r.y1 * r.y1);
    if (rest > 1e-12) {
        distance = dLine / std::sqrt(rest); // the whole distance; yv = hv d
        yv = std::clamp(hv * distance, r.y0, r.y1);
    }
    Sample s;
    s.point = r.spot + r.x * xu + r.y * yv + r.z * r.z0;
    const double weight = r.weightScale * distance * distance * distance / density;
    s.weight = r.valid && std::isfinite(weight) ? weight : 0.0;
    return s;
}

} // namespace peer
