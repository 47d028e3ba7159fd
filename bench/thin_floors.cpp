#include "thin_floors.h"

#include <cmath>
#include <cstring>

namespace thin {

namespace {

struct Point {
    double x, y, z;
};

Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Point operator*(Point a, double s) { return {a.x * s, a.y * s, a.z * s}; }
Point pointOf(const double v[3]) { return {v[0], v[1], v[2]}; }

// The grid walk, as an area light does it: the cell's offsets advance by addition, the point is
// the centre plus the column's and the row's offsets and each jitter along its edge, in that
// order. `lit(sample)` adds what the light adds to a sample's record. Not inlined, so that a
// floor and its least light run the very same code per sample.
template <typename Lit>
[[gnu::noinline]] int32_t walkFloorGrid(const FloorLight& floor, const double forward[3], const double spotIn[3],
                      IlluminationSample* samples, const LightAccess* access, Lit lit)
{
    const HostRandomFunc random = access->randomFloat;
    void* const stream = access->randomData;
    const Point spot = pointOf(spotIn), centre = pointOf(floor.centre);
    const Point columnStep = pointOf(floor.right) * floor.step;
    const Point rowStep = pointOf(floor.up) * floor.step;
    const uint32_t n = uint32_t(floor.size);
    Point rowOffset = pointOf(floor.up) * -0.5;
    IlluminationSample* sample = samples;
    for (uint32_t j = 0; j < n; ++j) {
        Point columnOffset = pointOf(floor.right) * -0.5;
        for (uint32_t i = 0; i < n; ++i, ++sample) {
            const double r1 = double(random(stream));
            const double r2 = double(random(stream));
            const Point point = centre + columnOffset + columnStep * r1 + rowOffset + rowStep * r2;
            const double dx = spot.x - point.x, dy = spot.y - point.y, dz = spot.z - point.z;
            const double distance = std::sqrt(dx * dx + dy * dy + dz * dz);
            const double inverse = 1.0 / distance;
            sample->direction[0] = dx * inverse;
            sample->direction[1] = dy * inverse;
            sample->direction[2] = dz * inverse;
            const double cosine = sample->direction[0] * forward[0] +
                                  sample->direction[1] * forward[1] + sample->direction[2] * forward[2];
            sample->distance = distance;
            sample->intensity = floor.base;
            sample->color[0] = sample->color[1] = sample->color[2] = 1.0;
            sample->attenuation[0] = sample->attenuation[1] = sample->attenuation[2] = 1.0 - cosine;
            lit(*sample);
            columnOffset = columnOffset + columnStep;
        }
        rowOffset = rowOffset + rowStep;
    }
    return int32_t(n * n);
}

// What a lit sample adds: the three input evaluations, the backdrop seen from the spot through
// the sample point, or nothing.
struct InputsLit {
    FloorLight& floor;
    void operator()(IlluminationSample& sample) const
    {
        floor.inputs->evaluate(floor.color, &floor.access, sample.color);
        floor.inputs->evaluate(floor.intensity, &floor.access, &sample.intensity);
        floor.inputs->evaluate(floor.attenuation, &floor.access, sample.attenuation);
    }
};

struct BackdropLit {
    const FloorLight& floor;
    void operator()(IlluminationSample& sample) const
    {
        const double lookup[3] = {-sample.direction[0], -sample.direction[1], -sample.direction[2]};
        floor.backdrop->backdrop(floor.time->time, lookup, sample.color);
    }
};

struct NothingLit {
    void operator()(IlluminationSample&) const {}
};

// The least light's query: the forward axis at the evaluation's time, unit length.
struct Axis {
    double v[3];
};

Axis queriedForward(const FloorLight& floor, double fraction)
{
    double queried[3];
    floor.items->param(floor.item, kItemForward, fraction * floor.shutterDuration, queried);
    const double inverse = 1.0 / std::sqrt(queried[0] * queried[0] + queried[1] * queried[1] +
                                           queried[2] * queried[2]);
    return {{queried[0] * inverse, queried[1] * inverse, queried[2] * inverse}};
}

FloorLight& floorOf(void* instance) { return *static_cast<FloorLight*>(instance); }

} // namespace

FloorLight makeFloorLight(const ThinItem& item, int32_t quality)
{
    FloorLight floor = {};
    std::memcpy(floor.centre, item.position, sizeof floor.centre);
    std::memcpy(floor.right, item.right, sizeof floor.right);
    std::memcpy(floor.up, item.up, sizeof floor.up);
    const double length = std::sqrt(item.forward[0] * item.forward[0] + item.forward[1] * item.forward[1] +
                                    item.forward[2] * item.forward[2]);
    for (int c = 0; c < 3; ++c) floor.forward[c] = item.forward[c] * (1.0 / length);
    floor.size = quality;
    floor.step = 1.0 / quality;
    floor.base = 1.0 / (quality * quality);
    floor.item = reinterpret_cast<HostItemId>(const_cast<ThinItem*>(&item));
    floor.items = static_cast<const ItemInfoService*>(globalLookup(kItemInfoService, 0));
    floor.threads = static_cast<const ThreadService*>(globalLookup(kThreadService, 0));
    floor.inputs = static_cast<const NodeInputService*>(globalLookup(kNodeInputService, 0));
    floor.backdrop = static_cast<const BackdropInfoService*>(globalLookup(kBackdropInfoService, 0));
    floor.time = static_cast<const TimeInfo*>(globalLookup(kTimeInfoService, 0));
    floor.color = rootInput("Color");
    floor.intensity = rootInput("Intensity");
    floor.attenuation = rootInput("Attenuation");
    return floor;
}

int32_t evaluateNodalFloor(void* instance, const double spot[3], double, IlluminationSample* samples,
                           const LightAccess* access)
{
    FloorLight& floor = floorOf(instance);
    return walkFloorGrid(floor, floor.forward, spot, samples, access, InputsLit{floor});
}

int32_t evaluateNodalLeast(void* instance, const double spot[3], double fraction,
                           IlluminationSample* samples, const LightAccess* access)
{
    FloorLight& floor = floorOf(instance);
    const Axis forward = queriedForward(floor, fraction);
    floor.access.ResourceContextIndex = floor.threads->threadGetIndex();
    return walkFloorGrid(floor, forward.v, spot, samples, access, InputsLit{floor});
}

int32_t evaluatePortalRandomFloor(void* instance, const double spot[3], double,
                                  IlluminationSample* samples, const LightAccess* access)
{
    FloorLight& floor = floorOf(instance);
    return walkFloorGrid(floor, floor.forward, spot, samples, access, NothingLit{});
}

int32_t evaluatePortalLookupFloor(void* instance, const double spot[3], double,
                                  IlluminationSample* samples, const LightAccess* access)
{
    FloorLight& floor = floorOf(instance);
    return walkFloorGrid(floor, floor.forward, spot, samples, access, BackdropLit{floor});
}

int32_t evaluatePortalLeast(void* instance, const double spot[3], double fraction,
                            IlluminationSample* samples, const LightAccess* access)
{
    FloorLight& floor = floorOf(instance);
    const Axis forward = queriedForward(floor, fraction);
    return walkFloorGrid(floor, forward.v, spot, samples, access, BackdropLit{floor});
}

} // namespace thin
