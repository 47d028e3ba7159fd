// The Nodal Area Light's evaluation: the jittered grid over the rectangle, each lit sample's
// colour, intensity and attenuation from the light's node network.

#include "nodal/services.h"
#include "nodal/emission_table.h"
#include "nodal/light.h"
#include "nodal/nodal_access.h"
#include "nodal/sample_info.h"
#include "light/light_frame.h"
#include "sampling/finite_sample.h"
#include "sampling/sample_grid.h"
#include "sampling/sample_placement.h"
#include "sampling/sample_ray.h"

namespace {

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
    // Built through the same slot, before the call's own record is prepared in it.
    const EmissionTable* emission = light.sampling == kSamplingEmissionGuided && grid.size > 0
                                        ? currentEmissionTable(light, slot, *lightAccess, threadIndex)
                                        : nullptr;
    prepareNodalAccess(slot.access, light, spot, *lightAccess, threadIndex);
    slot.quality = grid.size;
    slot.lightPosition = at.position;
    if (grid.size == 0) return 0;

    const Vec3 normal = toVec3(lightAccess->surfaceNormal);
    SamplerSettings settings = {light.sampling, light.falloff, light.doubleSided != 0};
    const RandomSource random = {lightAccess->randomFloat, lightAccess->randomData};
    const RootInputs inputs = rootInputs(light);
    const auto lightSample = [&](int32_t entry, const SamplePlacement& placed) __attribute__((always_inline)) {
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
    };
    if (light.sampling == kSamplingEmissionGuided) {
        EmissionCall guided;
        const EmissionDraw draw =
            emission != nullptr && forward.usable
                ? prepareEmissionCall(guided, *emission, sampledSpot(settings, spot, *lightAccess, normal),
                                      at.position, at.right, at.up, forward.unit, settings.backEmits, grid.size)
                : EmissionDraw::BySolidAngle;
        if (draw == EmissionDraw::ByTable) {
            walkEmissionSamples(guided, grid, random, lightSample);
            return grid.count;
        }
        // An even light, or none the table serves.
        settings.sampling = draw == EmissionDraw::ByArea ? kSamplingArea : kSamplingSolidAngle;
    }
    walkCallSamples(settings, grid, spot, at.position, at.right, at.up, forward, *lightAccess, random,
                    lightSample);
    return grid.count;
}
