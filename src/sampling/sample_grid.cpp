#include "sampling/sample_grid.h"

#include <algorithm>

#include "sampling/light_frame.h"

float cellCentre(void*) { return 0.5f; }

SampleGrid sampleGrid(uint32_t accessFlags, int32_t quality, int32_t announcedSize)
{
    SampleGrid grid = {};
    grid.size = std::min(sampleGridSize(accessFlags, quality), announcedSize);
    grid.count = grid.size * grid.size;
    grid.step = grid.size > 0 ? 1.0 / grid.size : 0.0;
    grid.base = grid.count > 0 ? 1.0 / grid.count : 0.0;
    return grid;
}

ForwardAxis unitForwardAxis(Vec3 queried)
{
    Vec3 unit = unitOr(queried, {0.0, 0.0, 0.0});
    return {unit, dot(unit, unit) > 0.0};
}

EvaluationFrame evaluationFrame(const ItemInfoService& items, HostItemId item, double time,
                                const LightFrame& frame, double fraction, uint32_t accessFlags,
                                int32_t quality)
{
    return {frameAt(frame, fraction),
            unitForwardAxis(forwardAxisAt(items, item, time, frame, fraction)),
            sampleGrid(accessFlags, quality, frame.announcedGridSize)};
}

SampleRay sampleRay(Vec3 spot, Vec3 point, const ForwardAxis& forward)
{
    SampleRay ray = {};
    Vec3 d = spot - point;
    ray.distance = length(d);
    bool reachable = ray.distance > 0.0 && std::isfinite(ray.distance);
    ray.usable = reachable && forward.usable;
    if (reachable) {
        ray.direction = d * (1.0 / ray.distance);
    } else {
        // No direction from the point to the spot: a fixed one keeps the sample finite.
        ray.direction = forward.usable ? forward.unit : Vec3{0.0, 0.0, 1.0};
        if (!std::isfinite(ray.distance)) ray.distance = 0.0;
    }
    ray.cosine = ray.usable ? dot(ray.direction, forward.unit) : 0.0;
    return ray;
}

SampleSide sampleSide(const SampleRay& ray, bool backEmits)
{
    if (!ray.usable) return SampleSide::None;
    if (ray.cosine > 0.0) return SampleSide::Front;
    return backEmits ? SampleSide::Back : SampleSide::None;
}

double sideAttenuation(SampleSide side, double cosine)
{
    return side == SampleSide::Front ? 1.0 - cosine : 1.0 + cosine;
}

void writeRay(IlluminationSample& sample, const SampleRay& ray, double intensity)
{
    sample.distance = ray.distance;
    sample.intensity = intensity;
    store(ray.direction, sample.direction);
}

void setAttenuation(IlluminationSample& sample, double attenuation)
{
    sample.attenuation[0] = sample.attenuation[1] = sample.attenuation[2] = attenuation;
}

void writeNoLight(IlluminationSample& sample)
{
    sample.color[0] = sample.color[1] = sample.color[2] = 0.0;
    setAttenuation(sample, 1.0);
}

void keepSampleFinite(IlluminationSample& sample)
{
    for (double& c : sample.color)
        if (!std::isfinite(c)) c = 0.0;
    if (!std::isfinite(sample.intensity)) sample.intensity = 0.0;
    for (double& a : sample.attenuation)
        if (!std::isfinite(a)) a = 1.0;
}
