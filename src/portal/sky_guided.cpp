#include "portal/sky_guided.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "portal/services.h"
#include "portal/light.h"
#include "sampling/sampling_setting.h"

namespace {

// The frame at a call's time fraction must be the table's to this cosine: a portal turning within
// the shutter is sampled by Solid Angle.
constexpr double kSameAxis = 1e-9;

bool sameAxis(Vec3 a, Vec3 b) { return dot(a, b) >= 1.0 - kSameAxis; }

SkyTableKey keyOf(const PortalSide& side, double time, Vec3 x, Vec3 y, Vec3 z)
{
    return {side.mode, side.rayDirection, side.image, side.seamAngle, side.mode == kModeBackdrop ? time : 0.0,
            x, y, z};
}

// Keeps the side's table when it was built from what the side is now, else takes the one that is.
void takeSide(const SharedSkyTable*& held, const PortalSide& side, double time, Vec3 x, Vec3 y, Vec3 z)
{
    const SkyTableKey key = keyOf(side, time, x, y, z);
    if (held != nullptr && sameSkyTableKey(held->key, key)) return;
    releaseSkyTable(held);
    held = acquireSkyTable(key, side);
}

} // namespace

bool skyTableFollowsFalloff(const PortalLightInstance& portal)
{
    return portal.automaticIntensity != 0 || portal.falloff.kind == kFalloffInverseDistance ||
           portal.falloff.kind == kFalloffInverseSquare;
}

int32_t skyGuidedFallback(const PortalLightInstance& portal)
{
    return skyTableFollowsFalloff(portal) ? kSamplingSolidAngle : kSamplingArea;
}

void prepareSkyTables(PortalLightInstance& portal, double time, Vec3 forward)
{
    if (portal.sampling != kSamplingSkyGuided) {
        releaseSkyTables(portal);
        return;
    }
    const Vec3 x = unitOr(portal.frame.rightOpen, {0.0, 0.0, 0.0});
    const Vec3 y = unitOr(portal.frame.upOpen, {0.0, 0.0, 0.0});
    const Vec3 f = unitOr(forward, {0.0, 0.0, 0.0});
    if (dot(x, x) == 0.0 || dot(y, y) == 0.0 || dot(f, f) == 0.0) {
        releaseSkyTables(portal);
        return;
    }
    if (portal.sky == nullptr) portal.sky = new (std::nothrow) SkyTables{nullptr, nullptr};
    if (portal.sky == nullptr) return;
    takeSide(portal.sky->front,
             portalSide(portal.modeFront, portal.rayDirectionFront, portal.imageIdFront, portal.seamAngleFront),
             time, x, y, -f);
    if (portal.backEnabled != 0) {
        takeSide(portal.sky->back,
                 portalSide(portal.modeBack, portal.rayDirectionBack, portal.imageIdBack, portal.seamAngleBack),
                 time, x, y, f);
    } else {
        releaseSkyTable(portal.sky->back);
        portal.sky->back = nullptr;
    }
}

void releaseSkyTables(PortalLightInstance& portal)
{
    if (portal.sky == nullptr) return;
    releaseSkyTable(portal.sky->front);
    releaseSkyTable(portal.sky->back);
    delete portal.sky;
    portal.sky = nullptr;
}

namespace {

// The solid angle of the window: the rectangle [x0, x1] x [y0, y1] of tangents, one unit from
// the spot, the sum over its corners of atan(x y / sqrt(1 + x^2 + y^2)) signed (+ at (x0, y0) and
// (x1, y1)), taken as the argument of the product of (sqrt(1 + x^2 + y^2) + i x y), the minus
// corners' conjugated: one arc tangent for four. The solid angle lies in (0, 2 pi). The factors are
// left unnormalized (the argument does not change): with the tangents held within 10^17 (the
// half-sphere's edge to a double's precision) a factor's length is below 10^35 and the product's
// below 10^140, far within a double.
constexpr double kLargestTangent = 1e17;

double windowSolidAngle(const RectifiedTangents& window)
{
    const auto held = [](double x) { return std::clamp(x, -kLargestTangent, kLargestTangent); };
    const RectifiedTangents t = {held(window.x0), held(window.x1), held(window.y0), held(window.y1)};
    double re = 1.0, im = 0.0;
    const double corners[4][3] = {{t.x0, t.y0, 1.0}, {t.x1, t.y1, 1.0}, {t.x1, t.y0, -1.0}, {t.x0, t.y1, -1.0}};
    for (const auto& c : corners) {
        const double a = std::sqrt(1.0 + c[0] * c[0] + c[1] * c[1]), b = c[2] * c[0] * c[1];
        const double next = re * a - im * b;
        im = re * b + im * a;
        re = next;
    }
    // The argument in (0, 2 pi), by one arc tangent of the quotient (atan2's own checks cost more
    // than the arc tangent itself): the product lies off the positive real axis but for a window
    // of no solid angle.
    constexpr double kPi = 3.14159265358979323846;
    if (re > 0.0) {
        const double angle = std::atan(im / re);
        return angle > 0.0 ? angle : angle + 2.0 * kPi;
    }
    if (re < 0.0) return std::atan(im / re) + kPi;
    return im > 0.0 ? 0.5 * kPi : 1.5 * kPi;
}

// The unit normal of the spot's surface in the side's frame, when the host says it lies on one.
bool receiverNormalIn(const SkyTableKey& frame, const LightAccess& access, RectifiedDirection& normal)
{
    if ((access.flags & kLightAccessHaveSurface) == 0) return false;
    const Vec3 n = unitOr(toVec3(access.surfaceNormal), {0.0, 0.0, 0.0});
    normal = {dot(n, frame.x), dot(n, frame.y), dot(n, frame.z)};
    return dot(n, n) > 0.0;
}

} // namespace

