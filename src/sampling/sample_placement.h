// Where on the rectangle each cell of the grid puts its sample, by the light's "Sampling"
// setting: the grid walk's jittered point (Area), or the cell mapped through the rectangle as
// seen from the spot (Solid Angle), with the weight its intensity is multiplied by.
#pragma once

#include "host/light_handler.h"
#include "sampling/sample_grid.h"
#include "sampling/solid_angle.h"

// One sample's place on the rectangle.
struct SamplePlacement {
    Vec3 point;
    double s;      // along the right axis: 0 at the -right edge, 1 at the +right edge
    double t;      // along the up axis: 0 at the lower edge, 1 at the upper edge
    double weight; // what the sample's intensity is multiplied by: 1 for Area
};

// The solid-angle sampler of one evaluate call, or one that is not usable (Area sampling) when
// the light samples by area or the rectangle cannot be sampled by solid angle from this spot.
// The receiver's cosine is folded in when the host says the spot lies on a surface.
inline SolidAngleSampler callSampler(int32_t sampling, Vec3 spot, Vec3 centre, Vec3 right, Vec3 up,
                                     const LightAccess& access)
{
    if (sampling != kSamplingSolidAngle) return {};
    const Vec3 normal = toVec3(access.surfaceNormal);
    const bool onSurface = (access.flags & kLightAccessHaveSurface) != 0;
    return prepareSolidAngleSampler(spot, centre, right, up, onSurface ? &normal : nullptr);
}

// The cell's (s, t) is its jittered place in the unit square, (column + r1) / N and
// (row + r2) / N; Area sampling puts the sample there on the rectangle, Solid Angle maps it.
inline SamplePlacement placeSample(const SolidAngleSampler& sampler, const SampleGrid& grid,
                                   const GridSample& cell)
{
    const double s = cell.column * grid.step + cell.r1 * grid.step;
    const double t = cell.row * grid.step + cell.r2 * grid.step;
    if (!sampler.usable) return {cell.point, s, t, 1.0};
    const SolidAngleSample mapped = solidAngleSample(sampler, s, t);
    return {mapped.point, mapped.s, mapped.t, mapped.weight};
}
