// What one evaluate of each light costs through the module file, against two floors and the
// least light (see floor_lights.h), for eight cases (two of them with Solid Angle sampling, one with
// Sky-Guided) at qualities 1 to 16,
// and what it costs each render thread when 1 to all of the machine's cores evaluate at once.
// Every measurement of a case is interleaved with those of its floors and of the other cases,
// round after round; the tables show medians.
//
//     build/native/bin/evaluate_bench [--rounds N] [--batch-us T] [--max-threads T]
//
// Not a test: run it by hand (scripts/bench), on a machine as quiet as can be had.
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "allocation_count.h"
#include "measure.h"
#include "bench_scene.h"
#include "rules/host_rules.h"
#include "services/render/render_threads.h"

namespace bench {
namespace {

// The values index the result and batch arrays, and kVariants, being last, is their size; a new
// variant goes before it and needs a case in Runner::evaluate.
enum Variant { kModule, kFloor, kCompute, kLeast, kVariants };

struct Options {
    int rounds = 15;
    double batchMicroseconds = 400.0; // the length of one timed batch
    int maxThreads = 0;               // 0: every core this process may use
    int threadRounds = 3;
    double threadMilliseconds = 30.0; // each thread's timed part
    std::string modulePath = std::string(ORVS_BINARY_DIR) + "/bin/OrvsLights.p";
    std::string skyImage = std::string(ORVS_SOURCE_DIR) + "/examples/sky.hdr";
};

// Asks for the affinity mask first, so a process confined to 4 cores of a 32-core machine gets 4.
// The fallback may report 0 when the number is unknown, hence the lower bound of 1.
int usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1, int(std::thread::hardware_concurrency()));
}

// Evaluates any variant of a light on the calling thread. The sample buffer and the spot counter
// live on between calls, so batches reuse memory that has already grown and carry on through the
// spots where the last one stopped. Both are unguarded, so the thread sweep's workers keep their
// own instead.
class Runner {
public:
    explicit Runner(BenchScene& scene) : scene_(scene) {}

    // One evaluate of the variant for the next spot.
    void evaluate(BenchLight& light, Variant variant, std::vector<IlluminationSample>& samples)
    {
        const sim::SpotRequest& spot = benchSpots()[nextSpot_++ % benchSpots().size()];
        switch (variant) {
        case kModule: scene_.host().evaluate(*light.module, spot, samples); break;
        case kFloor: scene_.host().evaluate(light.floor->instance, spot, samples); break;
        case kLeast: scene_.host().evaluate(light.floor->least, spot, samples); break;
        case kCompute:
            // The compute floor writes through a bare pointer, so the buffer must hold quality x
            // quality samples beforehand. It only ever grows here, so later batches don't pay for
            // a resize.
            if (samples.size() < size_t(light.quality * light.quality))
                samples.resize(size_t(light.quality * light.quality));
            evaluateComputeFloor(light.compute, spot.spot.data(), samples.data());
            break;
        default: break;
        }
    }

    // Nanoseconds per evaluate over `count` of them.
    double timeBatch(BenchLight& light, Variant variant, int64_t count)
    {
        const double start = wallNanoseconds();
        for (int64_t k = 0; k < count; ++k) evaluate(light, variant, samples_);
        return (wallNanoseconds() - start) / double(count);
    }

    // How many evaluates make a batch of about `nanoseconds`.
    int64_t batchSize(BenchLight& light, Variant variant, double nanoseconds)
    {
        // Doubles the trial until it lasts 2 ms, long enough to give a steady time per evaluate,
        // or reaches 2^24 evaluates. At 500 ns each, 2048 take 1.02 ms and 4096 take 2.05 ms,
        // which ends the loop; a batch of 400 us is then 400000 / 500 = 800 evaluates.
        int64_t count = 1;
        double each = timeBatch(light, variant, count);
        while (each * double(count) < 2e6 && count < (int64_t(1) << 24)) {
            count *= 2;
            each = timeBatch(light, variant, count);
        }
        // An evaluate longer than the whole batch would round down to 0, and timeBatch divides by
        // the count.
        return std::max<int64_t>(1, int64_t(nanoseconds / each));
    }

