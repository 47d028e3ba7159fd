// What "Emission-Guided" costs a Nodal Area Light in the thin host (thin_host.h), whose network
// here is bright over a stripe of the light: the table's build per light and frame (thread CPU
// time of new frame and the frame's first evaluate, less an evaluate's; and the bytes its light
// allocates beyond a Solid Angle light's), and an evaluate beside the same light sampling by
// Solid Angle at qualities 1 to 16, with the allocations per evaluate. Rounds interleave the
// two lights; the tables show medians.
//
//     build/native/bin/emission_bench [--rounds N] [--cpu C] [--quality Q] [--module PATH] [--close | --band] [--even]
//
// Not a test: run it by hand (scripts/bench), on a machine as quiet as can be had.

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "allocation_count.h"
#include "measure.h"
#include "thin_host.h"

namespace thin {
namespace {

using bench::cpuModel;
using bench::median;
using bench::threadCpuNanoseconds;

constexpr int32_t kQualities[] = {1, 2, 4, 8, 16};
constexpr int16_t kSolidAngle = 1, kEmissionGuided = 2;

// Spots below the bench light, on upward-facing surfaces: about 2 below it (the light small from
// them, its geometry within 1.3 x over it), or with --close 0.3 to 0.5 below it (within 3-20 x).
constexpr double kSpots[4][3] = {{0.3, 0.0, -0.2}, {-0.4, 0.1, 0.25}, {0.1, -0.2, 0.4}, {-0.2, 0.05, -0.35}};
constexpr double kCloseSpots[4][3] = {{0.3, 1.7, -0.2}, {-0.4, 1.6, 0.25}, {0.1, 1.5, 0.4}, {-0.2, 1.65, -0.35}};
// With --band, the spots 0.9 to 1.1 below it and 0.9 to 1 off to its side: the light small from
// them (under 1 sr by the bound Solid Angle judges by, which keeps its plain grid there from
// quality 8), its geometry 7-10 x over it.
constexpr double kBandSpots[4][3] = {{0.9, 1.0, 0.1}, {-1.0, 0.9, -0.2}, {0.1, 1.1, 0.95}, {-0.2, 1.0, -0.9}};

struct Options {
    int rounds = 51;
    int cpu = -1;
    int32_t quality = 0; // one quality only (under a profiler), else all of kQualities
    bool close = false;  // kCloseSpots rather than kSpots
    bool band = false;   // kBandSpots rather than kSpots
    bool even = false;   // the network without its bright stripe: the table even
    std::string modulePath = std::string(ORVS_BINARY_DIR) + "/bin/OrvsLights.p";
};

Options parseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::runtime_error(flag + " needs a value");
            return argv[++i];
        };
        if (flag == "--rounds") options.rounds = std::stoi(value());
        else if (flag == "--cpu") options.cpu = std::stoi(value());
        else if (flag == "--quality") options.quality = std::stoi(value());
        else if (flag == "--module") options.modulePath = value();
        else if (flag == "--close") options.close = true;
        else if (flag == "--band") options.band = true;
        else if (flag == "--even") options.even = true;
        else throw std::runtime_error("unknown option " + flag);
    }
    return options;
}

// One light to time, its access record and the spot it lights next.
struct Timed {
    ThinLight light;
    RandomStream stream = {0};
    LightAccess access{};
    size_t nextSpot = 0;
    const double (*spots)[3] = kSpots;
    std::vector<double> evaluateNs, frameNs;
    double tableBytes = 0.0;
    double allocations = 0.0; // per evaluate
};

void evaluateOnce(Timed& timed, IlluminationSample* samples)
{
    const double* spot = timed.spots[timed.nextSpot++ % 4];
    timed.light.handler.evaluate(timed.light.instance, spot, 0.0, samples, &timed.access);
}

double timeEvaluates(Timed& timed, int count, IlluminationSample* samples)
{
    const double start = threadCpuNanoseconds();
    for (int k = 0; k < count; ++k) evaluateOnce(timed, samples);
    return (threadCpuNanoseconds() - start) / count;
}

