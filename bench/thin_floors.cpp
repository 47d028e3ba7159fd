/*
 * Fills a rectangular area light's sample records from a jittered N x N grid, at several levels of
 * work from bare geometry to a full evaluate with its guards. makeFloorLight gathers geometry,
 * host services and node inputs once, and the evaluate functions get that light back as an untyped
 * instance pointer. The floors and least lights share one templated walk and differ in where the
 * forward axis comes from and what is added per sample; the duties versions have loops of their
 * own that also handle degenerate distances, the light's back side and values that are not finite.
 * The nodal versions hand the nodes a record stored inside the light, so one light serves one
 * nodal call at a time.
 */
#include "thin_floors.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace thin {

namespace {

struct Point {
    double x, y, z;
};

// Chained sums run left to right, so the rounding of a grid point follows the order in which its
// terms are written.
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
    // Held in locals, so that the loop need not read them again through `access` after each call
    // it cannot see into.
    const HostRandomFunc random = access->randomFloat;
    void* const stream = access->randomData;
    const Point spot = pointOf(spotIn), centre = pointOf(floor.centre);
    // One cell's edge. With N = 4 the step is 0.25, the columns start at -0.5, -0.25, 0 and 0.25
    // of the right edge, and a jitter in [0, 1) keeps each point inside its own cell.
    const Point columnStep = pointOf(floor.right) * floor.step;
    const Point rowStep = pointOf(floor.up) * floor.step;
    const uint32_t n = uint32_t(floor.size);
    Point rowOffset = pointOf(floor.up) * -0.5;
    IlluminationSample* sample = samples;
    for (uint32_t j = 0; j < n; ++j) {
        // Starts again at the left edge for every row; carried over, the second row would begin
        // beyond the right edge.
        Point columnOffset = pointOf(floor.right) * -0.5;
        for (uint32_t i = 0; i < n; ++i, ++sample) {
            // Separate statements fix which draw goes to the column and which to the row. Within
            // one expression C++ leaves the order of the two calls open, and the same stream could
            // give other points.
            const double r1 = double(random(stream));
            const double r2 = double(random(stream));
            const Point point = centre + columnOffset + columnStep * r1 + rowOffset + rowStep * r2;
            // Runs from the light's point to the spot, so a positive cosine with the forward axis
            // means that the spot is in front. The division below expects a spot that does not
            // coincide with the sample point.
            const double dx = spot.x - point.x, dy = spot.y - point.y, dz = spot.z - point.z;
            const double distance = std::sqrt(dx * dx + dy * dy + dz * dz);
            const double inverse = 1.0 / distance;
            sample->direction[0] = dx * inverse;
            sample->direction[1] = dy * inverse;
            sample->direction[2] = dz * inverse;
            const double cosine = sample->direction[0] * forward[0] +
                                  sample->direction[1] * forward[1] + sample->direction[2] * forward[2];
            sample->distance = distance;
            // Each record carries 1/N^2 of the light, so that the host's plain sum is an average:
            // for N = 4, 16 records of 0.0625 make 1.
            sample->intensity = floor.base;
            sample->color[0] = sample->color[1] = sample->color[2] = 1.0;
            // Attenuation is the part held back: 0 straight ahead of the light, 0.5 at 60 degrees
            // from its axis. This walk makes no side test, so it suits spots in front.
            sample->attenuation[0] = sample->attenuation[1] = sample->attenuation[2] = 1.0 - cosine;
            // Comes last because the functors read the finished direction and write over the
            // default colour, intensity and attenuation.
            lit(*sample);
            columnOffset = columnOffset + columnStep;
        }
        rowOffset = rowOffset + rowStep;
    }
    // The number of records written; `samples` must have room for all N x N of them.
    return int32_t(n * n);
}

