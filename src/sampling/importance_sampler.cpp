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
    // Most often the whole light lies above: its lowest corner does.
    if (base + std::min(alongS, 0.0) + std::min(alongT, 0.0) > 0.0) {
        part = {0.0, 1.0, 0.0, 1.0};
        return true;
    }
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

bool wholeLight(const RectanglePart& p) { return p.s0 == 0.0 && p.sSpan == 1.0 && p.t0 == 0.0 && p.tSpan == 1.0; }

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
void fitAreaWarp(NinePointWarp& warp, const SampledSpot& spot, const Surface& surface,
                 const PartFrame& frame)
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
    fitNinePointWarp(warp, values, knots);
}

// f(d) d for a warp by solid angle: falloffAt's forms multiplied by d, so that a value takes at
// most one division (none under the usual falloffs but inverse square).
struct FalloffTimesDistance {
    int32_t kind;
    double range, inverseRange;

    double operator()(double d) const
    {
        switch (kind) {
        case kFalloffLinear: return std::max(0.0, d - d * d * inverseRange);
        case kFalloffInverseDistance: return range;
        case kFalloffInverseSquare: return range * range / d;
        default: return d;
        }
    }
};

// For a falloff, at the positive, finite distances of a spherical rectangle's points. As in
// falloffAt, a range that is not positive and finite gives 0 (as a constant of 0) and a kind the
// host does not have no falloff.
FalloffTimesDistance falloffTimesDistance(const SampleFalloff& falloff)
{
    if (falloff.kind == kFalloffNone) return {kFalloffNone, 1.0, 1.0};
    if (!(falloff.range > 0.0) || !std::isfinite(falloff.range))
        return {kFalloffInverseDistance, 0.0, 0.0};
    return {falloff.kind, falloff.range, 1.0 / falloff.range};
}

// A spot nearer the light's plane than this fraction of its diagonal is sampled by solid angle
// under every falloff: per unit area the two cosines peak there in a spot a few heights wide,
// narrower than the area warp's patches can follow, while per unit solid angle the light is
// smooth (measured under an edge and a corner 0.003 and 0.02 below, and grazing).
constexpr double kNearPlane = 0.1;

// The share of a line's middle value its ends keep at least in the warp by solid angle, for a
// spot near the light's plane. Along a line of the parametrization the receiver's cosine, seen
// from there, falls to the line's ends as sqrt(1 - hv^2) (hv the elevation's sine, linear in v),
// a quarter circle that a line through the end's value, all but 0, undercuts: the weights near
// the ends would grow as 1 / sqrt(v). Through half the middle's value the line stays near the
// circle. Farther from the plane the ends' values are kept: there the cosine falls as a line does
// (measured under an edge 0.003, under a corner 0.02 and 0.2 below, grazing; docs/performance.md).
constexpr double kLineEndShare = 0.5;

bool nearPlane(double height, double width, double length)
{
    return height * height < kNearPlane * kNearPlane * (width * width + length * length);
}

// The warp through g per unit solid angle, cos_r f d^2, at the images of the square's nine
// points under the parametrization. With p the point from the spot, cos_r d = n . p.
void fitSolidAngleWarp(NinePointWarp& warp, const SampledSpot& spot, const Surface& surface,
                       const SphericalRectangle& r)
{
    warp.active = false;
    SphericalNinePoints points;
    if (!sphericalRectangleNinePoints(r, points)) return;
    const FalloffTimesDistance falloff = falloffTimesDistance(spot.falloff);
    const bool closeToPlane = nearPlane(r.height, 1.0 / r.inverseWidth, 1.0 / r.inverseHeight);
    const Vec3& n = surface.normal;
    const Vec3 local = {dot(n, r.axisX), dot(n, r.axisY), dot(n, r.axisZ)};
    double values[3][3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            const double d = points.distance[i][j];
            const double along = surface.present
                                     ? local.x * points.x[i] + local.y * points.y[i][j] + local.z * r.planeZ
                                     : d;
            values[i][j] = along > 0.0 ? along * falloff(d) : 0.0;
        }
        if (!closeToPlane) continue;
        const double end = kLineEndShare * values[i][1];
        values[i][0] = std::max(values[i][0], end);
        values[i][2] = std::max(values[i][2], end);
    }
    fitNinePointWarp(warp, values);
}