bool prepareSkyGuidedCall(SkyGuidedCall& call, const PortalLightInstance& portal, Vec3 spot,
                          const FrameAt& at, Vec3 centre, const ForwardAxis& forward, const LightAccess& access,
                          int32_t samples)
{
    if (portal.sky == nullptr || !forward.usable) return false;
    const double side = dot(spot - centre, forward.unit);
    const SharedSkyTable* shared = side > 0.0 ? portal.sky->front : portal.sky->back;
    if (shared == nullptr || !shared->table.ready() || shared->even || !(std::abs(side) > 0.0)) return false;
    const SkyTableKey& frame = shared->key;
    call.width = length(at.right);
    call.height = length(at.up);
    if (!(call.width > 0.0) || !(call.height > 0.0) || !std::isfinite(call.width * call.height)) return false;
    const double inverseWidth = 1.0 / call.width, inverseHeight = 1.0 / call.height;
    const Vec3 x = at.right * inverseWidth, y = at.up * inverseHeight;
    if (!sameAxis(x, frame.x) || !sameAxis(y, frame.y) || !sameAxis(side > 0.0 ? -forward.unit : forward.unit, frame.z))
        return false;
    const Vec3 toCentre = centre - spot;
    const double h = dot(toCentre, frame.z);
    const double cx = dot(toCentre, frame.x), cy = dot(toCentre, frame.y);
    if (!(h > 0.0) || !std::isfinite(cx) || !std::isfinite(cy)) return false;
    // The solid angle's share needs the portal as the spot sees it: where that cannot be formed
    // (sheared, the spot all but in its plane, too small from the spot), Solid Angle serves.
    if (!(std::abs(dot(x, y)) <= kPerpendicularTolerance) ||
        !(h >= kMinPlaneDistance * std::sqrt(call.width * call.width + call.height * call.height)))
        return false;
    const double inverseH = 1.0 / h;
    const RectifiedTangents window = {(cx - 0.5 * call.width) * inverseH, (cx + 0.5 * call.width) * inverseH,
                                      (cy - 0.5 * call.height) * inverseH, (cy + 0.5 * call.height) * inverseH};
    RectifiedDirection normal;
    const bool onSurface = receiverNormalIn(frame, access, normal);
    if (!prepareRectifiedCall(call.window, shared->table, window, onSurface ? &normal : nullptr, samples)) return false;
    call.byArea = !skyTableFollowsFalloff(portal);
    if (call.byArea) {
        call.share = kAreaShare;
        call.solidShare = 0.0;
    } else {
        const double solidAngle = windowSolidAngle(window);
        if (!(solidAngle >= 2.0 * kMinSolidAngle)) return false;
        call.share = kSolidAngleShare;
        call.solidShare = kSolidAngleShare / solidAngle;
    }
    call.seenReady = false;
    call.centre = centre;
    call.right = at.right;
    call.up = at.up;
    call.table = &shared->table;
    call.spot = spot;
    call.x = frame.x;
    call.y = frame.y;
    call.z = frame.z;
    call.corner = centre - at.right * 0.5 - at.up * 0.5;
    call.planeDistance = h;
    call.inverseAreaTimesH2 = h * h * inverseWidth * inverseHeight;
    call.acrossWidth = h * inverseWidth;
    call.acrossHeight = h * inverseHeight;
    call.cornerA = window.x0;
    call.cornerB = window.y0;
    return std::isfinite(call.inverseAreaTimesH2) && std::isfinite(call.acrossWidth) &&
           std::isfinite(call.acrossHeight) && std::isfinite(call.solidShare);
}

