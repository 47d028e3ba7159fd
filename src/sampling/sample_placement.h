// Where on the rectangle each cell of the grid puts its sample, by the light's "Sampling"
// setting: the grid walk's jittered point (Area), or the cell drawn where the spot receives the
// most light (Solid Angle), with the weight its intensity is multiplied by.
#pragma once

#include <cmath>

#include "host/item_services.h"
#include "host/light_handler.h"
#include "sampling/importance_sampler.h"
#include "sampling/sample_grid.h"
#include "sampling/sample_ray.h"
#include "sampling/sampling_setting.h"

// The light item's falloff and range at the time, as the host applies them to each sample.
inline SampleFalloff itemFalloff(const LightInfoService& lights, HostItemId item, double time)
{
    return {lights.falloff(item), lights.range(item, time)};
}

// One sample's place on the rectangle.
struct SamplePlacement {
    Vec3 point;
    double s;      // along the right axis: 0 at the -right edge, 1 at the +right edge
    double t;      // along the up axis: 0 at the lower edge, 1 at the upper edge
    double weight; // what the sample's intensity is multiplied by: 1 for Area
};

// What a call's sampler takes of the light beyond its rectangle.
struct SamplerSettings {
    int32_t sampling;      // LightSampling
    SampleFalloff falloff; // what the host multiplies each sample's light by over its distance
    bool backEmits;        // the light gives light behind its plane too
};

// True when the spot lies behind every point of the rectangle (centre +- right/2 +- up/2) as
// the forward axis sees it: each sample's cosine is then at most 0, and a light that does not
// emit from its back gives the spot nothing.
inline bool spotBehindLight(Vec3 spot, Vec3 centre, Vec3 right, Vec3 up, const ForwardAxis& forward)
{
    const double reach = 0.5 * (std::abs(dot(right, forward.unit)) + std::abs(dot(up, forward.unit)));
    return !(dot(spot - centre, forward.unit) + reach > 0.0);
}

// True when a call's samples are the grid's own points without a sampler: the light samples by
// area, or no sample can light the spot.
inline bool samplesOnGrid(const SamplerSettings& light, Vec3 spot, Vec3 centre, Vec3 right, Vec3 up,
                          const ForwardAxis& forward)
{
    if (light.sampling != kSamplingSolidAngle || !forward.usable) return true;
    return !light.backEmits && spotBehindLight(spot, centre, right, up, forward);
}

// The spot as a call's sampler sees it: on its surface (the normal the host gives) when the
// host says it lies on one.
inline SampledSpot sampledSpot(const SamplerSettings& light, Vec3 spot, const LightAccess& access,
                               const Vec3& normal)
{
    const bool onSurface = (access.flags & kLightAccessHaveSurface) != 0;
    return {spot, onSurface ? &normal : nullptr, light.falloff};
}

// The sampler of one evaluate call: the grid's own points when samplesOnGrid; else fitted to the
// spot, its surface when the host says it lies on one, and the falloff.
inline ImportanceSampler callSampler(const SamplerSettings& light, const SampleGrid& grid, Vec3 spot,
                                     Vec3 centre, Vec3 right, Vec3 up, const ForwardAxis& forward,
                                     const LightAccess& access)
{
    if (samplesOnGrid(light, spot, centre, right, up, forward)) return {};
    const Vec3 normal = toVec3(access.surfaceNormal);
    return prepareImportanceSampler(sampledSpot(light, spot, access, normal), centre, right, up, grid.size);
}

// The grid walk's own points as placements of weight 1, (s, t) their jittered place in the unit
// square, (column + r1) / N and (row + r2) / N.
template <typename PerSample>
[[gnu::always_inline]] inline void walkGridPlacements(const SampleGrid& grid, Vec3 centre, Vec3 right, Vec3 up, RandomSource source,
                        PerSample&& perSample)
{
    walkSampleGrid(grid, centre, right, up, source, [&](const GridSample& cell) __attribute__((always_inline)) {
        const double s = cell.column * grid.step + cell.r1 * grid.step;
        const double t = cell.row * grid.step + cell.r2 * grid.step;
        perSample(cell.entry, SamplePlacement{cell.point, s, t, 1.0});
    });
}

// Walks the grid over the rectangle (centre, right, up) as walkSampleGrid does, calling
// perSample(entry, const SamplePlacement&) for each cell in entry order, with the same random
// numbers drawn in the same order. The cell's (s, t) is its jittered place in the unit square,
// (column + r1) / N and (row + r2) / N; by area the sample lies there on the rectangle, else the
// sampler maps it. The sampler's cells of a row are mapped together before any of them is lit:
// each mapping is a chain of roots and divisions that would otherwise wait on the one before it,
// and side by side they overlap.
template <typename PerSample>
void walkPlacedSamples(const ImportanceSampler& sampler, const SampleGrid& grid, Vec3 centre,
                       Vec3 right, Vec3 up, RandomSource source, PerSample&& perSample)
{
    if (sampler.base == SamplingBase::Grid) {
        walkGridPlacements(grid, centre, right, up, source, perSample);
        return;
    }
    const HostRandomFunc random = source.randomFloat != nullptr ? source.randomFloat : cellCentre;
    const uint32_t n = uint32_t(grid.size);
    double jitter[kMaxGridSize][2];
    SamplePlacement row[kMaxGridSize];
    int32_t entry = 0;
    for (uint32_t j = 0; j < n; ++j) {
        for (uint32_t i = 0; i < n; ++i) {
            jitter[i][0] = double(random(source.randomData));
            jitter[i][1] = double(random(source.randomData));
        }
        for (uint32_t i = 0; i < n; ++i) {
            const double s = i * grid.step + jitter[i][0] * grid.step;
            const double t = j * grid.step + jitter[i][1] * grid.step;
            const ImportanceSample mapped = importanceSample(sampler, s, t);
            row[i] = {mapped.point, mapped.s, mapped.t, mapped.weight};
        }
        for (uint32_t i = 0; i < n; ++i) perSample(entry++, static_cast<const SamplePlacement&>(row[i]));
    }
}

// Walks a call's samples as walkPlacedSamples does, with the call's sampler (callSampler), which
// is prepared only when the samples are not the grid's own points.
template <typename PerSample>
void walkCallSamples(const SamplerSettings& light, const SampleGrid& grid, Vec3 spot, Vec3 centre,
                     Vec3 right, Vec3 up, const ForwardAxis& forward, const LightAccess& access,
                     RandomSource source, PerSample&& perSample)
{
    if (samplesOnGrid(light, spot, centre, right, up, forward)) {
        walkGridPlacements(grid, centre, right, up, source, perSample);
        return;
    }
    walkPlacedSamples(callSampler(light, grid, spot, centre, right, up, forward, access), grid, centre,
                      right, up, source, perSample);
}