// What a lit sample adds: the three input evaluations, the backdrop seen from the spot through
// the sample point, or nothing.
struct InputsLit {
    // Not const, so that even the const call operator passes the nodes a writable pointer to the
    // light's own access record.
    FloorLight& floor;
    void operator()(IlluminationSample& sample) const
    {
        // Each evaluation gets the address of a value the walk has already set: white, 1/N^2 and 1
        // - cosine. The access record is not updated between samples here, unlike in
        // evaluateNodalDuties.
        floor.inputs->evaluate(floor.color, &floor.access, sample.color);
        floor.inputs->evaluate(floor.intensity, &floor.access, &sample.intensity);
        floor.inputs->evaluate(floor.attenuation, &floor.access, sample.attenuation);
    }
};

struct BackdropLit {
    const FloorLight& floor;
    void operator()(IlluminationSample& sample) const
    {
        // The stored direction points from light to spot and the lookup goes the other way: (0, 0,
        // -1) becomes (0, 0, 1).
        const double lookup[3] = {-sample.direction[0], -sample.direction[1], -sample.direction[2]};
        floor.backdrop->backdrop(floor.time->time, lookup, sample.color);
    }
};

struct NothingLit {
    // Leaves the walk's defaults in place, so what remains is the random draws and the geometry.
    void operator()(IlluminationSample&) const {}
};

// The least light's query: the forward axis at the evaluation's time, unit length.
struct Axis {
    double v[3];
};

Axis queriedForward(const FloorLight& floor, double fraction)
{
    double queried[3];
    // The fraction becomes a time after shutter open: 0.5 of a shutter lasting 0.02 asks for 0.01.
    floor.items->param(floor.item, kItemForward, fraction * floor.shutterDuration, queried);
    // Scaled to unit length because the walk takes the dot product with this axis as a cosine. The
    // axis must have a length; queriedUsableForward is the variant that tests for it.
    const double inverse = 1.0 / std::sqrt(queried[0] * queried[0] + queried[1] * queried[1] +
                                           queried[2] * queried[2]);
    return {{queried[0] * inverse, queried[1] * inverse, queried[2] * inverse}};
}

// The cast is unchecked: the instance must be the address of a FloorLight.
FloorLight& floorOf(void* instance) { return *static_cast<FloorLight*>(instance); }

// The rectangle at the time fraction: each axis and the centre from shutter open plus the time
// fraction of their change over the shutter (none for the benchmark's item).
struct Rectangle {
    Point centre, right, up;
};

Rectangle rectangleAt(const FloorLight& floor, double fraction)
{
    // Adding zero times a finite fraction leaves the rectangle where it is. The arithmetic still
    // stands for a moving light's work, as strict floating-point rules do not let a compiler drop
    // it for a fraction it does not know.
    const Point none = {0.0, 0.0, 0.0};
    return {pointOf(floor.centre) + none * fraction, pointOf(floor.right) + none * fraction,
            pointOf(floor.up) + none * fraction};
}

// The grid of a call: one sample when the host asks for one, else N x N.
struct CallGrid {
    uint32_t size;
    double step, base;
};

CallGrid callGrid(const FloorLight& floor, const LightAccess& access)
{
    // Either flag is enough. The single cell spans the whole rectangle, with step 1 for its jitter
    // and base 1 because one record then carries all of the light.
    if (access.flags & (kLightAccessSampledRay | kLightAccessPreprocess)) return {1, 1.0, 1.0};
    return {uint32_t(floor.size), floor.step, floor.base};
}

// The duty floors' forward axis: unit, and whether it has a length at all.
struct UsableAxis {
    double v[3];
    bool usable;
};

// Comparing with the largest finite double turns away infinity and NaN in one ordered comparison.
constexpr double kLargest = std::numeric_limits<double>::max();

UsableAxis queriedUsableForward(const FloorLight& floor, double fraction)
{
    double queried[3];
    floor.items->param(floor.item, kItemForward, fraction * floor.shutterDuration, queried);
    const double length = std::sqrt(queried[0] * queried[0] + queried[1] * queried[1] + queried[2] * queried[2]);
    // Written as a negation so that a NaN length, for which both comparisons are false, is refused
    // too. So are extreme axes whose squares leave the range of a double: components of 1e200 give
    // an infinite length, and components of 1e-170 a zero one.
    if (!(length > 0.0 && length <= kLargest)) return {{0.0, 0.0, 0.0}, false};
    const double inverse = 1.0 / length;
    UsableAxis axis = {{queried[0] * inverse, queried[1] * inverse, queried[2] * inverse}, true};
    // Callers test only `usable`, so one component that is not finite withdraws the whole axis.
    const bool finite = std::isfinite(axis.v[0]) && std::isfinite(axis.v[1]) && std::isfinite(axis.v[2]);
    return finite ? axis : UsableAxis{{0.0, 0.0, 0.0}, false};
}

