// What the module's evaluate is measured against in the thin host.
//
// A floor is a light evaluate of the benchmark's own doing only what every sample of an area
// light needs: two random numbers from the host, the jittered point of its cell, the direction
// and distance to the spot, the cosine at the light and the 11-double record (the attenuation by
// the angle, the sample's share), its rectangle and forward axis known beforehand. The nodal
// floor makes the three input evaluations of a lit sample; the portal has two floors, one with
// the random numbers only and one with the backdrop lookup of every sample. The nodal floor's
// and the portal's lookup floor's records equal the module's, bit for bit, for the same random
// numbers (the benchmark checks it): the floors do the module's work and nothing else.
//
// The least light is the floor plus the host calls any such light makes per call: the forward
// axis at the evaluation's time, made unit length (and for the nodal light the render thread's
// index, which its network's nodes are published by).
#pragma once

#include <cstdint>

#include "host/item_services.h"
#include "host/light_handler.h"
#include "host/node_services.h"
#include "host/value_services.h"
#include "thin_host.h"

namespace thin {

struct FloorLight {
    double centre[3];
    double right[3];
    double up[3];
    double forward[3]; // unit
    int32_t size;      // N
    double step;       // 1 / N
    double base;       // 1 / N^2, each sample's share

    HostItemId item;        // for the least light's forward-axis query
    double shutterDuration; // seconds: the render's frame opens at 0 s
    const ItemInfoService* items;
    const ThreadService* threads;
    const NodeInputService* inputs;
    const BackdropInfoService* backdrop;
    const TimeInfo* time;
    HostNodeInputId color;
    HostNodeInputId intensity;
    HostNodeInputId attenuation;
    NodalAccess access; // what the input evaluations get: zeros
};

// The floor of a light on `item` at `quality`, with the thin host's services.
FloorLight makeFloorLight(const ThinItem& item, int32_t quality);

// Light evaluates, for the floor (a FloorLight) as `instance`.
int32_t evaluateNodalFloor(void* instance, const double spot[3], double fraction,
                           IlluminationSample* samples, const LightAccess* access);
int32_t evaluateNodalLeast(void* instance, const double spot[3], double fraction,
                           IlluminationSample* samples, const LightAccess* access);
int32_t evaluatePortalRandomFloor(void* instance, const double spot[3], double fraction,
                                  IlluminationSample* samples, const LightAccess* access);
int32_t evaluatePortalLookupFloor(void* instance, const double spot[3], double fraction,
                                  IlluminationSample* samples, const LightAccess* access);
int32_t evaluatePortalLeast(void* instance, const double spot[3], double fraction,
                            IlluminationSample* samples, const LightAccess* access);

} // namespace thin
