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
//
// The duty floor is the least light plus every duty the lights' definition gives a call and a
// sample beyond the floor, written as plainly and tightly as the floor: a sample point on the
// spot or a forward axis without length gives no light; the side by the cosine (the back only
// when it emits); for the nodal light the call's nodal-access record (the spot, its normal, the
// thread) and each sample's ray in it (source, length, cosine at the spot, direction), the info
// node's sample (U, V, the cosine at the light, the side), and the node values kept finite; for
// the portal the side's mode and ray direction, and the colour kept finite. Its records equal
// the module's too. What the module spends beyond it is the module's own; what the duty floor
// spends beyond the floor no light that keeps the definition can save.
#pragma once

#include <cstdint>

#include "host/item_services.h"
#include "host/light_handler.h"
#include "host/node_services.h"
#include "host/value_services.h"
#include "thin_host.h"

namespace thin {

// The portal side's mode that shows the backdrop (the module's "Backdrop" entry).
inline constexpr int32_t kBackdropMode = 0;

// On cache lines of its own: placed as the heap happened to place it, the duty floor's time at
// quality 4 moved by up to 12 % with the length of the program's path.
struct alignas(64) FloorLight {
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
    NodalAccess access; // what the input evaluations get: zeros for the floors

    // The duty floor's own: the info node's sample, the settings it reads.
    struct InfoSample {
        int32_t quality;
        double lightPosition[3];
        double u, v, cosine;
        int32_t lightSide;
    } info;
    bool backEmits; // the nodal light's "Double Sided", the portal's back side enabled
    struct PortalSide {
        int32_t mode;     // kBackdropMode, or a mode that shows black here
        bool spotToLight; // the lookup runs from the spot toward the sample point
    } sides[2];           // front, back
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
int32_t evaluateNodalDuties(void* instance, const double spot[3], double fraction,
                            IlluminationSample* samples, const LightAccess* access);
int32_t evaluatePortalDuties(void* instance, const double spot[3], double fraction,
                             IlluminationSample* samples, const LightAccess* access);
int32_t evaluatePortalLeast(void* instance, const double spot[3], double fraction,
                            IlluminationSample* samples, const LightAccess* access);

} // namespace thin