    double allocationsPerEvaluate(BenchLight& light, Variant variant)
    {
        constexpr int kEvaluates = 500;
        // One evaluate ahead of the first reading lets the sample buffer grow outside the count.
        // The counter covers the whole process, so no other thread may be allocating meanwhile.
        evaluate(light, variant, samples_);
        const uint64_t before = allocationCount();
        for (int k = 0; k < kEvaluates; ++k) evaluate(light, variant, samples_);
        return double(allocationCount() - before) / kEvaluates;
    }

private:
    BenchScene& scene_;
    std::vector<IlluminationSample> samples_;
    size_t nextSpot_ = 0;
};

// Held in a vector parallel to the scene's lights: results[n] belongs to lights[n].
struct LightResult {
    std::vector<double> nanoseconds[kVariants]; // one per round
    double allocations[2] = {0.0, 0.0};         // module, same-calls floor
};

// Every thread of `threads` evaluates `count` times at once, after all have started; the mean
// over the threads of their CPU time per evaluate.
double cpuPerEvaluate(sim::Host& host, const sim::LightInstance& light, int threads, int64_t count)
{
    // A start barrier: each worker adds itself once warm and waits until the count reaches
    // `threads`. The wait ends only if all the workers run at the same time; running them one
    // after another would hang the first.
    std::atomic<int> ready{0};
    std::vector<double> perThread(size_t(threads), 0.0);
    sim::runOnRenderThreads(threads, [&](int32_t index) {
        // Each worker has its own seed, index 0 taking 1, and the same ones again in every round.
        sim::seedRandomStream(uint64_t(index) + 1);
        std::vector<IlluminationSample> samples;
        // Starting at its own index spreads the workers over the spots, instead of having them all
        // light the same one in step.
        size_t spot = size_t(index);
        // These untimed evaluates grow the worker's sample vector and warm its caches before the
        // barrier.
        for (int k = 0; k < 50; ++k) host.evaluate(light, benchSpots()[spot++ % benchSpots().size()], samples);
        ready.fetch_add(1);
        while (ready.load() < threads) std::this_thread::yield();
        // CPU time leaves out the periods when the thread is off its core, so a growing figure
        // means the evaluates themselves became dearer, as from contention, not that the thread
        // waited its turn.
        const double start = threadCpuNanoseconds();
        for (int64_t k = 0; k < count; ++k)
            host.evaluate(light, benchSpots()[spot++ % benchSpots().size()], samples);
        // Each worker writes only its own element of a vector that is already full size, so no
        // lock is needed.
        perThread[size_t(index)] = (threadCpuNanoseconds() - start) / double(count);
    });
    double sum = 0.0;
    for (double value : perThread) sum += value;
    return sum / threads;
}

// Powers of two below the number of cores, then that number itself: 12 gives 1, 2, 4, 8, 12, and 8
// gives 1, 2, 4, 8. The first entry is 1 for any count from 1 up, which the sweep relies on as its
// baseline.
std::vector<int> threadCounts(int cores)
{
    std::vector<int> counts;
    for (int t = 1; t < cores; t *= 2) counts.push_back(t);
    counts.push_back(cores);
    return counts;
}

// Turns violations gathered by the shared HostRules instance into an exception, so the run ends
// with an error. Only the first is reported.
void requireNoBrokenRule(const char* stage)
{
    const std::vector<std::string> broken = sim::HostRules::instance().violations();
    if (broken.empty()) return;
    throw std::runtime_error(std::string(stage) + ": a light broke a host rule: " + broken.front());
}