// Each coordinate of centre +- right/2 +- up/2 at most this far from 0 leaves every point of the
// rectangle finite as a sample forms it (centre + right (s - 1/2) + up (t - 1/2), s and t in
// [0, 1]): each term and sum stays below the largest double.
constexpr double kBoundedCoordinate = 1e300;

bool boundedPoints(Vec3 centre, Vec3 right, Vec3 up)
{
    auto within = [](double c, double r, double u) {
        return std::abs(c) + 0.5 * std::abs(r) + 0.5 * std::abs(u) <= kBoundedCoordinate;
    };
    return within(centre.x, right.x, up.x) && within(centre.y, right.y, up.y) && within(centre.z, right.z, up.z);
}

bool usableRectangle(Vec3 centre, Vec3 right, Vec3 up)
{
    if (!isFinite(centre) || !isFinite(right) || !isFinite(up)) return false;
    const Vec3 normal = cross(right, up);
    const double squaredArea = dot(normal, normal);
    return squaredArea > 0.0 && std::isfinite(squaredArea);
}

// Below these solid angles (steradians) the light is small from the spot, and the call keeps
// the plain grid: there the grid's noise is already low and a warped sample costs more time than
// it saves noise. The more samples, the larger the light must look to pay: the grid's cells
// grow small beside the light's own variation, and most of the noise left is the shadows' and the
// light's colour across it, which warped cells barely lessen. By area, what the spot sees is
// bounded from the rectangle's nearest point (solidAngleBound). By solid angle the bound is
// checked first and then the solid angle itself, of the part above the horizon. Close to the
// light's plane a hundredth pays at every quality: there the grid's samples near the spot's foot
// are fireflies. Measured in renders of the examples at qualities 1 to 16 (from 256 samples,
// 0.2 sr by solid angle and 1 sr of the bound by area left the lights whose colour across them
// makes the noise at 0.75-0.90 of Area's time for equal noise; these limits give 0.98-1.14 at
// 256 samples in every nodal example but the close light's, which keeps 1.3-3.6), and against
// the spherical-rectangle peer in the benchmark (docs/performance.md).
struct LeastWarped {
    int32_t fromGridSize; // N from which the row holds
    double solidAngle;    // by solid angle
    double byArea;        // by area, of the bound from the nearest point
};
constexpr LeastWarped kLeastWarped[] = {
    {1, 0.1, 0.1},
    {8, 0.2, 1.0},
    {16, 1.0, 2.0},
};
constexpr double kLeastSolidAngleClose = 0.01; // close to the plane, at every N

// Where a call is drawn: its measure, and the least solid angle (or its bound) that pays there.
struct BaseChoice {
    SamplingBase base;
    double leastSolidAngle;
};

double leastWarpedSolidAngle(SamplingBase base, int32_t gridSize, bool closeToPlane)
{
    if (base == SamplingBase::SolidAngle && closeToPlane) return kLeastSolidAngleClose;
    const LeastWarped* row = &kLeastWarped[0];
    for (const LeastWarped& next : kLeastWarped)
        if (gridSize >= next.fromGridSize) row = &next;
    return base == SamplingBase::SolidAngle ? row->solidAngle : row->byArea;
}

// An upper bound of the solid angle the rectangle covers from the spot: A h / dmin^3, dmin its
// distance from the rectangle's nearest point (Omega = integral of h / d^3 over the area). 0 for
// a spot in its plane, not a number where it cannot be formed.
double solidAngleBound(Vec3 spot, Vec3 centre, Vec3 right, Vec3 up, double& height)
{
    const Vec3 toSpot = spot - centre;
    const double s = clampTo(dot(toSpot, right) / dot(right, right), -0.5, 0.5);
    const double t = clampTo(dot(toSpot, up) / dot(up, up), -0.5, 0.5);
    const Vec3 gap = toSpot - right * s - up * t;
    const Vec3 normal = cross(right, up); // of length A
    const double areaHeight = std::abs(dot(toSpot, normal));
    height = areaHeight / length(normal);
    const double squared = dot(gap, gap);
    return areaHeight / (squared * std::sqrt(squared));
}

