#include "floor_lights.h"

#include <algorithm>
#include <cmath>

#include "bench_scene.h"
#include "loading/registry.h"
#include "scene/items.h"

namespace bench {

namespace {

template <typename Table>
const Table* lookUp(const char* name)
{
    return static_cast<const Table*>(sim::ServiceRegistry::globalLookup()(name, 0));
}

// The trivial record: white, the sample's share, half the light taken away, straight down.
void writeTrivialSample(IlluminationSample& sample, double base)
{
    sample.color[0] = sample.color[1] = sample.color[2] = 1.0;
    sample.intensity = base;
    sample.direction[0] = sample.direction[2] = 0.0;
    sample.direction[1] = -1.0;
    sample.distance = 2.0;
    sample.attenuation[0] = sample.attenuation[1] = sample.attenuation[2] = 0.5;
}

double forwardTime(const FloorContext& floor, double fraction)
{
    return floor.time + fraction * floor.shutterDuration;
}

// The host calls of a nodal evaluate before its samples: the forward axis and the thread index,
// and the node access record its input evaluations get.
NodalAccess startNodalEvaluate(const FloorContext& floor, const double spot[3], double fraction,
                               const LightAccess* access)
{
    double forward[3];
    floor.items->param(floor.item, kItemForward, forwardTime(floor, fraction), forward);
    NodalAccess nodal{};
    nodal.ResourceContextIndex = floor.threads->threadGetIndex();
    for (int i = 0; i < 3; ++i) nodal.wPos[i] = spot[i];
    nodal.flags = kRayShadow;
    nodal.randomData = access->randomData;
    nodal.randomFloat = access->randomFloat;
    return nodal;
}

// A lit sample's input evaluations: the root's colour, intensity and attenuation.
void evaluateRootInputs(const FloorContext& floor, NodalAccess& nodal, IlluminationSample& sample)
{
    floor.inputs->evaluate(floor.color, &nodal, sample.color);
    floor.inputs->evaluate(floor.intensity, &nodal, &sample.intensity);
    floor.inputs->evaluate(floor.attenuation, &nodal, sample.attenuation);
}

int32_t evaluateNodalFloor(void* instance, const double spot[3], double fraction,
                           IlluminationSample* samples, const LightAccess* access)
{
    const FloorContext& floor = *static_cast<const FloorContext*>(instance);
    NodalAccess nodal = startNodalEvaluate(floor, spot, fraction, access);
    for (int32_t k = 0; k < floor.count; ++k) {
        access->randomFloat(access->randomData);
        access->randomFloat(access->randomData);
        IlluminationSample& sample = samples[k];
        writeTrivialSample(sample, floor.base);
        evaluateRootInputs(floor, nodal, sample);
    }
    return floor.count;
}

int32_t pixelOf(double coordinate, int32_t size)
{
    int32_t pixel = int32_t(coordinate * size);
    return pixel < 0 ? 0 : pixel >= size ? size - 1 : pixel;
}

// The host calls of a portal evaluate before its samples: the forward axis and the image's size
// (none for the backdrop).
struct PortalStart {
    int32_t width = 0, height = 0;
};

PortalStart startPortalEvaluate(const FloorContext& floor, double fraction)
{
    double forward[3];
    floor.items->param(floor.item, kItemForward, forwardTime(floor, fraction), forward);
    PortalStart start;
    if (floor.image != nullptr) floor.images->size(floor.image, &start.width, &start.height);
    return start;
}

// A lit sample's colour lookup in `direction`: the backdrop, or the map's pixel.
void lookUpColor(const FloorContext& floor, const PortalStart& start, const double direction[3],
                 double color[3])
{
    if (floor.image == nullptr) {
        floor.backdrop->backdrop(floor.timeInfo->time, direction, color);
        return;
    }
    double u = 0.0, v = 0.0;
    floor.utility->ReflectionMapping(floor.seamAngle, direction, &u, &v);
    float rgb[3];
    floor.images->RGB(floor.image, pixelOf(u, start.width), pixelOf(v, start.height), rgb);
    for (int c = 0; c < 3; ++c) color[c] = rgb[c];
}

int32_t evaluatePortalFloor(void* instance, const double*, double fraction,
                            IlluminationSample* samples, const LightAccess* access)
{
    const FloorContext& floor = *static_cast<const FloorContext*>(instance);
    const PortalStart start = startPortalEvaluate(floor, fraction);
    const size_t grids = floor.lookups.size() / size_t(floor.count);
    size_t first = 0; // the first lookup of the grid this evaluate walks
    for (int32_t k = 0; k < floor.count; ++k) {
        const double pick = access->randomFloat(access->randomData);
        access->randomFloat(access->randomData);
        if (k == 0) first = std::min(size_t(pick * double(grids)), grids - 1) * size_t(floor.count);
        IlluminationSample& sample = samples[k];
        writeTrivialSample(sample, floor.base);
        lookUpColor(floor, start, floor.lookups[first + size_t(k)].data(), sample.color);
    }
    return floor.count;
}

// The compute floor's record for the point at (a, b) of the rectangle (each in [-1/2, 1/2]):
// direction and distance from the point to the spot, the sample's share, white, and the
// attenuation by the angle at the light.
void writeGridSample(const FloorGeometry& g, const double spot[3], double a, double b, double base,
                     IlluminationSample& sample)
{
    double d[3];
    for (int c = 0; c < 3; ++c) d[c] = spot[c] - (g.centre[c] + a * g.right[c] + b * g.up[c]);
    const double distance = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    const double inverse = 1.0 / distance;
    double cosine = 0.0;
    for (int c = 0; c < 3; ++c) {
        sample.direction[c] = d[c] * inverse;
        cosine += sample.direction[c] * g.forward[c];
    }
    sample.distance = distance;
    sample.intensity = base;
    for (int c = 0; c < 3; ++c) {
        sample.color[c] = 1.0;
        sample.attenuation[c] = 1.0 - cosine;
    }
}

// Walks the N x N grid with the host's random numbers, two a cell, writing each cell's record;
// `then` makes the sample's host calls.
template <typename Then>
int32_t walkLeastGrid(const FloorGeometry& g, const double spot[3], const LightAccess* access,
                      IlluminationSample* samples, Then then)
{
    const int32_t n = g.size;
    const double step = 1.0 / n, base = 1.0 / (n * n);
    int32_t entry = 0;
    for (int32_t j = 0; j < n; ++j)
        for (int32_t i = 0; i < n; ++i) {
            const double a = (i + access->randomFloat(access->randomData)) * step - 0.5;
            const double b = (j + access->randomFloat(access->randomData)) * step - 0.5;
            IlluminationSample& sample = samples[entry++];
            writeGridSample(g, spot, a, b, base, sample);
            then(sample);
        }
    return entry;
}

int32_t evaluateNodalLeast(void* instance, const double spot[3], double fraction,
                           IlluminationSample* samples, const LightAccess* access)
{
    const SameCallsFloor& least = *static_cast<const SameCallsFloor*>(instance);
    const FloorContext& floor = least.context;
    NodalAccess nodal = startNodalEvaluate(floor, spot, fraction, access);
    return walkLeastGrid(least.geometry, spot, access, samples,
                         [&](IlluminationSample& sample) { evaluateRootInputs(floor, nodal, sample); });
}

int32_t evaluatePortalLeast(void* instance, const double spot[3], double fraction,
                            IlluminationSample* samples, const LightAccess* access)
{
    const SameCallsFloor& least = *static_cast<const SameCallsFloor*>(instance);
    const FloorContext& floor = least.context;
    const PortalStart start = startPortalEvaluate(floor, fraction);
    return walkLeastGrid(least.geometry, spot, access, samples, [&](IlluminationSample& sample) {
        const double lookup[3] = {-sample.direction[0], -sample.direction[1], -sample.direction[2]};
        lookUpColor(floor, start, lookup, sample.color);
    });
}

FloorGeometry floorGeometry(const sim::Item& light, int32_t quality)
{
    const sim::WorldFrame frame = sim::worldFrame(light, 0.0);
    FloorGeometry g{};
    const double length = std::sqrt(frame.forward[0] * frame.forward[0] +
                                    frame.forward[1] * frame.forward[1] +
                                    frame.forward[2] * frame.forward[2]);
    for (size_t c = 0; c < 3; ++c) {
        g.centre[c] = frame.position[c];
        g.right[c] = frame.right[c];
        g.up[c] = frame.up[c];
        g.forward[c] = frame.forward[c] / length;
    }
    g.size = quality;
    return g;
}

// Directions like the module's: from the bench spots in turn towards jittered points of an
// N x N grid over the light, in the grid's order, one grid after another with fresh jitter, as
// many whole grids as make about kLookupDirections. Each evaluate walks one grid, picked by its
// first random number, so the host's lookups see inputs as varied as the module's and in the
// same order; repeating the same few directions every evaluate would let the host's mathematics
// and the image's pixels run out of the branch predictor and the cache, which the module's never
// do.
constexpr size_t kLookupDirections = 4096;

std::vector<std::array<double, 3>> lookupDirections(const sim::Item& light, int32_t size)
{
    const sim::WorldFrame frame = sim::worldFrame(light, 0.0);
    const size_t cells = size_t(size) * size_t(size);
    const size_t grids = std::max<size_t>(1, kLookupDirections / cells);
    std::vector<std::array<double, 3>> directions;
    directions.reserve(grids * cells);
    uint64_t state = 0x9e3779b97f4a7c15ull;
    auto jitter = [&state]() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return double(state >> 11) * (1.0 / 9007199254740992.0);
    };
    for (size_t grid = 0; grid < grids; ++grid) {
        const sim::SpotRequest& spot = benchSpots()[grid % benchSpots().size()];
        for (int32_t j = 0; j < size; ++j)
            for (int32_t i = 0; i < size; ++i) {
                const double a = (i + jitter()) / size - 0.5, b = (j + jitter()) / size - 0.5;
                std::array<double, 3> d{};
                for (int c = 0; c < 3; ++c)
                    d[size_t(c)] = frame.position[c] + a * frame.right[c] + b * frame.up[c] - spot.spot[size_t(c)];
                const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                for (double& component : d) component /= length;
                directions.push_back(d);
            }
    }
    return directions;
}

} // namespace