// A sample that gives no light, for a point on the spot, a distance that is no finite number
// or an axis without length: a direction that keeps it finite, colour black, nothing let through.
// Out of line, as no usual sample comes here. Returns the cosine the light's definition gives it.
[[gnu::noinline, gnu::cold]] double writeUnusualSample(IlluminationSample& sample, double dx, double dy,
                                                      double dz, double distance, const UsableAxis& forward,
                                                      double base)
{
    // A finite, positive distance can still arrive here when only the forward axis is unusable;
    // the true direction is then kept.
    const bool reachable = distance > 0.0 && std::isfinite(distance);
    if (reachable) {
        const double inverse = 1.0 / distance;
        sample.direction[0] = dx * inverse;
        sample.direction[1] = dy * inverse;
        sample.direction[2] = dz * inverse;
    } else {
        const double fallback[3] = {0.0, 0.0, 1.0};
        // With no direction to be had from the points, the light's axis stands in, or +z if that
        // is unusable as well, so the record still holds a unit vector.
        std::memcpy(sample.direction, forward.usable ? forward.v : fallback, sizeof sample.direction);
        // Changes only the local copy of the distance; callers that need the replaced value read
        // it from the record.
        if (!std::isfinite(distance)) distance = 0.0;
    }
    sample.distance = distance;
    sample.intensity = base;
    // Intensity keeps its usual share; the black colour and the full attenuation are what put the
    // sample out.
    sample.color[0] = sample.color[1] = sample.color[2] = 0.0;
    sample.attenuation[0] = sample.attenuation[1] = sample.attenuation[2] = 1.0;
    return 0.0;
}

// Node values that are not finite numbers replaced: colour and intensity by 0, attenuation by 1.
[[gnu::noinline, gnu::cold]] void repairNodeValues(IlluminationSample& sample)
{
    // Tested one by one, so a NaN in red leaves green and blue as the node gave them. The
    // replacements lean toward darkness: no colour, no intensity, everything held back.
    for (double& c : sample.color)
        if (!std::isfinite(c)) c = 0.0;
    if (!std::isfinite(sample.intensity)) sample.intensity = 0.0;
    for (double& a : sample.attenuation)
        if (!std::isfinite(a)) a = 1.0;
}

[[gnu::noinline, gnu::cold]] void repairColor(IlluminationSample& sample)
{
    // The backdrop writes nothing but the colour, so the other fields need no test here.
    for (double& c : sample.color)
        if (!std::isfinite(c)) c = 0.0;
}

} // namespace

FloorLight makeFloorLight(const ThinItem& item, int32_t quality)
{
    // Members not assigned below, such as the access record, `info` and the shutter duration, keep
    // what the empty initializer gives them.
    FloorLight floor = {};
    std::memcpy(floor.centre, item.position, sizeof floor.centre);
    std::memcpy(floor.right, item.right, sizeof floor.right);
    std::memcpy(floor.up, item.up, sizeof floor.up);
    // Normalized once here, which lets the floors use the stored axis without a query. The item's
    // forward axis must not be zero.
    const double length = std::sqrt(item.forward[0] * item.forward[0] + item.forward[1] * item.forward[1] +
                                    item.forward[2] * item.forward[2]);
    for (int c = 0; c < 3; ++c) floor.forward[c] = item.forward[c] * (1.0 / length);
    floor.size = quality;
    floor.step = 1.0 / quality;
    // The product is formed in 32-bit integers, so quality must lie between 1 and 46340.
    floor.base = 1.0 / (quality * quality);
    // The item's address serves as its host id. The light keeps that pointer, so the item must
    // outlive it, although position and axes are copied above.
    floor.item = reinterpret_cast<HostItemId>(const_cast<ThinItem*>(&item));
    // Looked up once and kept; the evaluate functions call through these pointers without testing
    // them, so the services must be available before a light is made.
    floor.items = static_cast<const ItemInfoService*>(globalLookup(kItemInfoService, 0));
    floor.threads = static_cast<const ThreadService*>(globalLookup(kThreadService, 0));
    floor.inputs = static_cast<const NodeInputService*>(globalLookup(kNodeInputService, 0));
    floor.backdrop = static_cast<const BackdropInfoService*>(globalLookup(kBackdropInfoService, 0));
    floor.time = static_cast<const TimeInfo*>(globalLookup(kTimeInfoService, 0));
    floor.color = rootInput("Color");
    floor.intensity = rootInput("Intensity");
    floor.attenuation = rootInput("Attenuation");
    // The module's lights as the benchmark makes them: single-sided, each portal side showing
    // the backdrop, looked up from the spot toward the sample point.
    floor.backEmits = false;
    floor.sides[0] = floor.sides[1] = {kBackdropMode, true};
    return floor;
}

