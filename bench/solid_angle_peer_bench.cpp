// The Solid Angle sampler beside its peer (spherical_rectangle_peer.h): the uniform spherical
// rectangle warped by the receiver's cosine at its four corners.
//
// 1. Set-up and per-sample cost: nanoseconds of the module's set-up by solid angle and of the
//    peer's, over the spots below, and of one sample of each (medians of interleaved rounds).
// 2. Cost x variance at each spot, for N x N = 16 and 64 samples under inverse square and no
//    falloff: the variance of one evaluate's estimate (the host's sum of weight x |cos_l| x
//    cos_r x f(d) / N^2 over the jittered grid, as the tests define it) over many seeds, times
//    the time of that evaluate (set-up, every sample's placement and the same integrand for
//    both, with the same random numbers). Below 1 the module needs less time than the peer for
//    the same noise. The module's sampler is the one it chooses for the spot ("as chosen": by
//    solid angle, by area or the plain grid) and, beside it, the one by solid angle forced.
//
//     build/bench/bin/solid_angle_peer_bench [--rounds N] [--seeds M] [--cpu C]
//
// It pins itself to one core (the one it starts on, or C). Not a test: run it by hand
// (scripts/bench runs it after the set-up benchmark).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "measure.h"
#include "spherical_rectangle_peer.h"
#include "host/light_handler.h"
#include "sampling/importance_sampler.h"
#include "sampling/sample_placement.h"

namespace {

using bench::median;
using bench::threadCpuNanoseconds;

// The light: 1 x 1 in the plane z = 0, centred on the origin; the spots lie below it.
const Vec3 kCentre = {0.0, 0.0, 0.0}, kRight = {1.0, 0.0, 0.0}, kUp = {0.0, 1.0, 0.0};
const Vec3 kLightNormal = {0.0, 0.0, 1.0};
const Vec3 kFloor = {0.0, 0.0, 1.0}; // a floor facing the light

Vec3 unit(Vec3 a) { return a * (1.0 / length(a)); }

struct Spot {
    const char* name;
    Vec3 position;
    Vec3 normal;
};

const Spot kSpots[] = {
    {"under the centre, 0.2", {0.0, 0.0, -0.2}, kFloor},
    {"under the centre, 0.5", {0.0, 0.0, -0.5}, kFloor},
    {"under the centre, 1", {0.0, 0.0, -1.0}, kFloor},
    {"off the centre, 0.3", {0.3, -0.2, -0.3}, kFloor},
    {"under a corner, 0.2", {0.5, 0.5, -0.2}, kFloor},
    {"under a corner, 0.02", {0.5, 0.5, -0.02}, kFloor},
    {"under an edge, 0.003", {0.5, 0.0, -0.003}, kFloor},
    {"beside, 0.5 out, 0.2 below", {1.0, 0.0, -0.2}, kFloor},
    {"beside, 0.7 out, 0.7 below", {1.2, 0.0, -0.7}, kFloor},
    {"diagonal horizon, 0.3", {0.0, 0.0, -0.3}, unit({1.0, 1.0, 0.6})},
    {"grazing: 1 out, 0.1 below", {1.5, 0.0, -0.1}, kFloor},
    {"far, 5", {0.0, 0.0, -5.0}, kFloor},
};

struct FalloffCase {
    const char* name;
    SampleFalloff falloff;
};
const FalloffCase kFalloffs[] = {
    {"inverse square", {kFalloffInverseSquare, 1.0}},
    {"none", {kFalloffNone, 1.0}},
};

const int32_t kGridSizes[] = {4, 8}; // 16 and 64 samples

volatile double sink; // keeps the work from being optimized away

// The host's random numbers: a stream of its own per estimate, in [0, 1).
struct Stream {
    std::mt19937 generator;
};
float streamFloat(void* data)
{
    return float(static_cast<Stream*>(data)->generator() >> 8) * 0x1p-24f;
}

// What the host makes of a sample at `point` of weight w (see the top of the file).
double contribution(const Spot& spot, const SampleFalloff& falloff, Vec3 point, double weight)
{
    const Vec3 toSpot = spot.position - point;
    const double distance = length(toSpot);
    const Vec3 direction = toSpot * (1.0 / distance);
    const double cosLight = std::abs(dot(direction, kLightNormal));
    const double cosSpot = std::max(0.0, -dot(direction, spot.normal));
    return weight * cosLight * cosSpot * falloffAt(falloff, distance);
}

enum Way { kPeer, kChosen, kSolidAngle, kWays };

// One evaluate's estimate at the spot with N x N samples, its random numbers from `stream`;
// `base` receives the module's measure.
double estimate(Way way, const Spot& spot, const SampleFalloff& falloff, int32_t n, Stream& stream,
                SamplingBase* base = nullptr)
{
    const SampleGrid grid = gridOfSize(n);
    double sum = 0.0;
    if (way == kPeer) {
        const peer::SphericalRectangleSampler sampler = peer::prepare(spot.position, &spot.normal, kCentre, kRight, kUp);
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                const double u = (i + double(streamFloat(&stream))) * grid.step;
                const double v = (j + double(streamFloat(&stream))) * grid.step;
                const peer::Sample s = peer::sample(sampler, u, v);
                sum += contribution(spot, falloff, s.point, s.weight);
            }
        return sum * grid.base;
    }
    const SampledSpot sampled = {spot.position, &spot.normal, falloff};
    const ImportanceSampler sampler =
        way == kChosen ? prepareImportanceSampler(sampled, kCentre, kRight, kUp, n)
                       : prepareImportanceSamplerIn(SamplingBase::SolidAngle, sampled, kCentre, kRight, kUp);
    if (base != nullptr) *base = sampler.base;
    walkPlacedSamples(sampler, grid, kCentre, kRight, kUp, {streamFloat, &stream},
                      [&](int32_t, const SamplePlacement& p) { sum += contribution(spot, falloff, p.point, p.weight); });
    return sum * grid.base;
}

