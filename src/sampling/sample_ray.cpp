#include "sampling/sample_ray.h"

SampleRay unusualSampleRay(Vec3 toSpot, double distance, const ForwardAxis& forward)
{
    SampleRay ray;
    ray.distance = distance;
    const bool reachable = distance > 0.0 && std::isfinite(distance);
    ray.usable = reachable && forward.usable;
    if (reachable) {
        ray.direction = toSpot * (1.0 / distance);
    } else {
        // No direction from the point to the spot: a fixed one keeps the sample finite.
        ray.direction = forward.usable ? forward.unit : Vec3{0.0, 0.0, 1.0};
        if (!std::isfinite(distance)) ray.distance = 0.0;
    }
    ray.cosine = ray.usable ? dot(ray.direction, forward.unit) : 0.0;
    return ray;
}