// Ignores the time fraction and uses the stored axis. What evaluateNodalLeast does beyond this is
// the axis query and the thread index.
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
    // Must be set before the walk, since the nodes are handed this record. It belongs to the
    // light, so two threads must not evaluate the same light at once.
    floor.access.ResourceContextIndex = floor.threads->threadGetIndex();
    return walkFloorGrid(floor, forward.v, spot, samples, access, InputsLit{floor});
}

// Random draws and sample geometry alone: records stay white and no service is called.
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

int32_t evaluateNodalDuties(void* instance, const double spotIn[3], double fraction,
                            IlluminationSample* samples, const LightAccess* lightAccess)
{
    FloorLight& floor = floorOf(instance);
    const UsableAxis forward = queriedUsableForward(floor, fraction);
    const int32_t thread = floor.threads->threadGetIndex();
    // The call's nodal-access record: the spot, its normal, the light, the thread, the stream.
    NodalAccess& access = floor.access;
    std::memcpy(access.wPos, spotIn, sizeof access.wPos);
    // All three normals take the one surface normal the host supplies, so `surfaceNormal` must
    // point to three doubles.
    std::memcpy(access.gNorm, lightAccess->surfaceNormal, sizeof access.gNorm);
    std::memcpy(access.wNorm, lightAccess->surfaceNormal, sizeof access.wNorm);
    std::memcpy(access.wNorm0, lightAccess->surfaceNormal, sizeof access.wNorm0);
    access.rayCast = lightAccess->rayCast;
    access.sourceID = floor.item;
    access.incomingEta = 1.0;
    access.ResourceContextIndex = thread;
    access.flags = kRayShadow;
    // The nodes get the very stream that jitters the grid, so a node that draws from it shifts the
    // points of later samples.
    access.randomData = lightAccess->randomData;
    access.randomFloat = lightAccess->randomFloat;
    FloorLight::InfoSample& info = floor.info;

    const HostRandomFunc random = lightAccess->randomFloat;
    void* const stream = lightAccess->randomData;
    const Rectangle at = rectangleAt(floor, fraction);
    const CallGrid grid = callGrid(floor, *lightAccess);
    const Point spot = pointOf(spotIn), centre = at.centre;
    // The size of this call's grid, not the light's setting: 1 when the host asks for a single
    // sample.
    info.quality = int32_t(grid.size);
    info.lightPosition[0] = centre.x;
    info.lightPosition[1] = centre.y;
    info.lightPosition[2] = centre.z;
    const Point normal = pointOf(lightAccess->surfaceNormal);
    const Point columnStep = at.right * grid.step;
    const Point rowStep = at.up * grid.step;
    const double step = grid.step;
    const uint32_t n = grid.size;
    Point rowOffset = at.up * -0.5;
    IlluminationSample* sample = samples;
    for (uint32_t j = 0; j < n; ++j) {
        Point columnOffset = at.right * -0.5;
        // The column offset advances in the loop header, together with the record pointer, so that
        // each `continue` below still moves on to the next cell.
        for (uint32_t i = 0; i < n; ++i, ++sample, columnOffset = columnOffset + columnStep) {
            const double r1 = double(random(stream));
            const double r2 = double(random(stream));
            const Point point = centre + columnOffset + columnStep * r1 + rowOffset + rowStep * r2;
            const double dx = spot.x - point.x, dy = spot.y - point.y, dz = spot.z - point.z;
            const double distance = std::sqrt(dx * dx + dy * dy + dz * dz);
            double cosine;
            // Joined by & rather than &&, so that all three tests are computed and a single branch
            // follows. A NaN distance fails the first two.
            const bool usual = (distance > 0.0) & (distance <= kLargest) & forward.usable;
            if (usual) [[likely]] {
                const double inverse = 1.0 / distance;
                sample->direction[0] = dx * inverse;
                sample->direction[1] = dy * inverse;
                sample->direction[2] = dz * inverse;
                sample->distance = distance;
                sample->intensity = grid.base;
                cosine = sample->direction[0] * forward.v[0] + sample->direction[1] * forward.v[1] +
                         sample->direction[2] * forward.v[2];
            } else {
                cosine = writeUnusualSample(*sample, dx, dy, dz, distance, forward, grid.base);
            }
            // The sample's ray for the nodes, and what only the info node reads.
            access.raySource[0] = point.x;
            access.raySource[1] = point.y;
            access.raySource[2] = point.z;
            // Taken from the record, because writeUnusualSample may have put 0 in place of a
            // distance that is not finite.
            access.rayLength = sample->distance;
            // Measured against the receiver's normal, and negative where the surface faces the
            // light, as the direction comes from the light. `info.cosine` is the one against the
            // light's axis.
            access.cosine = sample->direction[0] * normal.x + sample->direction[1] * normal.y +
                            sample->direction[2] * normal.z;
            std::memcpy(access.rayDir, sample->direction, sizeof access.rayDir);
            // u falls along the right edge while v rises along the up edge. For N = 4, cell i = j
            // = 1 and both jitters 0.5, the offset is 0.375, giving u = 0.125 and v = -0.125.
            info.u = 0.5 - (double(i) * step + r1 * step);
            info.v = (double(j) * step + r2 * step) - 0.5;
            info.cosine = cosine;
            if (!usual) [[unlikely]] continue;
            double attenuation;
            // A cosine of exactly 0, a spot in the light's plane, does not count as the front.
            if (cosine > 0.0) [[likely]] {
                info.lightSide = 1;
                attenuation = 1.0 - cosine;
            } else if (floor.backEmits) {
                info.lightSide = 0;
                // The cosine is negative here, so adding it mirrors the front's rule: -0.8 holds
                // back 0.2.
                attenuation = 1.0 + cosine;
            } else {
                // The back of a single-sided light: black and fully attenuated, with the node
                // evaluations skipped.
                sample->color[0] = sample->color[1] = sample->color[2] = 0.0;
                sample->attenuation[0] = sample->attenuation[1] = sample->attenuation[2] = 1.0;
                continue;
            }
            // Set before the evaluations, which are given the addresses of these values.
            sample->color[0] = sample->color[1] = sample->color[2] = 1.0;
            sample->attenuation[0] = sample->attenuation[1] = sample->attenuation[2] = attenuation;
            floor.inputs->evaluate(floor.color, &access, sample->color);
            floor.inputs->evaluate(floor.intensity, &access, &sample->intensity);
            floor.inputs->evaluate(floor.attenuation, &access, sample->attenuation);
            // One test covers seven values, since a NaN or infinity among them cannot add up to a
            // finite sum. Finite values whose sum overflows merely cause a needless call that
            // changes nothing.
            const double sum = sample->color[0] + sample->color[1] + sample->color[2] + sample->intensity +
                               sample->attenuation[0] + sample->attenuation[1] + sample->attenuation[2];
            if (!std::isfinite(sum)) [[unlikely]] repairNodeValues(*sample);
        }
        rowOffset = rowOffset + rowStep;
    }
    return int32_t(n * n);
}

