#include "sampling/solid_angle.h"

#include <algorithm>
#include <cmath>

namespace {

// Right and up may lean from perpendicular by this cosine at most: the parametrization is for
// a rectangle, and a sheared light is sampled by area.
constexpr double kPerpendicularTolerance = 1e-6;

// Nine values within this fraction of each other make the warp the identity.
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
    r.inverseWidth = 1.0 / width;
    r.inverseHeight = 1.0 / height;
    r.weightScale = r.solidAngle / (r.area * h);
    return r.solidAngle >= kMinSolidAngle && r.solidAngle <= kTwoPi && std::isfinite(r.b0) &&
           std::isfinite(r.b1) && std::isfinite(r.x1) && std::isfinite(r.y1) &&
           std::isfinite(r.inverseWidth) && std::isfinite(r.inverseHeight) && std::isfinite(r.weightScale);
}

// Inverts the distribution on [0, 1] whose density is linear, from a at 0 to b at 1 (a, b > 0):
// x solves ((b - a) x^2 / 2 + a x) / ((a + b) / 2) = xi, in the form that stays exact when a and
// b are close.
double sampleLinear(double xi, double a, double b)
{
    const double x = xi * (a + b) / (a + std::sqrt(lerp(xi, a * a, b * b)));
    return clampTo(x, 0.0, 1.0);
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

// Inverts the distribution on [0, 1] whose density is linear over each half, through a, b, c
// at 0, 1/2 and 1 (all > 0): the half by its share of the whole, then the place within it.
double samplePiecewiseLinear(double xi, double a, double b, double c)
{
    const double firstHalf = a + b, secondHalf = b + c; // each half's mass, times 4
    const double split = firstHalf / (firstHalf + secondHalf);
    if (xi < split) return 0.5 * sampleLinear(xi / split, a, b);
    return 0.5 + 0.5 * sampleLinear(clampTo((xi - split) / (1.0 - split), 0.0, 1.0), b, c);
}

// The piecewise linear function through a, b, c at 0, 1/2 and 1, at x in [0, 1].
double piecewiseLinear(double x, double a, double b, double c)
{
    return x < 0.5 ? lerp(2.0 * x, a, b) : lerp(clampTo(2.0 * x - 1.0, 0.0, 1.0), b, c);
}

// The receiver's cosine toward a point of the rectangle, clamped below by the floor.
double cosineToward(Vec3 normal, Vec3 spot, Vec3 point)
{
    const Vec3 direction = unitOr(point - spot, {0.0, 0.0, 0.0});
    return std::max(kCosineFloor, dot(normal, direction));
}

// Where the spot's horizon cuts the light, the clamped cosine has a crease across the rectangle
// that nine points fit worse than four: measured, the warp through the corners alone is then
// less noisy in most cases. The other five values become the corners' bilinear blend.
void fitCornersOnly(CosineWarp& warp)
{
    const auto& v = warp.value;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (i == 1 || j == 1)
                warp.value[i][j] = lerp(0.5 * j, lerp(0.5 * i, v[0][0], v[2][0]), lerp(0.5 * i, v[0][2], v[2][2]));
}

CosineWarp prepareWarp(const SphericalRectangle& r, Vec3 spot, const Vec3* surfaceNormal)
{
    CosineWarp warp = {};
    if (surfaceNormal == nullptr) return warp;
    const Vec3 normal = unitOr(*surfaceNormal, {0.0, 0.0, 0.0});
    if (dot(normal, normal) == 0.0) return warp;
    bool valid = true;
    const double across[3] = {r.x0, parametrizedX(r, 0.5, valid), r.x1};
    if (!valid) return warp;
    double low = 1.0;
    for (int i = 0; i < 3; ++i) {
        const double along[3] = {r.y0, parametrizedY(r, across[i], 0.5), r.y1};
        const double s = clampTo((across[i] - r.x0) * r.inverseWidth, 0.0, 1.0);
        for (int j = 0; j < 3; ++j) {
            const double t = clampTo((along[j] - r.y0) * r.inverseHeight, 0.0, 1.0);
            const Vec3 point = r.centre + r.right * (s - 0.5) + r.up * (t - 0.5);
            warp.value[i][j] = cosineToward(normal, spot, point);
            low = std::min(low, warp.value[i][j]);
        }
    }
    if (low <= kCosineFloor) fitCornersOnly(warp);
    for (int i = 0; i < 3; ++i)
        warp.marginal[i] = 0.25 * (warp.value[i][0] + 2.0 * warp.value[i][1] + warp.value[i][2]);
    warp.inverseMean = 4.0 / (warp.marginal[0] + 2.0 * warp.marginal[1] + warp.marginal[2]);
    const double* values = &warp.value[0][0];
    const double least = *std::min_element(values, values + 9), most = *std::max_element(values, values + 9);
    warp.active = most - least > kWarpTolerance * most;
    return warp;
}

// The warped point and the warp's density there.
struct WarpedSquare {
    double u, v;
    double density;
};

WarpedSquare warpSquare(const CosineWarp& w, double u, double v)
{
    if (!w.active) return {u, v, 1.0};
    const double warpedU = samplePiecewiseLinear(u, w.marginal[0], w.marginal[1], w.marginal[2]);
    const int column = warpedU < 0.5 ? 0 : 1;
    const double within = clampTo(2.0 * warpedU - column, 0.0, 1.0);
    double atU[3];
    for (int j = 0; j < 3; ++j) atU[j] = lerp(within, w.value[column][j], w.value[column + 1][j]);
    const double warpedV = samplePiecewiseLinear(v, atU[0], atU[1], atU[2]);
    return {warpedU, warpedV, piecewiseLinear(warpedV, atU[0], atU[1], atU[2]) * w.inverseMean};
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
    sample.s = clampTo((x - r.x0) * r.inverseWidth, 0.0, 1.0);
    sample.t = clampTo((y - r.y0) * r.inverseHeight, 0.0, 1.0);
    sample.point = r.centre + r.right * (sample.s - 0.5) + r.up * (sample.t - 0.5);

    const double squared = x * x + y * y + r.height * r.height;
    const double weight = r.weightScale * squared * std::sqrt(squared) / square.density;
    sample.weight = valid && weight >= 0.0 ? std::min(weight, kMaxSampleWeight) : 0.0;
    if (!isFinite(sample.point)) {
        sample.point = r.centre;
        sample.weight = 0.0;
    }
    return sample;
}
