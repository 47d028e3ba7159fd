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
//
// The least light is both at once, through Host::evaluate: the compute floor's points and records,
// made from the host's random numbers, with the same-calls floor's host calls, each lookup made
// in its own sample's direction. It is the least a light of the kind can do. Beside the
// same-calls floor it shows what neither floor sees alone: where the host's work per sample is
// long (the gradient's pow and asin, the map's atan2), a light whose own work sits between the
// calls keeps fewer of them running at once, and pays for that even if its work is the least.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "layout/host.h"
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
    // Lookup directions like the module's (from the bench spots towards jittered points of the
    // light), whole grids of count directions one after another; each evaluate walks one grid,
    // picked by its first random number, so that the host's lookups cost what they cost for the
    // module.
    std::vector<std::array<double, 3>> lookups;
};

// The rectangle and grid of a light, as the compute floor and the least light place points.
struct FloorGeometry {
    double centre[3];
    double right[3];
    double up[3];
    double forward[3]; // unit
    int32_t size;      // N
};

// A light instance whose evaluate is the same-calls floor, and one whose evaluate is the least
// light, for Host::evaluate.
struct SameCallsFloor {
    FloorContext context;
    FloorGeometry geometry{};
    sim::LightInstance instance;
    sim::LightInstance least;
};

// The floor for `module` (its item, render state and, for a nodal light, its network's inputs),
// of a nodal light or a portal.
std::unique_ptr<SameCallsFloor> makeSameCallsFloor(sim::Host& host, const sim::LightInstance& module,
                                                   bool nodal, int32_t quality, HostImageId image);

// The compute floor of one light: its rectangle and grid.
struct ComputeFloor {
    FloorGeometry geometry;
    uint64_t random; // the floor's own random state
};

ComputeFloor makeComputeFloor(const sim::Item& light, int32_t quality);

// Writes N x N records for the spot; returns N x N.
int32_t evaluateComputeFloor(ComputeFloor& floor, const double spot[3], IlluminationSample* samples);

} // namespace bench
