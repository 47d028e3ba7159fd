// The jittered N x N grid over a light's rectangle, shared by both light types.
//
// Rows j run in the outer loop and columns i in the inner one; the sample of row j and column i
// is entry j x N + i. Each cell gets one point, jittered by two random numbers: r1 along the
// right axis and r2 along the up axis.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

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

// The light's forward axis made unit length; `usable` is false for an axis without a length.
struct ForwardAxis {
    Vec3 unit;
    bool usable;
};
inline ForwardAxis unitForwardAxis(Vec3 queried)
{
    Vec3 unit = unitOr(queried, {0.0, 0.0, 0.0});
    return {unit, dot(unit, unit) > 0.0};
}

// The ray from a sample point to the spot.
struct SampleRay {
    Vec3 direction;  // unit, from the point to the spot
    double distance; // from the point to the spot
    double cosine;   // direction . forward
    bool usable;     // false when the point lies on the spot or the forward axis has no length:
                     // such a sample gives no light
};

inline constexpr double kLargestDistance = std::numeric_limits<double>::max();

// True for the usual sample: a point off the spot at a finite distance, and a forward axis with a
// length (& rather than &&: one test, no branch each).
inline bool usualRay(double distance, const ForwardAxis& forward)
{
    return (distance > 0.0) & (distance <= kLargestDistance) & forward.usable;
}

// The ray of any other sample, from the vector to the spot and its length; out of line, as no
// usual sample comes here.
SampleRay unusualSampleRay(Vec3 toSpot, double distance, const ForwardAxis& forward);

// The per-sample helpers below are defined here, inline: they run for every sample of every
// evaluate, and a call into another file (with its vectors passed through the stack) costs more
// than their work.

inline SampleRay sampleRay(Vec3 spot, Vec3 point, const ForwardAxis& forward)
{
    const Vec3 d = spot - point;
    const double distance = length(d);
    if (!usualRay(distance, forward)) [[unlikely]] return unusualSampleRay(d, distance, forward);
    SampleRay ray;
    ray.distance = distance;
    ray.direction = d * (1.0 / distance);
    ray.cosine = dot(ray.direction, forward.unit);
    ray.usable = true;
    return ray;
}

// Which side of the rectangle a sample lights from.
enum class SampleSide { Front, Back, None };

// Front for a positive cosine; otherwise the back when the light emits from its back, else none.
// A cosine that is not a number counts as the back.
inline SampleSide sampleSide(const SampleRay& ray, bool backEmits)
{
    if (!ray.usable) [[unlikely]] return SampleSide::None;
    if (ray.cosine > 0.0) [[likely]] return SampleSide::Front;
    return backEmits ? SampleSide::Back : SampleSide::None;
}

// The attenuation by the angle: 1 - cos on the front side, 1 + cos on the back.
inline double sideAttenuation(SampleSide side, double cosine)
{
    return side == SampleSide::Front ? 1.0 - cosine : 1.0 + cosine;
}

// Writes the ray into the sample: direction, distance and the given intensity.
inline void writeRay(IlluminationSample& sample, const SampleRay& ray, double intensity)
{
    sample.distance = ray.distance;
    sample.intensity = intensity;
    store(ray.direction, sample.direction);
}

inline void setAttenuation(IlluminationSample& sample, double attenuation)
{
    sample.attenuation[0] = sample.attenuation[1] = sample.attenuation[2] = attenuation;
}

// A sample that gives no light: colour black, everything taken away.
inline void writeNoLight(IlluminationSample& sample)
{
    sample.color[0] = sample.color[1] = sample.color[2] = 0.0;
    setAttenuation(sample, 1.0);
}

// The ray, its direction, distance and cosine, and the attenuation by the angle are finite by
// construction (sampleRay); what can bring a NaN or an infinity into a sample is what comes from
// outside the module: node values, image pixels, backdrop colours. These keep the host from ever
// receiving one. Each first checks the sum of the values (not finite when any value is not, or
// when the sum overflows), so that a finished sample costs one test.

// Replaces a colour component that is not a finite number by 0.
inline void keepColorFinite(IlluminationSample& sample)
{
    if (std::isfinite(sample.color[0] + sample.color[1] + sample.color[2])) [[likely]] return;
    for (double& c : sample.color)
        if (!std::isfinite(c)) c = 0.0;
}

// Replaces whatever is not a finite number in a sample whose colour, intensity and attenuation
// may all come from outside: colour and intensity by 0, attenuation by 1.
inline void keepSampleFinite(IlluminationSample& sample)
{
    const double sum = sample.color[0] + sample.color[1] + sample.color[2] + sample.intensity +
                       sample.attenuation[0] + sample.attenuation[1] + sample.attenuation[2];
    if (std::isfinite(sum)) [[likely]] return;
    keepColorFinite(sample);
    if (!std::isfinite(sample.intensity)) sample.intensity = 0.0;
    for (double& a : sample.attenuation)
        if (!std::isfinite(a)) a = 1.0;
}