Options parseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        // Captures the loop's index by reference: taking a value moves past it, so the loop
        // doesn't read it as a flag.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::runtime_error(flag + " needs a value");
            return argv[++i];
        };
        // At least one round, because the tables take medians of what the rounds collected. Text
        // that is no number makes std::stoi throw, which main reports.
        if (flag == "--rounds") options.rounds = std::max(1, std::stoi(value()));
        else if (flag == "--batch-us") options.batchMicroseconds = std::stod(value());
        else if (flag == "--max-threads") options.maxThreads = std::max(1, std::stoi(value()));
        else if (flag == "--thread-rounds") options.threadRounds = std::max(1, std::stoi(value()));
        else if (flag == "--thread-ms") options.threadMilliseconds = std::stod(value());
        else if (flag == "--module") options.modulePath = value();
        else if (flag == "--help" || flag == "-h") {
            std::printf("usage: evaluate_bench [--rounds N] [--batch-us T] [--max-threads T] "
                        "[--thread-rounds N] [--thread-ms T] [--module PATH]\n");
            // Leaves at once, before the module is loaded or anything is timed.
            std::exit(0);
        } else throw std::runtime_error("unknown option " + flag);
    }
    return options;
}

// Prints a row for each light from the medians of its rounds, then the worst ratios for each
// sampling setting, to be read against the goals.
void printEvaluateTable(const std::vector<BenchLight>& lights, const std::vector<LightResult>& results)
{
    std::printf("\n| case | q | samples | module ns | same-calls floor ns | ratio | compute floor ns "
                "| module own ns/sample | compute ns/sample | own / compute | least light ns "
                "| module / least | allocations/evaluate |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    // The goals, for each "Sampling" setting on its own.
    constexpr size_t kSettings = std::size(kSamplingChoiceRows);
    // Indexed by the sampling setting's value, which therefore has to match its row in
    // kSamplingChoiceRows. A setting with no light at quality 4 or above keeps its zeros.
    double worstRatio[kSettings] = {}, worstOwn[kSettings] = {}, worstLeast[kSettings] = {};
    for (size_t n = 0; n < lights.size(); ++n) {
        const BenchLight& light = lights[n];
        const double samples = double(light.quality * light.quality);
        const double module = median(results[n].nanoseconds[kModule]);
        const double floor = median(results[n].nanoseconds[kFloor]);
        const double compute = median(results[n].nanoseconds[kCompute]);
        const double least = median(results[n].nanoseconds[kLeast]);
        // What the module adds beyond the floor's calls, for one sample. With a module at 2000 ns,
        // a floor at 1200 and a compute floor at 480, quality 4 gives 800 / 16 = 50 ns against 480
        // / 16 = 30, an own ratio of 1.67.
        const double own = (module - floor) / samples;
        const double ratio = module / floor, ownRatio = own / (compute / samples);
        // Qualities 1 and 2 get their rows but stay out of the worst figures.
        if (light.quality >= 4) {
            const size_t setting = size_t(light.benchCase->sampling);
            worstRatio[setting] = std::max(worstRatio[setting], ratio);
            worstOwn[setting] = std::max(worstOwn[setting], ownRatio);
            worstLeast[setting] = std::max(worstLeast[setting], module / least);
        }
        // The last column is the module's allocations less the floor's, so those that both make in
        // an evaluate cancel out.
        std::printf("| %s | %d | %d | %.0f | %.0f | %.2f | %.0f | %.1f | %.1f | %.2f | %.0f | %.2f | %.1f |\n",
                    light.benchCase->label, light.quality, int(samples), module, floor, ratio,
                    compute, own, compute / samples, ownRatio, least, module / least,
                    results[n].allocations[0] - results[n].allocations[1]);
    }
    for (size_t setting = 0; setting < kSettings; ++setting)
        std::printf("\n%s cases at quality 4 and above: largest ratio to the same-calls floor %.2f "
                    "(goal 1.15); largest module own work per sample over the compute floor's %.2f "
                    "(goal 2); largest ratio to the least light %.2f.\n",
                    kSamplingChoiceRows[setting].name, worstRatio[setting], worstOwn[setting], worstLeast[setting]);
}

// What a sample costs with each "Sampling" setting: every Solid Angle and Sky-Guided case beside
// its Area twin, through Host::evaluate, and the module's own part of it (beyond the same-calls
// floor). Sky-Guided's twin samples without automatic intensity: an inverse square a sample less.
void printSamplingTable(const std::vector<BenchLight>& lights, const std::vector<LightResult>& results)
{
    std::printf("\nCost per sample of the \"Sampling\" setting (ns/sample; own: beyond the same-calls "
                "floor):\n\n| case | setting | q | Area ns/sample | setting ns/sample | Area own ns/sample "
                "| setting own ns/sample | setting / Area, own |\n|---|---|---|---|---|---|---|---|\n");
    auto perSample = [&](size_t n, Variant variant) {
        return median(results[n].nanoseconds[variant]) / double(lights[n].quality * lights[n].quality);
    };
    // For each light that doesn't sample by Area, the inner loop looks for the light of the same
    // kind and quality that does. Each kind has one Area case, so each such light gets one row; a
    // second Area case of a kind would give it two.
    for (size_t n = 0; n < lights.size(); ++n) {
        const BenchCase& solid = *lights[n].benchCase;
        if (solid.sampling == kSamplingArea) continue;
        for (size_t a = 0; a < lights.size(); ++a) {
            const BenchCase& area = *lights[a].benchCase;
            if (area.kind != solid.kind || area.sampling != kSamplingArea ||
                lights[a].quality != lights[n].quality)
                continue;
            // Each light is measured against its own floor, so a difference between the two floors
            // doesn't pass for a cost of the setting.
            const double areaOwn = perSample(a, kModule) - perSample(a, kFloor);
            const double solidOwn = perSample(n, kModule) - perSample(n, kFloor);
            std::printf("| %s | %s | %d | %.1f | %.1f | %.1f | %.1f | %.2f |\n", area.label,
                        kSamplingChoiceRows[solid.sampling].name, lights[n].quality,
                        perSample(a, kModule), perSample(n, kModule), areaOwn, solidOwn,
                        solidOwn / areaOwn);
        }
    }
}

void runThreadSweep(BenchScene& scene, Runner& runner, const Options& options, int cores)
{
    // The option can lower the number of threads but not raise it above the usable cores: 64 asked
    // for on 16 cores still gives 16.
    const std::vector<int> counts = threadCounts(std::min(cores, options.maxThreads > 0 ? options.maxThreads : cores));
    std::printf("\nCPU time per evaluate of each render thread, quality 4, all threads evaluating at "
                "once (growth: over 1 thread):\n\n");
    std::printf("| case | threads | module CPU ns/evaluate | floor CPU ns/evaluate | module growth "
                "| floor growth |\n|---|---|---|---|---|---|\n");
    for (const BenchCase& benchCase : benchCases()) {
        // light() throws if 4 is ever taken out of kQualities.
        BenchLight& light = scene.light(benchCase, 4);
        scene.useBackdropOf(benchCase.kind);
        const double single = runner.timeBatch(light, kModule, 2000);
        // Sized from the single-thread time of the module: 30 ms at 600 ns make 50000 evaluates,
        // and a slow light still gets 100. The floor and every thread count use the same number,
        // so a cheaper floor runs for a shorter time.
        const int64_t count = std::max<int64_t>(100, int64_t(options.threadMilliseconds * 1e6 / single));
        std::vector<std::vector<double>> module(counts.size()), floor(counts.size());
        for (int round = 0; round < options.threadRounds; ++round)
            for (size_t t = 0; t < counts.size(); ++t) {
                // Module and floor run back to back at each thread count, so a slow drift of the
                // machine's speed touches both alike.
                module[t].push_back(cpuPerEvaluate(scene.host(), *light.module, counts[t], count));
                floor[t].push_back(cpuPerEvaluate(scene.host(), light.floor->instance, counts[t], count));
            }
        // counts[0] is 1, so these are the single-thread medians, and growth in that row is 1.00.
        const double module1 = median(module[0]), floor1 = median(floor[0]);
        for (size_t t = 0; t < counts.size(); ++t) {
            const double m = median(module[t]), f = median(floor[t]);
            std::printf("| %s | %d | %.0f | %.0f | %.2f | %.2f |\n", benchCase.label, counts[t], m, f,
                        m / module1, f / floor1);
        }
    }
}

// Checks the scene, sizes the batches, times the rounds on one thread and only then starts the
// thread sweep. The order matters: the checks guard the comparison, and the sweep's load stays
// away from the single-thread figures.
int run(int argc, char** argv)
{
    const Options options = parseOptions(argc, argv);
    const int cores = usableCores();
    std::printf("evaluate_bench, %s: %d cores usable (%u online), %s\n", today().c_str(), cores,
                std::thread::hardware_concurrency(), cpuModel().c_str());
    std::printf("%d interleaved rounds of %.0f us batches; ns are wall-clock medians per evaluate "
                "through Host::evaluate (the compute floor: direct).\n",
                options.rounds, options.batchMicroseconds);
    std::fflush(stdout);

    BenchScene scene(options.modulePath, options.skyImage);
    // Comes ahead of all timing, since the floors do the work of fully lit samples and an unlit
    // one would make the ratios meaningless.
    scene.checkEverySampleLit();
    sim::seedRandomStream(1);
    Runner runner(scene);
    std::vector<BenchLight>& lights = scene.lights();
    std::vector<LightResult> results(lights.size());
    // One flat array: the batch of variant v of light n is at n * kVariants + v.
    std::vector<int64_t> batches(lights.size() * kVariants);
    for (size_t n = 0; n < lights.size(); ++n) {
        // Set before sizing and counting, so that both see the backdrop the case is later timed
        // with.
        scene.useBackdropOf(lights[n].benchCase->kind);
        for (int v = 0; v < kVariants; ++v)
            batches[n * kVariants + size_t(v)] =
                runner.batchSize(lights[n], Variant(v), options.batchMicroseconds * 1e3);
        results[n].allocations[0] = runner.allocationsPerEvaluate(lights[n], kModule);
        results[n].allocations[1] = runner.allocationsPerEvaluate(lights[n], kFloor);
    }
    for (int round = 0; round < options.rounds; ++round)
        for (size_t n = 0; n < lights.size(); ++n) {
            scene.useBackdropOf(lights[n].benchCase->kind);
            for (int step = 0; step < kVariants; ++step) {
                // The starting variant moves on by one each round: 0 1 2 3, then 1 2 3 0. Over the
                // rounds each variant takes each place, so none always runs first after a change
                // of light.
                const Variant variant = Variant((step + round) % kVariants);
                results[n].nanoseconds[variant].push_back(
                    runner.timeBatch(lights[n], variant, batches[n * kVariants + size_t(variant)]));
            }
        }
    // Checked before printing, so a run that broke a rule shows no single-thread tables. The sweep
    // is checked after its table is out.
    requireNoBrokenRule("single thread");
    printEvaluateTable(lights, results);
    printSamplingTable(lights, results);
    std::fflush(stdout);

    runThreadSweep(scene, runner, options, cores);
    requireNoBrokenRule("render threads");
    // Closes the render that the BenchScene constructor began, once no more evaluates follow.
    scene.host().endRender();
    return 0;
}

} // namespace
} // namespace bench

int main(int argc, char** argv)
{
    // Bad options, a failed scene check and broken host rules all arrive here as exceptions and
    // end the program with status 1.
    try {
        return bench::run(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "evaluate_bench: %s\n", error.what());
        return 1;
    }
}
