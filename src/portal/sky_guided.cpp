#include "portal/sky_guided.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "portal/services.h"
#include "portal/light.h"
#include "sampling/sampling_setting.h"

namespace {

// The least a texel keeps, as a share of the mean: no direction is left without samples.
constexpr double kTexelFloor = 1e-3;
// Texels of a backdrop's table: backdrops are smooth.
constexpr int32_t kBackdropTexels = 64;
constexpr int32_t kLeastImageTexels = 16;
// The frame at a call's time fraction must be the table's to this cosine: a portal turning within
// the shutter is sampled by Solid Angle.
constexpr double kSameAxis = 1e-9;

double luminance(const double color[3])
{
    return 0.2126 * color[0] + 0.7152 * color[1] + 0.0722 * color[2];
}

// Four texels to the image's pixel along each axis over the half-sphere the portal sees (half its
// width along a, its height along b), within the table's bounds. Pixels are looked up whole, so
// the light steps from one to the next; a texel well within a pixel keeps the density on the
// light's own steps (measured in the example room: at one texel a pixel the sun's patch on the
// floor was 4.8 x less noisy than by Solid Angle, at two 10 x, at four 38 x).
constexpr int32_t kTexelsPerPixel = 4;

void textureSize(const PortalSide& side, int32_t& columns, int32_t& rows)
{
    if (side.mode != kModeSphericalMap) {
        columns = rows = kBackdropTexels;
        return;
    }
    const int64_t wide = int64_t(kTexelsPerPixel) * side.width / 2, high = int64_t(kTexelsPerPixel) * side.height;
    columns = int32_t(std::clamp<int64_t>(wide, kLeastImageTexels, kMaxRectifiedTexels));
    rows = rectifiedRowsWithinBound(columns, int32_t(std::clamp<int64_t>(high, kLeastImageTexels, kMaxRectifiedTexels)));
}

bool sameAxis(Vec3 a, Vec3 b) { return dot(a, b) >= 1.0 - kSameAxis; }

bool builtFrom(const SkySideTable& table, const PortalSide& side, double time, Vec3 x, Vec3 y, Vec3 z)
{
    return table.table.ready() && table.mode == side.mode && table.rayDirection == side.rayDirection &&
           table.image == side.image && table.seamAngle == side.seamAngle &&
           (side.mode != kModeBackdrop || table.backdropTime == time) && sameAxis(table.x, x) &&
           sameAxis(table.y, y) && sameAxis(table.z, z);
}

void buildSide(SkySideTable& table, const PortalSide& side, double time, Vec3 x, Vec3 y, Vec3 z)
{
    if (builtFrom(table, side, time, x, y, z)) return;
    table.table = RectifiedTable{};
    int32_t columns = 0, rows = 0;
    textureSize(side, columns, rows);
    // A texel's light: what the side shows along the direction from a spot out through the
    // portal, looked up as a sample's is.
    double brightest = 0.0, sum = 0.0;
    const bool built = buildRectifiedTable(table.table, columns, rows, kTexelFloor, [&](const RectifiedDirection& d) {
        const Vec3 outward = x * d.x + y * d.y + z * d.z;
        const Vec3 lookup = side.rayDirection == kRaySpotToLight ? outward : -outward;
        double color[3] = {0.0, 0.0, 0.0};
        lookUpColor(side, lookup, color);
        const double value = luminance(color);
        if (value > 0.0 && value < 1e300) {
            brightest = std::max(brightest, value);
            sum += value;
        }
        return value;
    });
    if (!built) return;
    table.even = !(brightest > kEvenSkyContrast * sum / (double(columns) * rows));
    table.mode = side.mode;
    table.rayDirection = side.rayDirection;
    table.image = side.image;
    table.seamAngle = side.seamAngle;
    table.backdropTime = time;
    table.x = x;
    table.y = y;
    table.z = z;
}

} // namespace

bool skyTableServes(const PortalLightInstance& portal)
{
    return portal.automaticIntensity != 0 || portal.falloff.kind == kFalloffInverseDistance ||
           portal.falloff.kind == kFalloffInverseSquare;
}

int32_t skyGuidedFallback(const PortalLightInstance& portal)
{
    return skyTableServes(portal) ? kSamplingSolidAngle : kSamplingArea;
}