namespace {

// The sample at (tan a, tan b) from the spot, with the table's density there per unit of (a, b),
// q: the point where the direction meets the portal's plane, h along z, at h (x tan a + y tan b
// + z) from the spot, and its weight (1 / A) h^2 / p, p the mixture's density per unit of (tan a,
// tan b): s / (Omega r^3) + (1 - s) q / j, r^2 = 1 + tan^2 a + tan^2 b and j = (1 + tan^2 a)
// (1 + tan^2 b) = d(tan a, tan b) / d(a, b) (the solid angle's even density per unit of (tan a,
// tan b) is 1 / (Omega r^3)). In one division: (1 / A) h^2 r^3 j / ((s / Omega) j + (1 - s) q r^3).
// By the area's share (call.byArea), p is per unit of area, s / A + (1 - s) q / (j h^2), and the
// weight (1 / A) / p = k j / (s k j + (1 - s) q), k = h^2 / A.
SamplePlacement placedAt(const SkyGuidedCall& call, double ta, double tb, double perAngle)
{
    SamplePlacement placed = {};
    placed.s = std::clamp((ta - call.cornerA) * call.acrossWidth, 0.0, 1.0);
    placed.t = std::clamp((tb - call.cornerB) * call.acrossHeight, 0.0, 1.0);
    placed.point = call.corner + call.x * (placed.s * call.width) + call.y * (placed.t * call.height);
    const double a2 = ta * ta, b2 = tb * tb;
    const double j = (1.0 + a2) * (1.0 + b2);
    double weight;
    if (call.byArea) {
        const double kj = call.inverseAreaTimesH2 * j;
        weight = kj / (kAreaShare * kj + (1.0 - kAreaShare) * perAngle);
    } else {
        const double r2 = 1.0 + a2 + b2;
        const double r3 = r2 * std::sqrt(r2);
        weight = call.inverseAreaTimesH2 * r3 * j / (call.solidShare * j + (1.0 - kSolidAngleShare) * perAngle * r3);
    }
    placed.weight = std::isfinite(weight) && weight > 0.0 ? std::min(weight, kMaxSampleWeight) : 0.0;
    if (!isFinite(placed.point)) {
        placed.point = call.corner;
        placed.weight = 0.0;
    }
    return placed;
}

} // namespace

namespace {

// The table's density per unit of (a, b) at (tan a, tan b).
double tablePerAngle(const SkyGuidedCall& call, double ta, double tb)
{
    return rectifiedDensityAt(call.window, *call.table, ta, tb) * (1.0 + ta * ta) * (1.0 + tb * tb);
}

// A sample of the area's share (u below kAreaShare): even over the portal.
SamplePlacement areaShareSample(const SkyGuidedCall& call, double u, double v)
{
    const double ta = call.cornerA + u * (1.0 / kAreaShare) / call.acrossWidth;
    const double tb = call.cornerB + v / call.acrossHeight;
    return placedAt(call, ta, tb, tablePerAngle(call, ta, tb));
}

// A sample of the solid angle's share (u below kSolidAngleShare).
SamplePlacement solidAngleShareSample(SkyGuidedCall& call, double u, double v)
{
    // The call's checks leave it formable; were it not, the sample would bring nothing.
    if (!call.seenReady) call.seenReady = prepareSphericalRectangle(call.seen, call.spot, call.centre, call.right, call.up);
    if (!call.seenReady) return {call.corner, 0.0, 0.0, 0.0};
    const SphericalPoint seen = sphericalRectanglePoint(call.seen, u / kSolidAngleShare, v);
    const double ta = call.cornerA + seen.s / call.acrossWidth;
    const double tb = call.cornerB + seen.t / call.acrossHeight;
    SamplePlacement placed = placedAt(call, ta, tb, tablePerAngle(call, ta, tb));
    if (!seen.valid) placed.weight = 0.0;
    return placed;
}

// The table's share's u: the rest of the unit square, stretched over it.
double tableShareU(double u, double share) { return (u - share) * (1.0 / (1.0 - share)); }

} // namespace

SamplePlacement skyGuidedSample(SkyGuidedCall& call, double u, double v)
{
    SamplePlacement placed;
    skyGuidedSamples(call, &u, &v, 1, &placed);
    return placed;
}

void skyGuidedSamples(SkyGuidedCall& call, const double* u, const double* v, uint32_t count, SamplePlacement* placed)
{
    double tableU[kSkyGuidedChunk], tableV[kSkyGuidedChunk];
    uint32_t cell[kSkyGuidedChunk];
    RectifiedSample drawn[kSkyGuidedChunk];
    for (uint32_t first = 0; first < count; first += kSkyGuidedChunk) {
        const uint32_t cells = std::min(kSkyGuidedChunk, count - first);
        int32_t fromTable = 0;
        for (uint32_t k = first; k < first + cells; ++k) {
            if (u[k] < call.share) {
                placed[k] = call.byArea ? areaShareSample(call, u[k], v[k]) : solidAngleShareSample(call, u[k], v[k]);
                continue;
            }
            tableU[fromTable] = tableShareU(u[k], call.share);
            tableV[fromTable] = v[k];
            cell[fromTable++] = k;
        }
        sampleRectifiedTogether(call.window, *call.table, tableU, tableV, fromTable, drawn);
        for (int32_t d = 0; d < fromTable; ++d)
            placed[cell[d]] = placedAt(call, drawn[d].tanA, drawn[d].tanB, drawn[d].perAngle);
    }
}
