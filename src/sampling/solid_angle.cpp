#include "sampling/solid_angle.h"

#include <algorithm>
#include <cmath>

namespace {

// Right and up may lean from perpendicular by this cosine at most: the parametrization is for
// a rectangle, and a sheared light is sampled by area.
constexpr double kPerpendicularTolerance = 1e-6;

// Four corner values within this fraction of each other make the warp the identity.
constexpr double kWarpTolerance = 1e-6;

constexpr double kTwoPi = 6.283185307179586;

Vec3 cross(Vec3 a, Vec3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// x clamped into [low, high]; a NaN gives low.
double clampTo(double x, double low, double high)
{
    if (!(x >= low)) return low;
    return x > high ? high : x;
}

double lerp(double t, double a, double b) { return (1.0 - t) * a + t * b; }

// The excess over pi/2 of the spherical rectangle's interior angle at the corner (x, y), whose
// neighbouring corners are reached along x and y: the angle is atan2(h |v|, -x y sign), where
// `sign` is +1 at the corners (x0, y0) and (x1, y1) and -1 at the other two. As an excess,
// atan2(x y sign, h |v|), exact for every corner however flat or far the view.
double cornerExcess(double x, double y, double height, double sign)
{
    const double distance = std::sqrt(x * x + y * y + height * height);
    return std::atan2(sign * x * y, height * distance);
}

// The rectangle in the frame of the spot; `usable` false when it is ill-conditioned.
bool prepareRectangle(SphericalRectangle& r, Vec3 spot, Vec3 centre, Vec3 right, Vec3 up)
{
    if (!isFinite(spot) || !isFinite(centre) || !isFinite(right) || !isFinite(up)) return false;
    const double width = length(right), height = length(up);
    if (!(width > 0.0) || !(height > 0.0) || !std::isfinite(width) || !std::isfinite(height))
        return false;
    const Vec3 x = right * (1.0 / width), y = up * (1.0 / height);
    if (!(std::abs(dot(x, y)) <= kPerpendicularTolerance)) return false;
    const Vec3 z = unitOr(cross(x, y), {0.0, 0.0, 0.0});
    const double diagonal = std::sqrt(width * width + height * height);
    r.area = width * height;
    if (!(r.area > 0.0) || !std::isfinite(r.area) || !std::isfinite(diagonal)) return false;

    const Vec3 toCorner = centre - right * 0.5 - up * 0.5 - spot;
    r.centre = centre;
    r.right = right;
    r.up = up;
    r.x0 = dot(toCorner, x);
    r.y0 = dot(toCorner, y);
    r.x1 = r.x0 + width;
    r.y1 = r.y0 + height;
    r.height = std::abs(dot(toCorner, z));
    if (!(r.height >= kMinPlaneDistance * diagonal) || !std::isfinite(r.height)) return false;

    const double h = r.height;
    const double e0 = cornerExcess(r.x1, r.y0, h, -1.0);
    const double e1 = cornerExcess(r.x1, r.y1, h, 1.0);
    const double e2 = cornerExcess(r.x0, r.y1, h, -1.0);
    const double e3 = cornerExcess(r.x0, r.y0, h, 1.0);
    r.solidAngle = (e0 + e1) + (e2 + e3);
    r.uStart = -(e2 + e3);
    r.b0 = -r.y0 / std::sqrt(h * h + r.y0 * r.y0);
    r.b1 = r.y1 / std::sqrt(h * h + r.y1 * r.y1);
    return r.solidAngle >= kMinSolidAngle && r.solidAngle <= kTwoPi && std::isfinite(r.b0) &&
           std::isfinite(r.b1) && std::isfinite(r.x1) && std::isfinite(r.y1);
}

// The receiver's cosine toward a corner, clamped below by the floor.
double cornerCosine(Vec3 normal, Vec3 spot, Vec3 corner)
{
    const Vec3 direction = unitOr(corner - spot, {0.0, 0.0, 0.0});
    return std::max(kCosineFloor, dot(normal, direction));
}

BilinearWarp prepareWarp(const SphericalRectangle& r, Vec3 spot, const Vec3* surfaceNormal)
{
    BilinearWarp warp = {1.0, 1.0, 1.0, 1.0, false};
    if (surfaceNormal == nullptr) return warp;
    const Vec3 normal = unitOr(*surfaceNormal, {0.0, 0.0, 0.0});
    if (dot(normal, normal) == 0.0) return warp;
    const Vec3 corner = r.centre - r.right * 0.5 - r.up * 0.5;
    warp.corner00 = cornerCosine(normal, spot, corner);
    warp.corner10 = cornerCosine(normal, spot, corner + r.right);
    warp.corner01 = cornerCosine(normal, spot, corner + r.up);
    warp.corner11 = cornerCosine(normal, spot, corner + r.right + r.up);
    const double low = std::min({warp.corner00, warp.corner10, warp.corner01, warp.corner11});
    const double high = std::max({warp.corner00, warp.corner10, warp.corner01, warp.corner11});
    warp.active = high - low > kWarpTolerance * high;
    return warp;
}

// Inverts the distribution on [0, 1] whose density is linear, from a at 0 to b at 1 (a, b > 0):
// x solves ((b - a) x^2 / 2 + a x) / ((a + b) / 2) = xi, in the form that stays exact when a and
// b are close.
double sampleLinear(double xi, double a, double b)
{
    const double x = xi * (a + b) / (a + std::sqrt(lerp(xi, a * a, b * b)));
    return clampTo(x, 0.0, 1.0);
}

// The warped point and the bilinear density there.
struct WarpedSquare {
    double u, v;
    double density;
};

WarpedSquare warpSquare(const BilinearWarp& w, double u, double v)
{
    if (!w.active) return {u, v, 1.0};
    const double sum = w.corner00 + w.corner10 + w.corner01 + w.corner11;
    const double warpedU = sampleLinear(u, w.corner00 + w.corner01, w.corner10 + w.corner11);
    const double lower = lerp(warpedU, w.corner00, w.corner10);
    const double upper = lerp(warpedU, w.corner01, w.corner11);
    const double warpedV = sampleLinear(v, lower, upper);
    return {warpedU, warpedV, 4.0 * lerp(warpedV, lower, upper) / sum};
}

// x across the rectangle such that the part left of it subtends u Omega.
double parametrizedX(const SphericalRectangle& r, double u, bool& valid)
{
    const double angle = u * r.solidAngle + r.uStart;
    const double fu = (std::cos(angle) * r.b0 + r.b1) / std::sin(angle);
    if (std::isnan(fu)) {
        valid = false;
        return r.x0;
    }
    const double h = r.height;
    const double rest = fu * fu - h * h / (h * h + r.y0 * r.y0); // fu^2 + b0^2 - 1
    const double x = rest > 0.0 ? std::copysign(h / std::sqrt(rest), fu)
                                : (fu > 0.0 ? r.x1 : r.x0);
    return clampTo(x, r.x0, r.x1);
}

// y along the line at x, linear in v in the sine of the elevation seen from the spot.
double parametrizedY(const SphericalRectangle& r, double x, double v)
{
    const double across = std::sqrt(x * x + r.height * r.height);
    const double h0 = r.y0 / std::sqrt(across * across + r.y0 * r.y0);
    const double h1 = r.y1 / std::sqrt(across * across + r.y1 * r.y1);
    const double hv = lerp(v, h0, h1);
    const double rest = (1.0 - hv) * (1.0 + hv);
    const double y = rest > 0.0 ? hv * across / std::sqrt(rest) : (hv > 0.0 ? r.y1 : r.y0);
    return clampTo(y, r.y0, r.y1);
}

} // namespace

SolidAngleSampler prepareSolidAngleSampler(Vec3 spot, Vec3 centre, Vec3 right, Vec3 up,
                                           const Vec3* surfaceNormal)
{
    SolidAngleSampler sampler = {};
    sampler.usable = prepareRectangle(sampler.rectangle, spot, centre, right, up);
    if (!sampler.usable) {
        sampler.rectangle = {};
        return sampler;
    }
    sampler.warp = prepareWarp(sampler.rectangle, spot, surfaceNormal);
    return sampler;
}

SolidAngleSample solidAngleSample(const SolidAngleSampler& sampler, double u, double v)
{
    const SphericalRectangle& r = sampler.rectangle;
    const WarpedSquare square = warpSquare(sampler.warp, clampTo(u, 0.0, 1.0), clampTo(v, 0.0, 1.0));
    bool valid = true;
    const double x = parametrizedX(r, square.u, valid);
    const double y = parametrizedY(r, x, square.v);

    SolidAngleSample sample = {};
    sample.s = clampTo((x - r.x0) / (r.x1 - r.x0), 0.0, 1.0);
    sample.t = clampTo((y - r.y0) / (r.y1 - r.y0), 0.0, 1.0);
    sample.point = r.centre + r.right * (sample.s - 0.5) + r.up * (sample.t - 0.5);

    const double squared = x * x + y * y + r.height * r.height;
    const double weight =
        r.solidAngle * squared * std::sqrt(squared) / (r.area * r.height * square.density);
    sample.weight = valid && weight >= 0.0 ? std::min(weight, kMaxSampleWeight) : 0.0;
    if (!isFinite(sample.point)) {
        sample.point = r.centre;
        sample.weight = 0.0;
    }
    return sample;
}