struct Spread {
    double mean, variance;
};

Spread spread(Way way, const Spot& spot, const SampleFalloff& falloff, int32_t n, int seeds)
{
    double sum = 0.0, squares = 0.0;
    std::vector<double> values;
    for (int m = 0; m < seeds; ++m) {
        Stream stream{std::mt19937(uint32_t(7919 * m + 13))};
        values.push_back(estimate(way, spot, falloff, n, stream));
        sum += values.back();
    }
    const double mean = sum / seeds;
    for (double value : values) squares += (value - mean) * (value - mean);
    return {mean, squares / (seeds - 1)};
}

// Nanoseconds per evaluate's estimate, `repeats` of them.
double timeEstimate(Way way, const Spot& spot, const SampleFalloff& falloff, int32_t n, int repeats)
{
    Stream stream{std::mt19937(5)};
    const double start = threadCpuNanoseconds();
    double sum = 0.0;
    for (int k = 0; k < repeats; ++k) sum += estimate(way, spot, falloff, n, stream);
    sink = sum;
    return (threadCpuNanoseconds() - start) / repeats;
}

// Set-up alone, per call, over every spot.
double timeSetUp(Way way, const SampleFalloff& falloff, int repeats)
{
    const double start = threadCpuNanoseconds();
    double sum = 0.0;
    for (int k = 0; k < repeats; ++k)
        for (const Spot& spot : kSpots) {
            if (way == kPeer) {
                sum += peer::prepare(spot.position, &spot.normal, kCentre, kRight, kUp).weightScale;
            } else {
                sum += prepareImportanceSamplerIn(SamplingBase::SolidAngle, {spot.position, &spot.normal, falloff},
                                                  kCentre, kRight, kUp).weightScale;
            }
        }
    sink = sum;
    return (threadCpuNanoseconds() - start) / (double(repeats) * std::size(kSpots));
}

// One sample alone, over every spot's sampler, at 64 points of the square drawn at random (as the
// jittered grid's are: a branch on where a point falls is mispredicted as often as it would be).
double timeSample(Way way, const SampleFalloff& falloff, int repeats)
{
    std::vector<peer::SphericalRectangleSampler> peers;
    std::vector<ImportanceSampler> module;
    for (const Spot& spot : kSpots) {
        peers.push_back(peer::prepare(spot.position, &spot.normal, kCentre, kRight, kUp));
        module.push_back(prepareImportanceSamplerIn(SamplingBase::SolidAngle, {spot.position, &spot.normal, falloff},
                                                    kCentre, kRight, kUp));
    }
    std::mt19937 generator(11);
    std::vector<double> points(2 * 64 * 97);
    for (double& x : points) x = double(generator()) * 0x1p-32;
    const double start = threadCpuNanoseconds();
    double sum = 0.0;
    size_t next = 0;
    for (int k = 0; k < repeats; ++k)
        for (size_t s = 0; s < peers.size(); ++s)
            for (int i = 0; i < 64; ++i) {
                const double u = points[next], v = points[next + 1];
                next = next + 2 < points.size() ? next + 2 : 0;
                if (way == kPeer) {
                    const peer::Sample p = peer::sample(peers[s], u, v);
                    sum += p.weight + p.point.x;
                } else {
                    const ImportanceSample p = importanceSample(module[s], u, v);
                    sum += p.weight + p.point.x;
                }
            }
    sink = sum;
    return (threadCpuNanoseconds() - start) / (double(repeats) * peers.size() * 64.0);
}

