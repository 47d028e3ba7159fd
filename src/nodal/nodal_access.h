// The nodal-access record the Nodal Area Light's inputs are evaluated with, and the sample it
// publishes in it for the network's nodes.
#pragma once

#include "host/light_handler.h"
#include "host/node_handler.h"
#include "nodal/light.h"
#include "nodal/sample_info.h"
#include "nodal/services.h"
#include "sampling/sample_placement.h"
#include "sampling/sample_ray.h"

// The nodal-access record of one call: the spot, its normal and what the nodes need to know.
inline void prepareNodalAccess(NodalAccess& access, const NodalLightInstance& light, Vec3 spot,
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
inline void publishSample(SampleInfoSlot& slot, const SamplePlacement& placed, const SampleRay& ray,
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

inline RootInputs rootInputs(const NodalLightInstance& light)
{
    return {nodeServices.nodeInput->evaluate, light.colorInput, light.intensityInput,
            light.attenuationInput};
}