// The same guards and side choice as evaluateNodalDuties, but with a backdrop lookup in place of
// the nodes and no access record to fill.
int32_t evaluatePortalDuties(void* instance, const double spotIn[3], double fraction,
                             IlluminationSample* samples, const LightAccess* lightAccess)
{
    FloorLight& floor = floorOf(instance);
    const UsableAxis forward = queriedUsableForward(floor, fraction);
    const HostRandomFunc random = lightAccess->randomFloat;
    void* const stream = lightAccess->randomData;
    const Rectangle at = rectangleAt(floor, fraction);
    const CallGrid grid = callGrid(floor, *lightAccess);
    const Point spot = pointOf(spotIn), centre = at.centre;
    const Point columnStep = at.right * grid.step;
    const Point rowStep = at.up * grid.step;
    const uint32_t n = grid.size;
    Point rowOffset = at.up * -0.5;
    IlluminationSample* sample = samples;
    for (uint32_t j = 0; j < n; ++j) {
        Point columnOffset = at.right * -0.5;
        for (uint32_t i = 0; i < n; ++i, ++sample, columnOffset = columnOffset + columnStep) {
            const double r1 = double(random(stream));
            const double r2 = double(random(stream));
            const Point point = centre + columnOffset + columnStep * r1 + rowOffset + rowStep * r2;
            const double dx = spot.x - point.x, dy = spot.y - point.y, dz = spot.z - point.z;
            const double distance = std::sqrt(dx * dx + dy * dy + dz * dz);
            const bool usual = (distance > 0.0) & (distance <= kLargest) & forward.usable;
            if (!usual) [[unlikely]] {
                // The returned cosine is dropped, as there is no info record here to receive it.
                writeUnusualSample(*sample, dx, dy, dz, distance, forward, grid.base);
                continue;
            }
            const double inverse = 1.0 / distance;
            sample->direction[0] = dx * inverse;
            sample->direction[1] = dy * inverse;
            sample->direction[2] = dz * inverse;
            sample->distance = distance;
            sample->intensity = grid.base;
            const double cosine = sample->direction[0] * forward.v[0] + sample->direction[1] * forward.v[1] +
                                  sample->direction[2] * forward.v[2];
            double attenuation;
            const FloorLight::PortalSide* side;
            if (cosine > 0.0) [[likely]] {
                side = &floor.sides[0];
                attenuation = 1.0 - cosine;
            } else if (floor.backEmits) {
                side = &floor.sides[1];
                attenuation = 1.0 + cosine;
            } else {
                sample->color[0] = sample->color[1] = sample->color[2] = 0.0;
                sample->attenuation[0] = sample->attenuation[1] = sample->attenuation[2] = 1.0;
                continue;
            }
            sample->attenuation[0] = sample->attenuation[1] = sample->attenuation[2] = attenuation;
            if (side->mode == kBackdropMode) [[likely]] {
                // The stored direction runs from light to spot, so a side that looks from the spot
                // toward the light needs the sign turned.
                const double s = side->spotToLight ? -1.0 : 1.0;
                const double lookup[3] = {sample->direction[0] * s, sample->direction[1] * s,
                                          sample->direction[2] * s};
                floor.backdrop->backdrop(floor.time->time, lookup, sample->color);
                const double sum = sample->color[0] + sample->color[1] + sample->color[2];
                if (!std::isfinite(sum)) [[unlikely]] repairColor(*sample);
            } else {
                // A side in another mode shows black; its attenuation stays as computed from the
                // cosine.
                sample->color[0] = sample->color[1] = sample->color[2] = 0.0;
            }
        }
        rowOffset = rowOffset + rowStep;
    }
    return int32_t(n * n);
}

// evaluatePortalLookupFloor plus the query of the forward axis at the evaluation's time.
int32_t evaluatePortalLeast(void* instance, const double spot[3], double fraction,
                            IlluminationSample* samples, const LightAccess* access)
{
    FloorLight& floor = floorOf(instance);
    const Axis forward = queriedForward(floor, fraction);
    return walkFloorGrid(floor, forward.v, spot, samples, access, BackdropLit{floor});
}

} // namespace thin
