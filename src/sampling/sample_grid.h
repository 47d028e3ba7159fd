// The jittered N x N grid over a light's rectangle, shared by both light types.
//
// Rows j run in the outer loop and columns i in the inner one; the sample of row j and column i
// is entry j x N + i. Each cell gets one point, jittered by two random numbers: r1 along the
// right axis and r2 along the up axis.
#pragma once

#include <cstdint>

#include "host/light_handler.h"
#include "sampling/vec3.h"

// An N x N grid of samples over the rectangle.
struct SampleGrid {
    int32_t size;  // N, samples along each edge
    double step;   // 1 / N
    int32_t count; // N x N, what evaluate returns
    double base;   // 1 / count, each sample's share of the light
};

inline SampleGrid gridOfSize(int32_t size)
{
    SampleGrid grid = {};
    grid.size = size;
    grid.count = size * size;
    grid.step = size > 0 ? 1.0 / size : 0.0;
    grid.base = grid.count > 0 ? 1.0 / grid.count : 0.0;
    return grid;
}

// The largest N a grid may have: 256 x 256 = 65,536 samples per spot, an illumination array of
// 5.8 MB. A higher quality is kept as set but sampled at this N.
inline constexpr int32_t kMaxGridSize = 256;

// N, the samples along each edge: 1 when the host asks for one sample (a sampled ray or a
// preprocess), otherwise the quality, a negative
// quality counting as 0 and one above kMaxGridSize as kMaxGridSize.
inline int32_t sampleGridSize(uint32_t accessFlags, int32_t quality)
{
    if (accessFlags & (kLightAccessSampledRay | kLightAccessPreprocess)) return 1;
    if (quality < 0) return 0;
    return quality > kMaxGridSize ? kMaxGridSize : quality;
}

// The grid for one evaluate call: N from sampleGridSize, at most the announced grid's. The
// announced grid is the one a call normally takes, so it is reused rather than computed again.
inline SampleGrid sampleGrid(uint32_t accessFlags, int32_t quality, const SampleGrid& announced)
{
    const int32_t size = sampleGridSize(accessFlags, quality);
    if (size >= announced.size) return announced;
    return gridOfSize(size);
}

// One jittered sample point of the grid.
struct GridSample {
    int32_t entry; // j x N + i
    uint32_t column;
    uint32_t row;
    double r1; // jitter along the right axis, in [0, 1)
    double r2; // jitter along the up axis, in [0, 1)
    Vec3 point;
};

// Stands in for a host that gives no random-number function: every point at its cell's centre.
float cellCentre(void* randomData);

// The host's random numbers: its function and the datum that names the stream it draws from.
struct RandomSource {
    HostRandomFunc randomFloat;
    void* randomData;
};

// Walks the grid over the rectangle (centre, right, up), calling perSample(const GridSample&)
// for each cell in entry order. Offsets advance by addition; two random numbers per cell, each
// drawn with the host's datum. Always inline, as are the lights' per-sample steps handed to it:
// each light's evaluate is then one loop whose only calls are the host's.
template <typename PerSample>
[[gnu::always_inline]] inline void walkSampleGrid(const SampleGrid& grid, Vec3 centre, Vec3 right, Vec3 up,
                    RandomSource source, PerSample&& perSample)
{
    const HostRandomFunc random = source.randomFloat != nullptr ? source.randomFloat : cellCentre;
    const uint32_t n = uint32_t(grid.size);
    const Vec3 columnStep = right * grid.step;
    const Vec3 rowStep = up * grid.step;
    GridSample sample = {};
    Vec3 rowOffset = up * -0.5;
    for (uint32_t j = 0; j < n; ++j) {
        Vec3 columnOffset = right * -0.5;
        for (uint32_t i = 0; i < n; ++i) {
            sample.column = i;
            sample.row = j;
            sample.r1 = double(random(source.randomData));
            sample.r2 = double(random(source.randomData));
            sample.point = centre + columnOffset + columnStep * sample.r1 + rowOffset +
                           rowStep * sample.r2;
            perSample(static_cast<const GridSample&>(sample));
            ++sample.entry;
            columnOffset += columnStep;
        }
        rowOffset += rowStep;
    }
}