void prepareSkyTables(PortalLightInstance& portal, double time, Vec3 forward)
{
    if (portal.sampling != kSamplingSkyGuided || !skyTableServes(portal)) {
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
    if (portal.sky == nullptr) portal.sky = new (std::nothrow) SkyTables();
    if (portal.sky == nullptr) return;
    buildSide(portal.sky->front,
              portalSide(portal.modeFront, portal.rayDirectionFront, portal.imageIdFront, portal.seamAngleFront),
              time, x, y, -f);
    if (portal.backEnabled != 0)
        buildSide(portal.sky->back,
                  portalSide(portal.modeBack, portal.rayDirectionBack, portal.imageIdBack, portal.seamAngleBack),
                  time, x, y, f);
    else
        portal.sky->back.table = RectifiedTable{};
}

void releaseSkyTables(PortalLightInstance& portal)
{
    delete portal.sky;
    portal.sky = nullptr;
}

namespace {

// The unit normal of the spot's surface in the side's frame, when the host says it lies on one.
bool receiverNormalIn(const SkySideTable& table, const LightAccess& access, RectifiedDirection& normal)
{
    if ((access.flags & kLightAccessHaveSurface) == 0) return false;
    const Vec3 n = unitOr(toVec3(access.surfaceNormal), {0.0, 0.0, 0.0});
    normal = {dot(n, table.x), dot(n, table.y), dot(n, table.z)};
    return dot(n, n) > 0.0;
}

} // namespace

bool prepareSkyGuidedCall(SkyGuidedCall& call, const PortalLightInstance& portal, Vec3 spot,
                          const FrameAt& at, Vec3 centre, const ForwardAxis& forward, const LightAccess& access)
{
    if (portal.sky == nullptr || !skyTableServes(portal) || !forward.usable) return false;
    const double side = dot(spot - centre, forward.unit);
    const SkySideTable& table = side > 0.0 ? portal.sky->front : portal.sky->back;
    if (!table.table.ready() || table.even || !(std::abs(side) > 0.0)) return false;
    call.width = length(at.right);
    call.height = length(at.up);
    if (!(call.width > 0.0) || !(call.height > 0.0) || !std::isfinite(call.width * call.height)) return false;
    const Vec3 x = at.right * (1.0 / call.width), y = at.up * (1.0 / call.height);
    if (!sameAxis(x, table.x) || !sameAxis(y, table.y) || !sameAxis(side > 0.0 ? -forward.unit : forward.unit, table.z))
        return false;
    const Vec3 toCentre = centre - spot;
    const double h = dot(toCentre, table.z);
    const double cx = dot(toCentre, table.x), cy = dot(toCentre, table.y);
    if (!(h > 0.0) || !std::isfinite(cx) || !std::isfinite(cy)) return false;
    const RectifiedTangents window = {(cx - 0.5 * call.width) / h, (cx + 0.5 * call.width) / h,
                                      (cy - 0.5 * call.height) / h, (cy + 0.5 * call.height) / h};
    RectifiedDirection normal;
    const bool onSurface = receiverNormalIn(table, access, normal);
    if (!prepareRectifiedCall(call.window, table.table, window, onSurface ? &normal : nullptr)) return false;
    call.table = &table.table;
    call.spot = spot;
    call.x = table.x;
    call.y = table.y;
    call.z = table.z;
    call.corner = centre - at.right * 0.5 - at.up * 0.5;
    call.planeDistance = h;
    call.inverseArea = 1.0 / (call.width * call.height);
    return std::isfinite(call.inverseArea);
}

SamplePlacement skyGuidedSample(const SkyGuidedCall& call, double u, double v)
{
    const RectifiedSample drawn = sampleRectified(call.window, *call.table, u, v);
    // The direction (tan a, tan b, 1) meets the portal's plane, h along z, at h (x tan a + y tan b
    // + z) from the spot: the point's area density is the density per unit of (tan a, tan b)
    // over h^2.
    const double ta = drawn.tanA, tb = drawn.tanB;
    const double h = call.planeDistance;
    const Vec3 hit = call.spot + (call.x * ta + call.y * tb + call.z) * h;
    SamplePlacement placed = {};
    placed.s = std::clamp(dot(hit - call.corner, call.x) / call.width, 0.0, 1.0);
    placed.t = std::clamp(dot(hit - call.corner, call.y) / call.height, 0.0, 1.0);
    placed.point = call.corner + call.x * (placed.s * call.width) + call.y * (placed.t * call.height);
    const double weight = call.inverseArea * h * h / drawn.density;
    placed.weight = std::isfinite(weight) && weight > 0.0 ? std::min(weight, kMaxSampleWeight) : 0.0;
    if (!isFinite(placed.point)) {
        placed.point = call.corner;
        placed.weight = 0.0;
    }
    return placed;
}
