// The two floors the module's evaluate is measured against.
//
// The same-calls floor is a light evaluate of the benchmark's own, run through Host::evaluate
// like the module's: it makes exactly the host calls the module's evaluate makes for a lit
// sample (the forward-axis query, the thread index, the image sizes, two random numbers a
// sample, the three input evaluations or the backdrop or map lookup) and writes the records with
// trivial values. What the module spends beyond it is the module's own work.
//
// The compute floor is what no light can do without: the jittered points of the grid and the
// records written from them (direction, distance, the attenuation by the angle). It calls no host
// service (its random numbers are its own) and is called directly, not through the host.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "host.h"
#include "host/image_services.h"
#include "host/item_services.h"
#include "host/node_services.h"
#include "host/value_services.h"

namespace bench {

// What the same-calls floor needs of its light, taken from the host's side.
struct FloorContext {
    const ItemInfoService* items = nullptr;
    const ThreadService* threads = nullptr;
    const NodeInputService* inputs = nullptr;
    const BackdropInfoService* backdrop = nullptr;
    const TimeInfo* timeInfo = nullptr;
    const NodeUtilityService* utility = nullptr;
    const ImageListService* images = nullptr;

    HostItemId item = nullptr;
    double time = 0.0;            // the frame's start, seconds
    double shutterDuration = 0.0; // seconds
    int32_t count = 0;            // samples per evaluate
    double base = 0.0;            // each sample's share

    // Nodal: the root inputs the module evaluates.
    HostNodeInputId color = nullptr;
    HostNodeInputId intensity = nullptr;
    HostNodeInputId attenuation = nullptr;

    // Portal: the spherical map's image (none: the backdrop) and its seam angle.
    HostImageId image = nullptr;
    double seamAngle = 0.0;
    // Lookup directions like the module's (from the spot towards points of the light), taken in
    // turn, so that the host's lookups cost what they cost for the module.
    std::vector<std::array<double, 3>> lookups;
};

// A light instance whose evaluate is the same-calls floor, for Host::evaluate.
struct SameCallsFloor {
    FloorContext context;
    sim::LightInstance instance;
};

// The floor for `module` (its item, render state and, for a nodal light, its network's inputs),
// of a nodal light or a portal.
std::unique_ptr<SameCallsFloor> makeSameCallsFloor(sim::Host& host, const sim::LightInstance& module,
                                                   bool nodal, int32_t quality, HostImageId image);

// The compute floor of one light: its rectangle and grid.
struct ComputeFloor {
    double centre[3];
    double right[3];
    double up[3];
    double forward[3]; // unit
    int32_t size;      // N
    uint64_t random;   // the floor's own random state
};

ComputeFloor makeComputeFloor(const sim::Item& light, int32_t quality);

// Writes N x N records for the spot; returns N x N.
int32_t evaluateComputeFloor(ComputeFloor& floor, const double spot[3], IlluminationSample* samples);

} // namespace bench