// New frame and the frame's first evaluate, which builds an Emission-Guided light's table.
double timeFrameStart(Timed& timed, IlluminationSample* samples)
{
    const double start = threadCpuNanoseconds();
    ThinHost::newFrame(timed.light, kBenchLightItem);
    evaluateOnce(timed, samples);
    return threadCpuNanoseconds() - start;
}

void makeTimed(ThinHost& host, Timed& timed, int16_t sampling, int32_t quality)
{
    const uint64_t before = bench::allocatedBytes();
    host.makeLight(timed.light, "OrvNodalAreaLight", kBenchLightItem, quality, {{"SMPL", sampling}});
    timed.tableBytes = double(bench::allocatedBytes() - before);
    timed.access = lightAccessFor(kBenchLightItem, timed.stream);
}

void measurePair(Timed pair[2], int32_t quality, const Options& options)
{
    std::vector<IlluminationSample> samples(size_t(quality * quality));
    const int batch = quality >= 16 ? 50 : quality >= 8 ? 200 : quality >= 4 ? 800 : 2000;
    for (int k = 0; k < 2; ++k) {
        timeFrameStart(pair[k], samples.data());
        const uint64_t before = bench::allocationCount();
        for (int n = 0; n < 1000; ++n) evaluateOnce(pair[k], samples.data());
        pair[k].allocations = double(bench::allocationCount() - before) / 1000.0;
    }
    for (int round = 0; round < options.rounds; ++round)
        for (int step = 0; step < 2; ++step) {
            Timed& timed = pair[(step + round) % 2];
            timed.frameNs.push_back(timeFrameStart(timed, samples.data()));
            timed.evaluateNs.push_back(timeEvaluates(timed, batch, samples.data()));
        }
}

int run(int argc, char** argv)
{
    const Options options = parseOptions(argc, argv);
    const int cpu = bench::pinToOneCore(options.cpu);
    std::printf("emission_bench: %s, pinned to core %d; %d interleaved rounds; ns are medians of thread "
                "CPU time; spots %s the light.\n\n",
                cpuModel().c_str(), cpu, options.rounds,
                options.close  ? "0.3-0.5 below"
                : options.band ? "about 1 below and 1 off to the side of"
                               : "about 2 below");
    ThinHost host(options.modulePath);
    showStripeInNetwork(!options.even);
    std::printf("| q | Solid Angle ns/evaluate | Emission-Guided ns/evaluate | ratio | Solid Angle ns/sample "
                "| Emission-Guided ns/sample | table build ns (frame start less an evaluate) "
                "| bytes beyond Solid Angle's light | allocations/evaluate |\n"
                "|---|---|---|---|---|---|---|---|---|\n");
    for (int32_t quality : kQualities) {
        if (options.quality > 0 && quality != options.quality) continue;
        Timed pair[2];
        pair[0].spots = pair[1].spots = options.close ? kCloseSpots : options.band ? kBandSpots : kSpots;
        makeTimed(host, pair[0], kSolidAngle, quality);
        makeTimed(host, pair[1], kEmissionGuided, quality);
        measurePair(pair, quality, options);
        const double samples = double(quality * quality);
        const double solid = median(pair[0].evaluateNs), guided = median(pair[1].evaluateNs);
        const double build = median(pair[1].frameNs) - guided;
        std::printf("| %d | %.0f | %.0f | %.2f | %.1f | %.1f | %.0f | %.0f | %.1f |\n", quality, solid, guided,
                    guided / solid, solid / samples, guided / samples, build,
                    pair[1].tableBytes - pair[0].tableBytes, pair[1].allocations);
        std::fflush(stdout);
    }
    return 0;
}

} // namespace
} // namespace thin

int main(int argc, char** argv)
{
    try {
        return thin::run(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "emission_bench: %s\n", error.what());
        return 1;
    }
}
