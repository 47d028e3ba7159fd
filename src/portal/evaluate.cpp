// The Exit Portal's evaluation: the jittered grid over the portal, each sample coloured by what
// lies beyond the portal along its lookup direction.
#include <cmath>

#include "module/host_services.h"
#include "portal/light.h"
#include "sampling/sample_grid.h"
#include "sampling/sample_placement.h"

namespace {

// What one side of the portal shows.
struct PortalSide {
    int32_t mode;         // PortalMode
    int32_t rayDirection; // PortalRayDirection
    HostImageId image;    // the resolved image, or none
    double seamAngle;     // radians
    int32_t width;        // the image's size in pixels (0 without an image)
    int32_t height;
};

PortalSide portalSide(int32_t mode, int32_t rayDirection, HostImageId image, double seamAngle)
{
    PortalSide side = {mode, rayDirection, image, seamAngle, 0, 0};
    if (image != nullptr) hostServices.portal.imageList->size(image, &side.width, &side.height);
    return side;
}

// A pixel index from a map coordinate. Along x the map is periodic (longitude), so x wraps
// around the width; y is clamped to the image. A coordinate that is not a number gives 0.
int32_t wrappedPixel(double coordinate, int32_t size)
{
    double x = size * coordinate;
    if (x >= 0.0 && x < size) return int32_t(x); // a coordinate in [0, 1), as hosts give
    x = std::fmod(x, double(size)); // NaN for a coordinate not finite
    if (x < 0.0) x += size;
    if (!(x >= 0.0 && x < size)) return 0;
    return int32_t(x);
}

int32_t clampedPixel(double coordinate, int32_t size)
{
    double y = size * coordinate;
    if (!(y > 0.0)) return 0; // also for a coordinate that is not a number
    return y >= size ? size - 1 : int32_t(y);
}

void mapColor(const PortalSide& side, Vec3 lookup, double color[3])
{
    if (side.image == nullptr || side.width <= 0 || side.height <= 0) {
        color[0] = color[1] = color[2] = 0.0;
        return;
    }
    double direction[3];
    store(lookup, direction);
    double u = 0.0, v = 0.0;
    hostServices.portal.nodeUtility->ReflectionMapping(side.seamAngle, direction, &u, &v);
    float rgb[3] = {0.0f, 0.0f, 0.0f};
    hostServices.portal.imageList->RGB(side.image, wrappedPixel(u, side.width),
                                         clampedPixel(v, side.height), rgb);
    for (int c = 0; c < 3; ++c) color[c] = double(rgb[c]);
}

void lookUpColor(const PortalSide& side, Vec3 lookup, double color[3])
{
    switch (side.mode) {
    case kModeBackdrop: {
        double direction[3];
        store(lookup, direction);
        hostServices.portal.backdrop->backdrop(hostServices.portal.timeInfo->time, direction, color);
        return;
    }
    case kModeSphericalMap:
        mapColor(side, lookup, color);
        return;
    default: // a mode no panel offers gives no light
        color[0] = color[1] = color[2] = 0.0;
    }
}

} // namespace

int32_t evaluatePortalLight(void* instance, const double spotIn[3], double fraction,
                            IlluminationSample* samples, const LightAccess* access)
{
    const PortalLightInstance& portal = *static_cast<const PortalLightInstance*>(instance);
    const Vec3 spot = toVec3(spotIn);
    // Named records, not structured bindings: the per-sample lambda captures them.
    const EvaluationFrame call =
        evaluationFrame(*hostServices.portal.itemInfo, portal.item, portal.time, portal.frame,
                        fraction, access->flags, portal.quality);
    const FrameAt& at = call.at;
    const ForwardAxis& forward = call.forward;
    const SampleGrid& grid = call.grid;
    const bool automatic = portal.automaticIntensity != 0;
    double base = automatic
                      ? length(portal.frame.rightOpen) * length(portal.frame.upOpen) * grid.base
                      : grid.base;
    if (!std::isfinite(base)) base = 0.0; // an absurd area gives no light
    const PortalSide front = portalSide(portal.modeFront, portal.rayDirectionFront,
                                        portal.imageIdFront, portal.seamAngleFront);
    const PortalSide back = portalSide(portal.modeBack, portal.rayDirectionBack,
                                       portal.imageIdBack, portal.seamAngleBack);
    if (grid.size == 0) return 0;

    const Vec3 centre = toVec3(access->worldPos);
    // With automatic intensity the host applies no falloff: the portal's own inverse square is it.
    const SampleFalloff falloff =
        automatic ? SampleFalloff{kFalloffInverseSquare, kAutomaticReferenceDistance} : portal.falloff;
    const ImportanceSampler sampler =
        callSampler({portal.sampling, falloff, portal.backEnabled != 0}, grid, spot, centre, at.right,
                    at.up, forward, *access);
    const RandomSource random = {access->randomFloat, access->randomData};
    walkPlacedSamples(sampler, grid, centre, at.right, at.up, random,
                      [&](int32_t entry, const SamplePlacement& placed) {
        IlluminationSample& sample = samples[entry];
        const SampleRay ray = sampleRay(spot, placed.point, forward);
        double intensity = base;
        if (automatic && ray.usable) {
            const double falloff = kAutomaticReferenceDistance / ray.distance;
            intensity = falloff * falloff * base;
        }
        intensity *= placed.weight;
        if (!std::isfinite(intensity)) intensity = 0.0; // a spot all but on the portal
        writeRay(sample, ray, intensity);
        const SampleSide sideOfSample = sampleSide(ray, portal.backEnabled != 0);
        if (sideOfSample == SampleSide::None) {
            writeNoLight(sample);
            return;
        }
        const PortalSide& side = sideOfSample == SampleSide::Front ? front : back;
        setAttenuation(sample, sideAttenuation(sideOfSample, ray.cosine));
        const Vec3 lookup = side.rayDirection == kRaySpotToLight ? -ray.direction : ray.direction;
        lookUpColor(side, lookup, sample.color);
        keepColorFinite(sample); // the backdrop's or the image's
    });
    return grid.count;
}
