// The ray from a sample point to the spot, the side of the rectangle it lights from, and what
// a sample's ray writes into the host's illumination sample.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "host/light_handler.h"
#include "sampling/vec3.h"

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
