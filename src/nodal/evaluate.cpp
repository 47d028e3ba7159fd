// The Nodal Area Light's evaluation: the jittered grid over the rectangle, each lit sample's
// colour, intensity and attenuation from the light's node network.

#include "nodal/services.h"
#include "nodal/light.h"
#include "nodal/sample_info.h"
#include "light/light_frame.h"
#include "sampling/finite_sample.h"
#include "sampling/sample_grid.h"
#include "sampling/sample_placement.h"
#include "sampling/sample_ray.h"

namespace {

// The nodal-access record of one call: the spot, its normal and what the nodes need to know.
void prepareNodalAccess(NodalAccess& access, const NodalLightInstance& light, Vec3 spot,
                        const LightAccess& lightAccess, int32_t threadIndex)
{
    store(spot, access.wPos);
    const Vec3 normal = toVec3(lightAccess.surfaceNormal);
    store(normal, access.gNorm);
    store(normal, access.wNorm);
    store(normal, access.wNorm0);
    access.rayCast = lightAccess.rayCast;
    access.sourceID = light.item; // the ray's source is the light itself
    access.incomingEta = 1.0;
    access.ResourceContextIndex = threadIndex;
    access.flags = kRayShadow;
    access.randomData = lightAccess.randomData;
    access.randomFloat = lightAccess.randomFloat;
}

// The sample's ray in the nodal-access record, which the info node reads too (origin, direction,
// distance), and what only the info node reads.
void publishSample(SampleInfoSlot& slot, const SamplePlacement& placed, const SampleRay& ray,
                   Vec3 normal)
{
    NodalAccess& access = slot.access;
    store(placed.point, access.raySource);
    access.rayLength = ray.distance;
    access.cosine = dot(ray.direction, normal);
    store(ray.direction, access.rayDir);
    slot.u = 0.5 - placed.s;
    slot.v = placed.t - 0.5;
    slot.cosine = ray.cosine;
}

// The root's three inputs and the host's evaluation, taken once per call.
struct RootInputs {
    int32_t (*evaluate)(HostNodeInputId input, const NodalAccess* access, void* value);
    HostNodeInputId color;
    HostNodeInputId intensity;
    HostNodeInputId attenuation;
};

RootInputs rootInputs(const NodalLightInstance& light)
{
    return {nodeServices.nodeInput->evaluate, light.colorInput, light.intensityInput,
            light.attenuationInput};
}

// Always inline: the compiler otherwise keeps it as a function of its own, called per lit sample.
[[gnu::always_inline]] inline void evaluateInputs(const RootInputs& inputs, const NodalAccess& access,
                                                  IlluminationSample& sample)
{
    inputs.evaluate(inputs.color, &access, sample.color);
    inputs.evaluate(inputs.intensity, &access, &sample.intensity);
    inputs.evaluate(inputs.attenuation, &access, sample.attenuation);
}

} // namespace

int32_t evaluateNodalLight(void* instance, const double spotIn[3], double fraction,
                           IlluminationSample* samples, const LightAccess* lightAccess)
{
    const NodalLightInstance& light = *static_cast<const NodalLightInstance*>(instance);
    const Vec3 spot = toVec3(spotIn);
    // Named records, not structured bindings: the per-sample lambda captures them.
    const EvaluationFrame call =
        evaluationFrame(*nodalServices.itemInfo, light.item, light.time, light.frame,
                        fraction, lightAccess->flags, light.quality);
    const FrameAt& at = call.at;
    const ForwardAxis& forward = call.forward;
    const SampleGrid& grid = call.grid;
    const int32_t threadIndex = nodeServices.threads->threadGetIndex();

    SampleInfoSlot& slot = sampleInfoSlot(threadIndex);
    const NodalAccess& access = slot.access;
    prepareNodalAccess(slot.access, light, spot, *lightAccess, threadIndex);
    slot.quality = grid.size;
    slot.lightPosition = at.position;
    if (grid.size == 0) return 0;

    const Vec3 normal = toVec3(lightAccess->surfaceNormal);
    const SamplerSettings settings = {light.sampling, light.falloff, light.doubleSided != 0};
    const RandomSource random = {lightAccess->randomFloat, lightAccess->randomData};
    const RootInputs inputs = rootInputs(light);
    walkCallSamples(settings, grid, spot, at.position, at.right, at.up, forward, *lightAccess, random,
                    [&](int32_t entry, const SamplePlacement& placed) __attribute__((always_inline)) {
        IlluminationSample& sample = samples[entry];
        const SampleRay ray = sampleRay(spot, placed.point, forward);
        writeRay(sample, ray, grid.base);
        publishSample(slot, placed, ray, normal);

        const SampleSide side = sampleSide(ray, settings.backEmits);
        if (side == SampleSide::None) {
            writeNoLight(sample);
            return;
        }
        slot.lightSide = side == SampleSide::Front ? 1 : 0;
        sample.color[0] = sample.color[1] = sample.color[2] = 1.0;
        setAttenuation(sample, sideAttenuation(side, ray.cosine));
        evaluateInputs(inputs, access, sample);
        // The default intensity and the "Intensity" input's alike: the sample's share of the
        // light, times its weight.
        sample.intensity *= placed.weight;
        keepSampleFinite(sample);
    });
    return grid.count;
}
