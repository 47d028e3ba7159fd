// What the Emission-Guided sampler alone costs, without a host: a call's set-up
// (prepareEmissionCall) and a sample's map (emissionSamples over a jittered grid), for the light
// and spots of emission_bench (a 1 x 1 light, a fifth of it 4 x as bright, spots on a floor 2
// below it, which see its geometry flat and draw by the table alone; and spots 0.3-0.5 below it,
// which draw with the geometry folded in) at grids of 4 x 4 to 16 x 16. Rounds interleave the
// grids; medians of thread CPU time.
//
//     build/native/bin/emission_map_bench [--rounds N] [--cpu C]
//
// Not a test: run it by hand, pinned, on a machine as quiet as can be had.
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "measure.h"
#include "sampling/emission_sampler.h"

namespace {

using bench::median;
using bench::threadCpuNanoseconds;

const Vec3 kCentre = {0.0, 2.0, 0.0}, kRight = {1.0, 0.0, 0.0}, kUp = {0.0, 0.0, 1.0}, kForward = {0.0, -1.0, 0.0};
const Vec3 kNormal = {0.0, 1.0, 0.0};
const Vec3 kSpots[2][4] = {{{0.3, 0.0, -0.2}, {-0.4, 0.1, 0.25}, {0.1, -0.2, 0.4}, {-0.2, 0.05, -0.35}},
                           {{0.3, 1.7, -0.2}, {-0.4, 1.6, 0.25}, {0.1, 1.5, 0.4}, {-0.2, 1.65, -0.35}}};
const char* const kSpotNames[2] = {"2 below", "0.3-0.5 below"};
constexpr int kGrids[] = {4, 8, 16};
constexpr int kCalls = 2000;

EmissionTable stripeTable()
{
    EmissionTable table{};
    for (int i = 0; i < kEmissionColumns; ++i)
        for (int j = 0; j < kEmissionRows; ++j)
            table.cell[i][j] = emissionCellCentre(i, kEmissionColumns) < 0.2 ? 4.0 : 1.0;
    summarizeEmission(table);
    return table;
}

volatile double sink;

} // namespace

int main(int argc, char** argv)
{
    int rounds = 31, cpu = -1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--rounds") rounds = std::stoi(argv[i + 1]);
        else if (flag == "--cpu") cpu = std::stoi(argv[i + 1]);
    }
    cpu = bench::pinToOneCore(cpu);
    std::printf("emission_map_bench: %s, core %d, %d rounds\n\n"
                "| spots | grid | set-up ns/call | map ns/sample |\n|---|---|---|---|\n",
                bench::cpuModel().c_str(), cpu, rounds);
    const EmissionTable table = stripeTable();
    std::mt19937_64 random(3);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::vector<double> setUp[2][3], map[2][3];
    static EmissionSample samples[kMaxGridSize];
    for (int round = 0; round < rounds; ++round)
        for (int g = 0; g < 6; ++g) {
            const int at = g / 3, n = kGrids[g % 3];
            std::vector<double> uv(size_t(2 * n * n));
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) {
                    uv[size_t(2 * (j * n + i))] = (i + uniform(random)) / n;
                    uv[size_t(2 * (j * n + i) + 1)] = (j + uniform(random)) / n;
                }
            EmissionCall call;
            double start = threadCpuNanoseconds();
            for (int k = 0; k < kCalls; ++k) {
                const SampledSpot spot = {kSpots[at][k % 4], &kNormal, {kFalloffNone, 1.0}};
                sink = double(prepareEmissionCall(call, table, spot, kCentre, kRight, kUp, kForward, false, n));
            }
            setUp[at][g % 3].push_back((threadCpuNanoseconds() - start) / kCalls);
            start = threadCpuNanoseconds();
            for (int k = 0; k < kCalls; ++k) {
                emissionSamples(call, reinterpret_cast<const double(*)[2]>(uv.data()), n * n, samples);
                sink = samples[k % (n * n)].weight;
            }
            map[at][g % 3].push_back((threadCpuNanoseconds() - start) / (double(kCalls) * n * n));
        }
    for (int at = 0; at < 2; ++at)
        for (int g = 0; g < 3; ++g)
            std::printf("| %s | %d | %.1f | %.2f |\n", kSpotNames[at], kGrids[g], median(setUp[at][g]),
                        median(map[at][g]));
    return 0;
}
