#include "sampling/importance_sampler.h"

#include <algorithm>
#include <cmath>

#include "host/light_handler.h"

namespace {

// The spot's surface as the fit sees it: its unit normal, or none.
struct Surface {
    Vec3 normal;
    bool present;
};

Surface surfaceOf(const SampledSpot& spot)
{
    if (spot.surfaceNormal == nullptr) return {{0.0, 0.0, 0.0}, false};
    const Vec3 normal = unitOr(*spot.surfaceNormal, {0.0, 0.0, 0.0});
    return {normal, dot(normal, normal) > 0.0};
}

// What the host makes of the light arriving from `point` beyond the light's own part: the
// receiver's cosine (1 off a surface) times the falloff. `distance` receives d.
double receivedFrom(const SampledSpot& spot, const Surface& surface, Vec3 point, double& distance)
{
    const Vec3 toPoint = point - spot.position;
    distance = length(toPoint);
    const double cosine = surface.present ? dot(surface.normal, toPoint) / distance : 1.0;
    if (!(cosine > 0.0)) return 0.0;
    return cosine * falloffAt(spot.falloff, distance);
}

// The bounding rectangle, in (s, t), of the part of the rectangle above the plane through the
// spot with the given normal; false when no part of it lies above. The height above the plane
// is linear in (s, t), so the part is the rectangle clipped by a line: its corners above the
// plane and the points where its edges cross the line.
bool partAboveHorizon(const Surface& surface, Vec3 spot, Vec3 centre, Vec3 right, Vec3 up,
                      RectanglePart& part)
{
    const double base = dot(surface.normal, centre - right * 0.5 - up * 0.5 - spot);
    const double alongS = dot(surface.normal, right), alongT = dot(surface.normal, up);
    const double corner[4][2] = {{0.0, 0.0}, {1.0, 0.0}, {1.0, 1.0}, {0.0, 1.0}};
    double sLow = 1.0, sHigh = 0.0, tLow = 1.0, tHigh = 0.0;
    auto include = [&](double s, double t) {
        sLow = std::min(sLow, s);
        sHigh = std::max(sHigh, s);
        tLow = std::min(tLow, t);
        tHigh = std::max(tHigh, t);
    };
    for (int k = 0; k < 4; ++k) {
        const double* p = corner[k];
        const double* q = corner[(k + 1) % 4];
        const double heightP = base + alongS * p[0] + alongT * p[1];
        const double heightQ = base + alongS * q[0] + alongT * q[1];
        if (heightP > 0.0) include(p[0], p[1]);
        if ((heightP > 0.0) != (heightQ > 0.0)) {
            const double f = clampTo(heightP / (heightP - heightQ), 0.0, 1.0);
            include(p[0] + (q[0] - p[0]) * f, p[1] + (q[1] - p[1]) * f);
        }
    }
    part = {sLow, sHigh - sLow, tLow, tHigh - tLow};
    return part.sSpan > 0.0 && part.tSpan > 0.0;
}

// The part as a rectangle of its own.
struct PartFrame {
    Vec3 corner, right, up; // corner + right s' + up t', (s', t') in [0, 1]^2
};

PartFrame partFrame(const ImportanceSampler& sampler)
{
    const RectanglePart& p = sampler.part;
    return {sampler.centre + sampler.right * (p.s0 - 0.5) + sampler.up * (p.t0 - 0.5),
            sampler.right * p.sSpan, sampler.up * p.tSpan};
}

// The warp through g per unit area. g per area is |cos_l| cos_r f = (h / d) cos_r f, and h is
// the same for all: cos_r f / d. It peaks at the spot's foot on the light's plane, where d is
// least and both cosines greatest, so the warp's inner knots go through the foot.
NinePointWarp areaWarp(const SampledSpot& spot, const Surface& surface, const PartFrame& frame)
{
    const Vec3 toSpot = spot.position - frame.corner;
    const WarpKnots knots = warpKnotsThrough(dot(toSpot, frame.right) / dot(frame.right, frame.right),
                                             dot(toSpot, frame.up) / dot(frame.up, frame.up));
    const double at[2][3] = {{0.0, knots.u, 1.0}, {0.0, knots.v, 1.0}};
    double values[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const Vec3 point = frame.corner + frame.right * at[0][i] + frame.up * at[1][j];
            double distance = 0.0;
            values[i][j] = receivedFrom(spot, surface, point, distance) / distance;
        }
    return fitNinePointWarp(values, knots);
}

// The warp through g per unit solid angle, cos_r f d^2, at the images of the square's nine
// points under the parametrization.
NinePointWarp solidAngleWarp(const SampledSpot& spot, const Surface& surface,
                             const PartFrame& frame, const SphericalRectangle& spherical)
{
    bool valid = true;
    const double across[3] = {spherical.x0, sphericalRectangleX(spherical, 0.5, valid), spherical.x1};
    if (!valid) return {};
    double values[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const SphericalPoint mapped = sphericalRectangleAlong(spherical, across[i], 0.5 * j);
            const Vec3 point = frame.corner + frame.right * mapped.s + frame.up * mapped.t;
            double distance = 0.0;
            values[i][j] = receivedFrom(spot, surface, point, distance) * distance * distance;
        }
    return fitNinePointWarp(values);
}

bool usableRectangle(Vec3 centre, Vec3 right, Vec3 up)
{
    if (!isFinite(centre) || !isFinite(right) || !isFinite(up)) return false;
    const double area = length(cross(right, up));
    return area > 0.0 && std::isfinite(area);
}

// Below these solid angles (steradians, roughly: A h / d^3 from the rectangle's centre) the light
// is small from the spot, and the call keeps the plain grid: there the grid's noise is already
// low and a warped sample costs more time than it saves noise. With 64 samples or more, the
// grid's cells are small beside the light's own variation, and most of the noise left is the
// shadows', which warped cells barely lessen: the light must look larger to pay, the more so
// for a cell drawn by solid angle, which costs more. Measured in renders of the examples at
// qualities 1 to 16 (docs/performance.md).
constexpr double kLeastWarpedSolidAngle = 0.1;
constexpr int32_t kFineGridSize = 8; // N from which the grid counts as fine
constexpr double kLeastWarpedSolidAngleFineByArea = 0.5;
constexpr double kLeastWarpedSolidAngleFineBySolidAngle = 0.2;

double leastWarpedSolidAngle(SamplingBase base, int32_t gridSize)
{
    if (gridSize < kFineGridSize) return kLeastWarpedSolidAngle;
    return base == SamplingBase::SolidAngle ? kLeastWarpedSolidAngleFineBySolidAngle
                                            : kLeastWarpedSolidAngleFineByArea;
}

// The measure that serves the falloff from this spot, or the grid. Under an inverse-square or
// inverse-distance falloff, g per solid angle is the receiver's cosine (times d): flat where g
// per area peaks sharply below the spot. Without falloff or with a linear one, g per area is the
// two cosines (times the falloff), smooth over the light, and the area warp follows it at a
// fraction of the solid angle's cost per sample.
SamplingBase baseFor(int32_t falloff, int32_t gridSize, Vec3 spot, Vec3 centre, Vec3 right, Vec3 up)
{
    const SamplingBase base = falloff == kFalloffInverseDistance || falloff == kFalloffInverseSquare
                                  ? SamplingBase::SolidAngle
                                  : SamplingBase::Area;
    const Vec3 normal = cross(right, up);
    const Vec3 toSpot = spot - centre;
    const double squared = dot(toSpot, toSpot);
    const double seen = std::abs(dot(toSpot, normal)) / (squared * std::sqrt(squared)); // A h / d^3
    return seen >= leastWarpedSolidAngle(base, gridSize) ? base : SamplingBase::Grid;
}

} // namespace

