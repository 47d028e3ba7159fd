// How long one evaluate of each light takes through the module file, per spot, at the default
// quality (16 samples), on one render thread and on several at once.
#include <benchmark/benchmark.h>

#include <memory>

#include "host.h"
#include "host_rules.h"
#include "services/node_json.h"
#include "services/render_threads.h"

namespace {

struct Bench {
    std::unique_ptr<sim::Host> host;
    sim::LightInstance* light = nullptr;
};

Bench makeBench(const std::string& server, const char* network = nullptr)
{
    Bench bench;
    bench.host = std::make_unique<sim::Host>(std::string(ORVS_BINARY_DIR) + "/bin/OrvsLights.p");
    bench.host->newScene();
    sim::Item& item = bench.host->scene().items.add("Light", kItemLight);
    item.position.value = {0.0, 2.0, 0.0};
    item.rotation.value = {0.0, 90.0, 0.0};
    item.light.server = server;
    bench.host->addItemGroups();
    bench.host->createLightInstances();
    bench.light = bench.host->lightInstance("Light");
    if (network != nullptr)
        sim::applyNetworkJson(*bench.host->lightNetwork(*bench.light), nlohmann::json::parse(network),
                              "bench");
    bench.host->beginRender();
    bench.host->startFrame(0, 0.0);
    return bench;
}

constexpr int kSpotsPerThread = 2000;

// A measurement of a light that broke a host rule (a guarded entry called, among others) does
// not count.
void reportBrokenRules(benchmark::State& state)
{
    const std::vector<std::string> broken = sim::HostRules::instance().violations();
    if (!broken.empty()) state.SkipWithError(("the light broke a host rule: " + broken.front()).c_str());
    sim::HostRules::instance().clear();
}

// With a thread count of 1 each iteration is one evaluate on the calling thread; otherwise each
// iteration is kSpotsPerThread evaluates on each of that many render threads at once.
void evaluateSpots(benchmark::State& state, Bench& bench)
{
    const int threads = int(state.range(0));
    const sim::SpotRequest request{{0.3, 0.0, -0.2}, {0.0, 1.0, 0.0}, 0.0};
    if (threads == 1) {
        std::vector<IlluminationSample> samples;
        sim::seedRandomStream(1);
        for (auto _ : state) {
            bench.host->evaluate(*bench.light, request, samples);
            benchmark::DoNotOptimize(samples.data());
        }
        state.SetItemsProcessed(state.iterations() * 16);
        reportBrokenRules(state);
        return;
    }
    for (auto _ : state) {
        sim::runOnRenderThreads(threads, [&](int32_t index) {
            std::vector<IlluminationSample> samples;
            sim::seedRandomStream(uint64_t(index) + 1);
            for (int k = 0; k < kSpotsPerThread; ++k) {
                bench.host->evaluate(*bench.light, request, samples);
                benchmark::DoNotOptimize(samples.data());
            }
        });
    }
    state.SetItemsProcessed(state.iterations() * threads * kSpotsPerThread * 16);
    reportBrokenRules(state);
}

void nodalUnconnected(benchmark::State& state)
{
    static Bench bench = makeBench("OrvNodalAreaLight");
    evaluateSpots(state, bench);
}

void nodalInfoRamp(benchmark::State& state)
{
    static Bench bench = makeBench("OrvNodalAreaLight", R"({"nodes": [
        {"name": "Info", "type": "OrvsAreaLightNode"}, {"name": "Ramp", "type": "ColorRamp"}],
        "connections": [{"from": "Info.U", "to": "Ramp.Input"}, {"from": "Ramp.Color", "to": "Root.Color"},
                        {"from": "Info.Cosine", "to": "Root.Intensity"}]})");
    evaluateSpots(state, bench);
}

void portalBackdrop(benchmark::State& state)
{
    static Bench bench = makeBench("OrvExitPortalLight");
    evaluateSpots(state, bench);
}

} // namespace

// The host's own per-call work (checks, the light-access record, the stale fill of the array) is
// part of each measurement, as it is of every render.
BENCHMARK(nodalUnconnected)->Arg(1)->Arg(4)->UseRealTime();
BENCHMARK(nodalInfoRamp)->Arg(1)->Arg(4)->UseRealTime();
BENCHMARK(portalBackdrop)->Arg(1)->Arg(4)->UseRealTime();

BENCHMARK_MAIN();
