// The importance sampler's test fixture: a light in a turned frame, receivers, each sampling and
// falloff, the closed form of what a spot receives, and the statistics of many evaluates.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "rectangle_irradiance.h"
#include "host/light_handler.h"
#include "sampling/importance_sampler.h"

namespace importance_fixture {

namespace ri = rectangle_irradiance;

inline constexpr double kPi = ri::kPi;

inline ri::Vector toVector(Vec3 a) { return {a.x, a.y, a.z}; }
inline Vec3 unit(Vec3 a) { return a * (1.0 / length(a)); }

// A light's rectangle in a frame turned away from the world axes, so that a swapped or
// mirrored axis shows. Positions of spots are given in the light's own units: along its unit
// right, unit up and forward (right x up) axes, from its centre.
struct Light {
    Vec3 centre, right, up;

    Vec3 x() const { return unit(right); }
    Vec3 y() const { return unit(up); }
    Vec3 forward() const { return cross(x(), y()); }
    Vec3 at(Vec3 local) const { return centre + x() * local.x + y() * local.y + forward() * local.z; }
    Vec3 direction(Vec3 local) const { return x() * local.x + y() * local.y + forward() * local.z; }
    double area() const { return length(right) * length(up); }
    ri::Rectangle rectangle() const { return {toVector(centre), toVector(right), toVector(up)}; }
};

inline Light turnedLight(double width, double height)
{
    const Vec3 x = unit({1.0, 0.4, -0.3});
    const Vec3 y = unit(cross({0.2, 0.1, 1.0}, x));
    return {{0.3, 2.0, -0.2}, x * width, y * height};
}

// A receiver: where it is and its normal, both in the light's own axes.
struct Receiver {
    const char* name;
    Vec3 spot;
    Vec3 normal;
};

// A unit normal facing the light (-forward) tilted by `degrees` toward +right.
inline Vec3 tiltedTowardRight(double degrees)
{
    const double a = degrees * kPi / 180.0;
    return {std::sin(a), 0.0, -std::cos(a)};
}

inline const Vec3 kFacing{0.0, 0.0, -1.0};

// Every kind of place a receiver can be, for a light 1 x 1 or 2 x 1 about its centre.
inline const Receiver kReceivers[] = {
    {"centre, distance 1", {0.0, 0.0, 1.0}, kFacing},
    {"centre, distance 0.5", {0.0, 0.0, 0.5}, kFacing},
    {"centre, distance 0.2", {0.0, 0.0, 0.2}, kFacing},
    {"centre, distance 0.1", {0.0, 0.0, 0.1}, kFacing},
    {"centre, distance 0.05", {0.0, 0.0, 0.05}, kFacing},
    {"off the centre, inside the footprint", {0.3, -0.2, 0.3}, kFacing},
    {"above a corner, distance 0.1", {0.5, 0.5, 0.1}, kFacing},
    {"outside the footprint", {1.6, -1.1, 0.5}, kFacing},
    {"far: distance 2", {0.2, 0.1, 2.0}, kFacing},
    {"far: distance 10", {0.2, 0.1, 10.0}, kFacing},
    {"centre, distance 1, tilted 30 degrees", {0.0, 0.0, 1.0}, tiltedTowardRight(30.0)},
    {"centre, distance 1, tilted 60 degrees", {0.0, 0.0, 1.0}, tiltedTowardRight(60.0)},
    {"distance 0.5, tilted 60 degrees: horizon cuts", {0.1, 0.0, 0.5}, tiltedTowardRight(60.0)},
    {"distance 0.5, tilted 80 degrees: horizon cuts", {0.1, 0.0, 0.5}, tiltedTowardRight(80.0)},
    {"a wall under the light: sees its right part", {0.0, 0.1, 0.3}, {1.0, 0.0, 0.0}},
    {"behind the light", {0.2, -0.1, -0.4}, {0.0, 0.0, 1.0}},
};

// How an estimate places its samples: the grid by area, or the sampler in the measure it picks
// for the falloff, by area or by solid angle.
enum class Sampling { Area, Chosen, ByArea, BySolidAngle };
inline constexpr Sampling kSamplers[] = {Sampling::Chosen, Sampling::ByArea, Sampling::BySolidAngle};

inline const char* samplingName(Sampling sampling)
{
    switch (sampling) {
    case Sampling::Area: return "area";
    case Sampling::Chosen: return "sampler";
    case Sampling::ByArea: return "sampler by area";
    default: return "sampler by solid angle";
    }
}

struct Falloff {
    const char* name;
    SampleFalloff falloff;
};

// The host's four falloffs. The linear one's range reaches past every receiver below.
inline const Falloff kFalloffs[] = {
    {"none", {kFalloffNone, 1.0}},
    {"linear, range 4", {kFalloffLinear, 4.0}},
    {"inverse distance", {kFalloffInverseDistance, 1.0}},
    {"inverse square", {kFalloffInverseSquare, 1.0}},
};
inline const Falloff kInverseSquare = kFalloffs[3];

// A jitter in [0, 1): the generator's 32 bits.
inline double jitter(std::mt19937& random) { return double(random()) * 0x1p-32; }

inline constexpr int kQuality = 4; // N

inline ImportanceSampler samplerFor(const Light& light, const Receiver& receiver, const Falloff& falloff,
                             Sampling sampling, bool withNormal = true)
{
    const Vec3 spot = light.at(receiver.spot);
    const Vec3 normal = light.direction(receiver.normal); // read only while the sampler is prepared
    const SampledSpot sampled = {spot, withNormal ? &normal : nullptr, falloff.falloff};
    switch (sampling) {
    case Sampling::Area: return {};
    case Sampling::Chosen: return prepareImportanceSampler(sampled, light.centre, light.right, light.up, kQuality);
    case Sampling::ByArea:
        return prepareImportanceSamplerIn(SamplingBase::Area, sampled, light.centre, light.right, light.up);
    default:
        return prepareImportanceSamplerIn(SamplingBase::SolidAngle, sampled, light.centre, light.right,
                                          light.up);
    }
}

// E^ of one evaluate of the light for the receiver (see the top of the file).
inline double estimate(const Light& light, const Receiver& receiver, const Falloff& falloff,
                Sampling sampling, std::mt19937& random, int quality = kQuality)
{
    const Vec3 spot = light.at(receiver.spot);
    const Vec3 normal = light.direction(receiver.normal);
    const ImportanceSampler sampler = samplerFor(light, receiver, falloff, sampling);
    const double step = 1.0 / quality, base = step * step;
    double sum = 0.0;
    for (int j = 0; j < quality; ++j)
        for (int i = 0; i < quality; ++i) {
            const double u = (i + jitter(random)) * step, v = (j + jitter(random)) * step;
            Vec3 point = light.centre + light.right * (u - 0.5) + light.up * (v - 0.5);
            double weight = 1.0;
            if (sampler.base != SamplingBase::Grid) {
                const ImportanceSample sample = importanceSample(sampler, u, v);
                point = sample.point;
                weight = sample.weight;
            }
            const Vec3 toSpot = spot - point;
            const double distance = length(toSpot);
            const Vec3 direction = toSpot * (1.0 / distance);
            const double cosLight = std::abs(dot(direction, light.forward()));
            const double cosSpot = std::max(0.0, -dot(direction, normal));
            sum += base * weight * cosLight * cosSpot * falloffAt(falloff.falloff, distance);
        }
    return sum;
}

inline double closedForm(const Light& light, const Receiver& receiver)
{
    const Vec3 spot = light.at(receiver.spot), normal = light.direction(receiver.normal);
    return ri::irradiance(light.rectangle(), toVector(spot), toVector(normal));
}

struct Statistics {
    double mean;
    double standardError;      // of the mean
    double standardDeviation;  // of one estimate
};

inline Statistics estimates(const Light& light, const Receiver& receiver, const Falloff& falloff,
                     Sampling sampling, int seeds, uint32_t firstSeed)
{
    double sum = 0.0, squares = 0.0;
    std::vector<double> values;
    for (int m = 0; m < seeds; ++m) {
        std::mt19937 random(firstSeed + uint32_t(m));
        values.push_back(estimate(light, receiver, falloff, sampling, random));
        sum += values.back();
    }
    const double mean = sum / double(seeds);
    for (double value : values) squares += (value - mean) * (value - mean);
    const double deviation = std::sqrt(squares / double(seeds - 1));
    return {mean, deviation / std::sqrt(double(seeds)), deviation};
}

// Unbiasedness: M = 256 independent estimates per case: the mean's error over its estimated standard error
// follows Student's t with 255 degrees of freedom, beyond +-4 with probability 8e-5 per case.
// The seeds are fixed, so the outcome never changes from run to run. 1e-9 of the value covers
// the sums' rounding and the solid angle's precision.
inline constexpr int kSeeds = 256;
inline constexpr double kStandardErrors = 4.0;
inline constexpr double kRelativeFloor = 1e-9;

} // namespace importance_fixture
