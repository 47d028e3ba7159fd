// The Exit Portal's evaluation: the jittered grid over the portal, each sample coloured by what
// lies beyond the portal along its lookup direction.
#include <cmath>

#include "portal/services.h"
#include "portal/light.h"
#include "portal/side_source.h"
#include "portal/sky_guided.h"
#include "light/light_frame.h"
#include "sampling/grid_rays.h"
#include "sampling/finite_sample.h"
#include "sampling/sample_grid.h"
#include "sampling/sample_placement.h"
#include "sampling/sample_ray.h"

int32_t evaluatePortalLight(void* instance, const double spotIn[3], double fraction,
                            IlluminationSample* samples, const LightAccess* access)
{
    const PortalLightInstance& portal = *static_cast<const PortalLightInstance*>(instance);
    const Vec3 spot = toVec3(spotIn);
    // Named records, not structured bindings: the per-sample lambda captures them.
    const EvaluationFrame call =
        evaluationFrame(*portalServices.itemInfo, portal.item, portal.time, portal.frame,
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
    const RandomSource random = {access->randomFloat, access->randomData};
    const bool backEmits = portal.backEnabled != 0;
    // A sample's step, given its ray and the weight its intensity is multiplied by.
    const auto lightRay = [&](int32_t entry, double weight, const SampleRay& ray) __attribute__((always_inline)) {
        IlluminationSample& sample = samples[entry];
        double intensity = base;
        if (automatic && ray.usable) {
            const double falloff = kAutomaticReferenceDistance / ray.distance;
            intensity = falloff * falloff * base;
        }
        intensity *= weight;
        // The base is finite (checked above), so only the automatic falloff (a spot all but on
        // the portal) or a sampler's weight can make the intensity overflow.
        const bool mayOverflow = automatic || weight != 1.0;
        if (mayOverflow && !std::isfinite(intensity)) intensity = 0.0;
        writeRay(sample, ray, intensity);
        const SampleSide sideOfSample = sampleSide(ray, backEmits);
        if (sideOfSample == SampleSide::None) {
            writeNoLight(sample);
            return;
        }
        const PortalSide& side = sideOfSample == SampleSide::Front ? front : back;
        setAttenuation(sample, sideAttenuation(sideOfSample, ray.cosine));
        const Vec3 lookup = side.rayDirection == kRaySpotToLight ? -ray.direction : ray.direction;
        lookUpColor(side, lookup, sample.color);
        keepColorFinite(sample); // the backdrop's or the image's
    };
    const auto lightSample = [&](int32_t entry, const SamplePlacement& placed) __attribute__((always_inline)) {
        lightRay(entry, placed.weight, sampleRay(spot, placed.point, forward));
    };
    if (portal.sampling == kSamplingSkyGuided) {
        SkyGuidedCall sky;
        if (prepareSkyGuidedCall(sky, portal, spot, at, centre, forward, *access, grid.count)) {
            walkSkyGuidedSamples(sky, grid, random, lightSample);
            return grid.count;
        }
    }
    const int32_t sampling = portal.sampling == kSamplingSkyGuided ? skyGuidedFallback(portal) : portal.sampling;
    const SamplerSettings settings = {sampling, falloff, backEmits};
    if (!samplesOnGrid(settings, spot, centre, at.right, at.up, forward)) {
        const ImportanceSampler sampler = callSampler(settings, grid, spot, centre, at.right, at.up, forward, *access);
        if (sampler.base != SamplingBase::Grid) {
            walkPlacedSamples(sampler, grid, centre, at.right, at.up, random, lightSample);
            return grid.count;
        }
    }
    // The grid's own points (by Area, or where Solid Angle's sampler keeps the grid): from a few
    // columns on, a chunk at a time.
    if (grid.size >= kFewestChunkedColumns) {
        walkGridRays(grid, spot, centre, at.right, at.up, forward, random,
                     [&](int32_t entry, const SampleRay& ray) __attribute__((always_inline)) {
                         lightRay(entry, 1.0, ray);
                     });
        return grid.count;
    }
    walkGridPlacements(grid, centre, at.right, at.up, random, lightSample);
    return grid.count;
}
