// What preparing a call's importance sampler costs, beside a reference that does the least such
// a sampler must: the plain spherical rectangle of the light seen from the spot, and the
// integrand the warp is fitted to (receiver's cosine x falloff x d^2) at its nine points.
//
// Per call, over a fixed set of spots below, beside and above a corner of a 1 x 1 light, on a
// floor facing it, for each falloff; rounds of the reference and of each way of preparing
// interleaved, medians of the rounds. Then one warped sample, for the per-sample figure.
//
//     build/native/bin/sampler_setup_bench [--rounds N]
//
// Not a test: run it by hand (scripts/bench runs it after the evaluate benchmark).
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "measure.h"
#include "host/light_handler.h"
#include "sampling/importance_sampler.h"
#include "sampling/solid_angle.h"

namespace {

using bench::median;
using bench::threadCpuNanoseconds;

// The light: 1 x 1 in the plane z = 0, centred on the origin, its front toward -z.
const Vec3 kCentre = {0.0, 0.0, 0.0}, kRight = {1.0, 0.0, 0.0}, kUp = {0.0, 1.0, 0.0};
const Vec3 kFloorNormal = {0.0, 0.0, 1.0}; // a floor below, facing the light

// Spots from 0.2 to 1 below the light: under its centre, off it, under a corner, beside it.
const Vec3 kSpots[] = {
    {0.0, 0.0, -0.2}, {0.0, 0.0, -0.5}, {0.0, 0.0, -1.0}, {0.3, -0.2, -0.3},
    {0.5, 0.5, -0.2}, {1.0, 0.0, -0.2}, {1.0, 0.3, -0.5}, {1.2, 0.0, -0.7},
};
constexpr int kSpotCount = int(sizeof kSpots / sizeof kSpots[0]);

struct FalloffCase {
    const char* name;
    SampleFalloff falloff;
};
const FalloffCase kFalloffs[] = {
    {"none", {kFalloffNone, 1.0}},
    {"linear", {kFalloffLinear, 3.0}},
    {"inverse distance", {kFalloffInverseDistance, 1.0}},
    {"inverse square", {kFalloffInverseSquare, 1.0}},
};

volatile double sink; // keeps the work from being optimized away

// The least a fitted sampler by solid angle does: the spherical rectangle and the integrand at
// the images of the square's nine points (i/2, j/2).
double referenceSetUp(Vec3 spot, const SampleFalloff& falloff)
{
    SphericalRectangle r;
    if (!prepareSphericalRectangle(r, spot, kCentre, kRight, kUp)) return 0.0;
    bool valid = true;
    const double across[3] = {r.x0, sphericalRectangleX(r, 0.5, valid), r.x1};
    double sum = 0.0;
    for (double x : across)
        for (int j = 0; j < 3; ++j) {
            const SphericalPoint p = sphericalRectangleAlong(r, x, 0.5 * j);
            const Vec3 point = kCentre + kRight * (p.s - 0.5) + kUp * (p.t - 0.5);
            const Vec3 toPoint = point - spot;
            const double distance = length(toPoint);
            const double cosine = std::max(0.0, dot(kFloorNormal, toPoint) / distance);
            sum += cosine * falloffAt(falloff, distance) * distance * distance;
        }
    return sum + r.solidAngle;
}

enum Way { kReference, kSolidAngle, kArea, kChosen, kWays };

double prepareOnce(Way way, Vec3 spot, const SampleFalloff& falloff)
{
    const SampledSpot sampled = {spot, &kFloorNormal, falloff};
    switch (way) {
    case kReference: return referenceSetUp(spot, falloff);
    case kSolidAngle:
        return prepareImportanceSamplerIn(SamplingBase::SolidAngle, sampled, kCentre, kRight, kUp).weightScale;
    case kArea: return prepareImportanceSamplerIn(SamplingBase::Area, sampled, kCentre, kRight, kUp).weightScale;
    default: return prepareImportanceSampler(sampled, kCentre, kRight, kUp, 4).weightScale;
    }
}

// Nanoseconds per call over all spots, `repeats` times each.
double timeSetUp(Way way, const SampleFalloff& falloff, int repeats)
{
    const double start = threadCpuNanoseconds();
    double sum = 0.0;
    for (int k = 0; k < repeats; ++k)
        for (const Vec3& spot : kSpots) sum += prepareOnce(way, spot, falloff);
    sink = sum;
    return (threadCpuNanoseconds() - start) / (double(repeats) * kSpotCount);
}

// Nanoseconds per warped sample of a prepared sampler, over a 16 x 16 grid's cell middles.
double timeSample(SamplingBase base, const SampleFalloff& falloff, int repeats)
{
    std::vector<ImportanceSampler> samplers;
    for (const Vec3& spot : kSpots)
        samplers.push_back(prepareImportanceSamplerIn(base, {spot, &kFloorNormal, falloff}, kCentre, kRight, kUp));
    const double start = threadCpuNanoseconds();
    double sum = 0.0;
    for (int k = 0; k < repeats; ++k)
        for (const ImportanceSampler& sampler : samplers)
            for (int i = 0; i < 16; ++i)
                for (int j = 0; j < 16; ++j)
                    sum += importanceSample(sampler, (i + 0.5) / 16.0, (j + 0.5) / 16.0).weight;
    sink = sum;
    return (threadCpuNanoseconds() - start) / (double(repeats) * kSpotCount * 256.0);
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = 21;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: %s [--rounds N]\n", argv[0]);
            return 2;
        }
    }
    constexpr int kRepeats = 2000;
    std::printf("Sampler set-up per call (ns, median of %d rounds; 8 spots on a floor below a 1 x 1 light)\n\n", rounds);
    std::printf("| falloff | reference | by solid angle | by area | as chosen | solid angle / reference |\n");
    std::printf("|---|---|---|---|---|---|\n");
    for (const FalloffCase& f : kFalloffs) {
        std::vector<double> times[kWays];
        for (int round = 0; round < rounds; ++round)
            for (int way = 0; way < kWays; ++way) times[way].push_back(timeSetUp(Way(way), f.falloff, kRepeats));
        double m[kWays];
        for (int way = 0; way < kWays; ++way) m[way] = median(times[way]);
        std::printf("| %s | %.0f | %.0f | %.0f | %.0f | %.2f |\n", f.name, m[kReference], m[kSolidAngle],
                    m[kArea], m[kChosen], m[kSolidAngle] / m[kReference]);
    }
    std::printf("\nOne warped sample (ns, median of %d rounds)\n\n| falloff | by solid angle | by area |\n|---|---|---|\n",
                rounds);
    for (const FalloffCase& f : kFalloffs) {
        std::vector<double> solid, area;
        for (int round = 0; round < rounds; ++round) {
            solid.push_back(timeSample(SamplingBase::SolidAngle, f.falloff, 40));
            area.push_back(timeSample(SamplingBase::Area, f.falloff, 40));
        }
        std::printf("| %s | %.1f | %.1f |\n", f.name, median(solid), median(area));
    }
    return 0;
}