// The measure that serves the falloff from this spot, or the grid. Under an inverse-square or
// inverse-distance falloff, g per solid angle is the receiver's cosine (times d): flat where g
// per area peaks sharply below the spot; so too for any falloff at a spot close to the light's
// plane. Elsewhere without falloff or with a linear one, g per area is the two cosines (times the
// falloff), smooth over the light, and the area warp follows it at a fraction of the solid
// angle's cost per sample.
BaseChoice baseFor(int32_t falloff, int32_t gridSize, Vec3 spot, Vec3 centre, Vec3 right, Vec3 up)
{
    double height = 0.0;
    const double bound = solidAngleBound(spot, centre, right, up, height);
    const bool closeToPlane = nearPlane(height, length(right), length(up));
    const SamplingBase base =
        falloff == kFalloffInverseDistance || falloff == kFalloffInverseSquare || closeToPlane
            ? SamplingBase::SolidAngle
            : SamplingBase::Area;
    const double least = leastWarpedSolidAngle(base, gridSize, closeToPlane);
    return {bound >= least ? base : SamplingBase::Grid, least};
}

} // namespace

ImportanceSampler prepareImportanceSampler(const SampledSpot& spot, Vec3 centre, Vec3 right, Vec3 up,
                                           int32_t gridSize)
{
    const BaseChoice choice = baseFor(spot.falloff.kind, gridSize, spot.position, centre, right, up);
    ImportanceSampler sampler = prepareImportanceSamplerIn(choice.base, spot, centre, right, up);
    if (sampler.base == SamplingBase::SolidAngle &&
        !(sampler.spherical.solidAngle >= choice.leastSolidAngle))
        sampler.base = SamplingBase::Grid;
    return sampler;
}

ImportanceSampler prepareImportanceSamplerIn(SamplingBase base, const SampledSpot& spot,
                                             Vec3 centre, Vec3 right, Vec3 up)
{
    // Only what a sampler of its base reads is set: a Grid sampler reads nothing beyond the
    // rectangle, an Area one no spherical rectangle.
    ImportanceSampler sampler;
    sampler.base = SamplingBase::Grid;
    sampler.warp.active = false;
    sampler.spherical.solidAngle = 0.0;
    sampler.weightScale = 1.0;
    sampler.centre = centre;
    sampler.right = right;
    sampler.up = up;
    sampler.part = {0.0, 1.0, 0.0, 1.0};
    sampler.boundedPoints = false;
    if (base == SamplingBase::Grid || !isFinite(spot.position) || !usableRectangle(centre, right, up))
        return sampler;
    sampler.boundedPoints = boundedPoints(centre, right, up);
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
        fitSolidAngleWarp(sampler.warp, spot, surface, r);
        sampler.weightScale = share * r.solidAngle / (r.area * r.height);
        if (std::isfinite(sampler.weightScale)) return sampler;
    }
    // By area: also where the solid angle cannot be formed from this spot.
    sampler.spherical.solidAngle = 0.0;
    fitAreaWarp(sampler.warp, spot, surface, frame);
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
        const double d = mapped.distance;
        weight = mapped.valid ? weight * (d * d * d) : 0.0;
    }
    const RectanglePart& p = sampler.part;
    ImportanceSample sample = {};
    if (sampler.base == SamplingBase::SolidAngle && wholeLight(p)) {
        sample.s = s; // the map's own, within [0, 1]
        sample.t = t;
    } else {
        sample.s = clampTo(p.s0 + s * p.sSpan, 0.0, 1.0);
        sample.t = clampTo(p.t0 + t * p.tSpan, 0.0, 1.0);
    }
    sample.point = sampler.centre + sampler.right * (sample.s - 0.5) + sampler.up * (sample.t - 0.5);
    sample.weight = weight >= 0.0 ? std::min(weight, kMaxSampleWeight) : 0.0;
    if (!sampler.boundedPoints && !isFinite(sample.point)) {
        sample.point = sampler.centre;
        sample.weight = 0.0;
    }
    return sample;
}