std::unique_ptr<SameCallsFloor> makeSameCallsFloor(sim::Host& host, const sim::LightInstance& module,
                                                   bool nodal, int32_t quality, HostImageId image)
{
    auto floor = std::make_unique<SameCallsFloor>();
    FloorContext& context = floor->context;
    context.items = lookUp<ItemInfoService>(kItemInfoService);
    context.threads = lookUp<ThreadService>(kThreadService);
    context.inputs = lookUp<NodeInputService>(kNodeInputService);
    context.backdrop = lookUp<BackdropInfoService>(kBackdropInfoService);
    context.timeInfo = lookUp<TimeInfo>(kTimeInfoService);
    context.utility = lookUp<NodeUtilityService>(kNodeUtilityService);
    context.images = lookUp<ImageListService>(kImageListService);
    context.item = module.item->handle();
    context.time = module.frame.start;
    context.shutterDuration = module.frame.duration;
    context.count = quality * quality;
    context.base = 1.0 / context.count;
    if (nodal) {
        const sim::Node& root = host.lightNetwork(module)->root();
        context.color = reinterpret_cast<HostNodeInputId>(root.input("Color"));
        context.intensity = reinterpret_cast<HostNodeInputId>(root.input("Intensity"));
        context.attenuation = reinterpret_cast<HostNodeInputId>(root.input("Attenuation"));
    }
    context.image = image;
    context.lookups = lookupDirections(*module.item, quality);

    sim::LightInstance& instance = floor->instance;
    instance.item = module.item;
    instance.handler = std::make_unique<sim::LightHandlerActivation>(*module.handler);
    instance.handler->record.evaluate = nodal ? evaluateNodalFloor : evaluatePortalFloor;
    instance.instance = &context;
    instance.frameRender = module.frameRender;
    instance.maxIlluminations = module.maxIlluminations;
    instance.frame = module.frame;
    instance.accessFlags = module.accessFlags;
    instance.startPlacement = module.startPlacement;

    floor->geometry = floorGeometry(*module.item, quality);
    sim::LightInstance& least = floor->least;
    least.item = module.item;
    least.handler = std::make_unique<sim::LightHandlerActivation>(*module.handler);
    least.handler->record.evaluate = nodal ? evaluateNodalLeast : evaluatePortalLeast;
    least.instance = floor.get();
    least.frameRender = module.frameRender;
    least.maxIlluminations = module.maxIlluminations;
    least.frame = module.frame;
    least.accessFlags = module.accessFlags;
    least.startPlacement = module.startPlacement;
    return floor;
}

ComputeFloor makeComputeFloor(const sim::Item& light, int32_t quality)
{
    return {floorGeometry(light, quality), 0x9e3779b97f4a7c15ull};
}

namespace {

// xorshift64: the compute floor's own random numbers, in [0, 1).
double nextFloorRandom(uint64_t& state)
{
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return double(state >> 40) * (1.0 / 16777216.0);
}

} // namespace

int32_t evaluateComputeFloor(ComputeFloor& floor, const double spot[3], IlluminationSample* samples)
{
    const FloorGeometry& g = floor.geometry;
    const int32_t n = g.size;
    const double step = 1.0 / n, base = 1.0 / (n * n);
    int32_t entry = 0;
    for (int32_t j = 0; j < n; ++j)
        for (int32_t i = 0; i < n; ++i) {
            const double a = (i + nextFloorRandom(floor.random)) * step - 0.5;
            const double b = (j + nextFloorRandom(floor.random)) * step - 0.5;
            writeGridSample(g, spot, a, b, base, samples[entry++]);
        }
    return entry;
}

} // namespace bench