const char* baseName(SamplingBase base)
{
    switch (base) {
    case SamplingBase::Grid: return "grid";
    case SamplingBase::Area: return "area";
    default: return "solid angle";
    }
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = 15, seeds = 8192, cpu = -1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--seeds") == 0 && i + 1 < argc) {
            seeds = std::max(16, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--cpu") == 0 && i + 1 < argc) {
            cpu = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--rounds N] [--seeds M] [--cpu C]\n", argv[0]);
            return 2;
        }
    }
    cpu = bench::pinToOneCore(cpu);
    std::printf("%s, %s, core %d; medians of %d rounds, variances over %d seeds\n\n", bench::cpuModel().c_str(),
                bench::today().c_str(), cpu, rounds, seeds);

    std::printf("Set-up and one sample, ns (%zu spots below a 1 x 1 light)\n\n", std::size(kSpots));
    std::printf("| falloff | set-up: module by solid angle | peer | ratio | sample: module | peer | ratio |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (const FalloffCase& f : kFalloffs) {
        std::vector<double> setUp[2], sample[2];
        for (int round = 0; round < rounds; ++round)
            for (Way way : {kPeer, kSolidAngle}) {
                const int w = way == kPeer ? 0 : 1;
                setUp[w].push_back(timeSetUp(way, f.falloff, 2000));
                sample[w].push_back(timeSample(way, f.falloff, 100));
            }
        const double s0 = median(setUp[0]), s1 = median(setUp[1]), p0 = median(sample[0]), p1 = median(sample[1]);
        std::printf("| %s | %.0f | %.0f | %.2f | %.1f | %.1f | %.2f |\n", f.name, s1, s0, s1 / s0, p1, p0, p1 / p0);
    }

    for (const FalloffCase& f : kFalloffs)
        for (int32_t n : kGridSizes) {
            std::printf("\nCost x variance against the peer, %s, N = %d\n\n", f.name, n * n);
            std::printf("| spot | chosen | ns: peer | as chosen | by solid angle | variance: as chosen / peer "
                        "| cost x variance: as chosen / peer | by solid angle / peer |\n");
            std::printf("|---|---|---|---|---|---|---|---|\n");
            for (const Spot& spot : kSpots) {
                Stream probe{std::mt19937(1)};
                SamplingBase chosen = SamplingBase::Grid;
                estimate(kChosen, spot, f.falloff, n, probe, &chosen);
                double var[kWays], ns[kWays], mean[kWays];
                std::vector<double> times[kWays];
                const int repeats = std::max(20, 40000 / (n * n));
                for (int round = 0; round < rounds; ++round)
                    for (int way = 0; way < kWays; ++way)
                        times[way].push_back(timeEstimate(Way(way), spot, f.falloff, n, repeats));
                for (int way = 0; way < kWays; ++way) {
                    const Spread s = spread(Way(way), spot, f.falloff, n, seeds);
                    mean[way] = s.mean;
                    var[way] = s.variance;
                    ns[way] = median(times[way]);
                }
                // Both are unbiased: a mean beyond 5 standard errors of the other's is a fault.
                for (Way way : {kChosen, kSolidAngle})
                    if (std::abs(mean[way] - mean[kPeer]) > 5.0 * std::sqrt((var[way] + var[kPeer]) / seeds))
                        std::fprintf(stderr, "%s, %s: mean %.6g, the peer's %.6g\n", spot.name, baseName(chosen),
                                     mean[way], mean[kPeer]);
                const double peerCost = ns[kPeer] * var[kPeer];
                std::printf("| %s | %s | %.0f | %.0f | %.0f | %.3g | %.3g | %.3g |\n", spot.name, baseName(chosen),
                            ns[kPeer], ns[kChosen], ns[kSolidAngle], var[kChosen] / var[kPeer],
                            ns[kChosen] * var[kChosen] / peerCost, ns[kSolidAngle] * var[kSolidAngle] / peerCost);
                std::fflush(stdout);
            }
        }
    return 0;
}
