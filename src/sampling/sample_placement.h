// Where on the rectangle each cell of the grid puts its sample, by the light's "Sampling"
// setting: the grid walk's jittered point (Area), or the cell drawn where the spot receives the
// most light (Solid Angle), with the weight its intensity is multiplied by.
#pragma once

#include "host/item_services.h"
#include "host/light_handler.h"
#include "sampling/importance_sampler.h"
#include "sampling/sample_grid.h"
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

// The sampler of one evaluate call: the grid's own points when the light samples by area, else
// fitted to the spot, its surface when the host says it lies on one, and the falloff.
inline ImportanceSampler callSampler(int32_t sampling, Vec3 spot, Vec3 centre, Vec3 right, Vec3 up,
                                     const LightAccess& access, SampleFalloff falloff)
{
    if (sampling != kSamplingSolidAngle) return {};
    const Vec3 normal = toVec3(access.surfaceNormal);
    const bool onSurface = (access.flags & kLightAccessHaveSurface) != 0;
    return prepareImportanceSampler({spot, onSurface ? &normal : nullptr, falloff}, centre, right, up);
}

// The cell's (s, t) is its jittered place in the unit square, (column + r1) / N and
// (row + r2) / N; Area sampling puts the sample there on the rectangle, the sampler maps it.
inline SamplePlacement placeSample(const ImportanceSampler& sampler, const SampleGrid& grid,
                                   const GridSample& cell)
{
    const double s = cell.column * grid.step + cell.r1 * grid.step;
    const double t = cell.row * grid.step + cell.r2 * grid.step;
    if (sampler.base == SamplingBase::Grid) return {cell.point, s, t, 1.0};
    const ImportanceSample mapped = importanceSample(sampler, s, t);
    return {mapped.point, mapped.s, mapped.t, mapped.weight};
}