double falloffAt(const SampleFalloff& falloff, double distance)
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

ImportanceSampler prepareImportanceSampler(const SampledSpot& spot, Vec3 centre, Vec3 right, Vec3 up,
                                           int32_t gridSize)
{
    const SamplingBase base = baseFor(spot.falloff.kind, gridSize, spot.position, centre, right, up);
    return prepareImportanceSamplerIn(base, spot, centre, right, up);
}

ImportanceSampler prepareImportanceSamplerIn(SamplingBase base, const SampledSpot& spot,
                                             Vec3 centre, Vec3 right, Vec3 up)
{
    ImportanceSampler sampler = {};
    sampler.base = SamplingBase::Grid;
    sampler.centre = centre;
    sampler.right = right;
    sampler.up = up;
    sampler.part = {0.0, 1.0, 0.0, 1.0};
    if (base == SamplingBase::Grid || !isFinite(spot.position) || !usableRectangle(centre, right, up))
        return sampler;
    const Surface surface = surfaceOf(spot);
    if (surface.present &&
        !partAboveHorizon(surface, spot.position, centre, right, up, sampler.part)) {
        sampler.part = {0.0, 1.0, 0.0, 1.0};
        return sampler; // nothing above the horizon: every sample gives no light anyway
    }
    const PartFrame frame = partFrame(sampler);
    const double share = sampler.part.sSpan * sampler.part.tSpan;
    const Vec3 partCentre = frame.corner + frame.right * 0.5 + frame.up * 0.5;
    if (base == SamplingBase::SolidAngle &&
        prepareSphericalRectangle(sampler.spherical, spot.position, partCentre, frame.right, frame.up)) {
        const SphericalRectangle& r = sampler.spherical;
        sampler.base = SamplingBase::SolidAngle;
        sampler.warp = solidAngleWarp(spot, surface, frame, r);
        sampler.weightScale = share * r.solidAngle / (r.area * r.height);
        if (std::isfinite(sampler.weightScale)) return sampler;
    }
    // By area: also where the solid angle cannot be formed from this spot.
    sampler.spherical = {};
    sampler.warp = areaWarp(spot, surface, frame);
    sampler.weightScale = share;
    sampler.base = sampler.warp.active || share < 1.0 ? SamplingBase::Area : SamplingBase::Grid;
    return sampler;
}

ImportanceSample importanceSample(const ImportanceSampler& sampler, double u, double v)
{
    const WarpedPoint warped = warpPoint(sampler.warp, u, v);
    double s = warped.u, t = warped.v;
    double weight = sampler.weightScale * warped.inverseDensity;
    if (sampler.base == SamplingBase::SolidAngle) {
        const SphericalPoint mapped = sphericalRectanglePoint(sampler.spherical, s, t);
        s = mapped.s;
        t = mapped.t;
        const double squared = mapped.squaredDistance;
        weight = mapped.valid ? weight * squared * std::sqrt(squared) : 0.0;
    }
    const RectanglePart& p = sampler.part;
    ImportanceSample sample = {};
    sample.s = clampTo(p.s0 + s * p.sSpan, 0.0, 1.0);
    sample.t = clampTo(p.t0 + t * p.tSpan, 0.0, 1.0);
    sample.point = sampler.centre + sampler.right * (sample.s - 0.5) + sampler.up * (sample.t - 0.5);
    sample.weight = weight >= 0.0 ? std::min(weight, kMaxSampleWeight) : 0.0;
    if (!isFinite(sample.point)) {
        sample.point = sampler.centre;
        sample.weight = 0.0;
    }
    return sample;
}
