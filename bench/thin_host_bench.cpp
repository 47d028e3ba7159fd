// What one evaluate of each light costs in the thin host (thin_host.h), against its floors and
// the least light (thin_floors.h), by Area at qualities 1 to 16: the module's own cost, which
// layout-sim's slower services would hide. Every variant of every case is timed in every round,
// in an order that turns round by round; thread CPU time per batch, the process pinned to one
// core; the tables show medians over the rounds. Then Sky-Guided beside Area for the portal,
// under a backdrop with a sun.
//
//     build/native/bin/thin_host_bench [--rounds N] [--batch-us T] [--cpu C] [--module PATH] [--sky-only]
//
// Not a test: run it by hand (scripts/bench), on a machine as quiet as can be had.
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "allocation_count.h"
#include "measure.h"
#include "thin_floors.h"
#include "thin_host.h"

namespace thin {
namespace {

using bench::cpuModel;
using bench::median;
using bench::threadCpuNanoseconds;

// Order and values both matter: beyondFloor takes index 0 as one sample and indexes 3 and 4 as 8 x
// 8 = 64 and 16 x 16 = 256 samples, printRatioTable's header names these five columns, and the
// sample buffers of 256 records just hold quality 16.
constexpr std::array<int32_t, 5> kQualities = {1, 2, 4, 8, 16};

// The spots every variant lights in turn: below the light, on upward-facing surfaces, all lit by
// every sample.
constexpr double kSpots[4][3] = {{0.3, 0.0, -0.2}, {-0.4, 0.1, 0.25}, {0.1, -0.2, 0.4}, {-0.2, 0.05, -0.35}};

struct Options {
    int rounds = 101;
    double batchMicroseconds = 200.0; // thread CPU time of one timed batch
    int cpu = -1;                     // -1: the core the program starts on
    std::string modulePath = std::string(ORVS_BINARY_DIR) + "/bin/OrvsLights.p";
    bool skyOnly = false; // only Sky-Guided beside Area
};

// The module's evaluate and the floors are called through this one type, so the cost of the
// indirect call is the same in every variant. The floors take a FloorLight as their instance.
typedef int32_t (*EvaluateFunc)(void* instance, const double spot[3], double fraction,
                                IlluminationSample* samples, const LightAccess* access);

// One evaluate to time: the function, its instance and the access record it gets.
struct Timed {
    EvaluateFunc evaluate;
    void* instance;
    // The access record draws from this very stream, so a Timed must stay at its address once its
    // access is made. Case and SkyPair are held by unique_ptr, which keeps them in place while the
    // vectors of them grow.
    RandomStream stream = {0};
    LightAccess access{};
    size_t nextSpot = 0;
    std::vector<double> nanoseconds; // one per round
};

int32_t evaluateOnce(Timed& timed, IlluminationSample* samples)
{
    // The position carries over from batch to batch, so the four spots are met in turn even when a
    // batch holds fewer than four evaluates.
    const double* spot = kSpots[timed.nextSpot++ % 4];
    return timed.evaluate(timed.instance, spot, 0.0, samples, &timed.access);
}

// Gives the mean nanoseconds per evaluate. The clock is read outside the loop, so its cost is
// spread over the batch; count must be at least 1, since it divides.
double timeBatch(Timed& timed, int64_t count, IlluminationSample* samples)
{
    const double start = threadCpuNanoseconds();
    for (int64_t k = 0; k < count; ++k) evaluateOnce(timed, samples);
    return (threadCpuNanoseconds() - start) / double(count);
}

int64_t batchSize(Timed& timed, double nanoseconds, IlluminationSample* samples)
{
    int64_t count = 1;
    double each = timeBatch(timed, count, samples);
    while (each * double(count) < 2e6 && count < (int64_t(1) << 24)) {
        count *= 2;
        each = timeBatch(timed, count, samples);
    }
    // An evaluate slower than the whole batch time would round down to 0 evaluates, and timeBatch
    // would divide by zero.
    return std::max<int64_t>(1, int64_t(nanoseconds / each));
}

// The variants of one case at one quality. The module's light and its floors share nothing but
// the host.
enum Variant { kModule, kFloor, kLookupFloor, kLeast, kDuties, kVariants };

// The variants hold pointers into the same Case (the floor, and each its own stream), so a Case is
// neither copied nor moved after setUpVariant.
struct Case {
    const char* label;
    bool nodal;
    int32_t quality;
    ThinLight light;
    FloorLight floor{};
    Timed variants[kVariants];
    int64_t batch[kVariants] = {};
    // kLookupFloor is set for portals alone. An absent variant has no function, no batch size and
    // no timings, so whoever loops over the variants checks this first.
    bool present[kVariants] = {};
    double allocations = 0.0; // per module evaluate
};

void setUpVariant(Case& c, Variant variant, EvaluateFunc evaluate, void* instance)
{
    Timed& timed = c.variants[variant];
    timed.evaluate = evaluate;
    timed.instance = instance;
    // The access record is bound to the stream inside the Case's own array, not to a local one,
    // because it is used for the whole run.
    timed.access = lightAccessFor(kBenchLightItem, timed.stream);
    c.present[variant] = true;
}

// Whether the floor's records equal the module's for the same random numbers and spots.
bool sameRecords(Case& c, Variant floorVariant)
{
    // Both buffers start out alike, so records that neither evaluate writes compare equal below.
    std::vector<IlluminationSample> module(size_t(c.quality * c.quality)), floor(module.size());
    for (const double* spot : kSpots) {
        // Both sides start from the same count at every spot, so they agree only if the floor uses
        // the random numbers as the module does. These streams are separate from the timed ones,
        // which stay untouched.
        RandomStream a = {7}, b = {7};
        LightAccess moduleAccess = lightAccessFor(kBenchLightItem, a);
        LightAccess floorAccess = lightAccessFor(kBenchLightItem, b);
        const int32_t n = c.light.handler.evaluate(c.light.instance, spot, 0.0, module.data(), &moduleAccess);
        const Timed& timed = c.variants[floorVariant];
        const int32_t m = timed.evaluate(timed.instance, spot, 0.0, floor.data(), &floorAccess);
        // The comparison is of bytes over the whole buffer, not only the first n records, and
        // allows no rounding difference: a floor that computes the same value in another order of
        // operations can fail here.
        if (n != m || std::memcmp(module.data(), floor.data(), module.size() * sizeof module[0]) != 0)
            return false;
    }
    return true;
}

double allocationsPerEvaluate(Case& c, IlluminationSample* samples)
{
    constexpr int kEvaluates = 1000;
    // One evaluate goes before the count is read, so that what is allocated once, on first use, is
    // not charged to each evaluate.
    evaluateOnce(c.variants[kModule], samples);
    const uint64_t before = bench::allocationCount();
    for (int k = 0; k < kEvaluates; ++k) evaluateOnce(c.variants[kModule], samples);
    // An average: one allocation in each evaluate gives 1.0, a single one in all 1000 gives 0.001.
    return double(bench::allocationCount() - before) / kEvaluates;
}

// Builds the ten cases, nodal first and qualities ascending within each kind. casesOf keeps that
// order, and beyondFloor depends on it.
std::vector<std::unique_ptr<Case>> makeCases(ThinHost& host)
{
    std::vector<std::unique_ptr<Case>> cases;
    for (bool nodal : {true, false})
        for (int32_t quality : kQualities) {
            auto c = std::make_unique<Case>();
            c->label = nodal ? "nodal, Area" : "portal, Area";
            c->nodal = nodal;
            c->quality = quality;
            host.makeLight(c->light, nodal ? "OrvNodalAreaLight" : "OrvExitPortalLight", kBenchLightItem,
                           quality);
            c->floor = makeFloorLight(kBenchLightItem, quality);
            setUpVariant(*c, kModule, c->light.handler.evaluate, c->light.instance);
            if (nodal) {
                setUpVariant(*c, kFloor, evaluateNodalFloor, &c->floor);
                setUpVariant(*c, kLeast, evaluateNodalLeast, &c->floor);
                setUpVariant(*c, kDuties, evaluateNodalDuties, &c->floor);
            } else {
                setUpVariant(*c, kFloor, evaluatePortalRandomFloor, &c->floor);
                setUpVariant(*c, kLookupFloor, evaluatePortalLookupFloor, &c->floor);
                setUpVariant(*c, kLeast, evaluatePortalLeast, &c->floor);
                setUpVariant(*c, kDuties, evaluatePortalDuties, &c->floor);
            }
            // Only the floors that claim the module's full output are compared: the plain floor
            // for the nodal light, the lookup floor for the portal, and the duty floor for both.
            // The portal's random-number floor and the least lights are timed unchecked. A
            // mismatch throws before anything is timed.
            for (Variant checked : {nodal ? kFloor : kLookupFloor, kDuties})
                if (!sameRecords(*c, checked))
                    throw std::runtime_error(std::string(c->label) + " at quality " + std::to_string(quality) +
                                             ": the " + (checked == kDuties ? "duty floor" : "floor") +
                                             "'s records differ from the module's, so it no longer does "
                                             "the module's work");
            cases.push_back(std::move(c));
        }
    return cases;
}

void measure(std::vector<std::unique_ptr<Case>>& cases, const Options& options)
{
    // Shared by all variants, so each writes to the same memory; 256 records are the 16 x 16 of
    // the highest quality.
    std::vector<IlluminationSample> samples(256);
    for (auto& c : cases) {
        // Batch sizes are settled once, before the rounds, so a variant does the same number of
        // evaluates in every round and its timings can be compared.
        for (int v = 0; v < kVariants; ++v)
            if (c->present[v]) c->batch[v] = batchSize(c->variants[v], options.batchMicroseconds * 1e3, samples.data());
        c->allocations = allocationsPerEvaluate(*c, samples.data());
    }
    for (int round = 0; round < options.rounds; ++round)
        for (auto& c : cases)
            for (int step = 0; step < kVariants; ++step) {
                // Round 0 runs the variants as 0 1 2 3 4, round 1 as 1 2 3 4 0, and so on, so that
                // no variant always has the first place, and slow drifts of the machine fall on
                // all of them.
                const int v = (step + round) % kVariants;
                if (!c->present[v]) continue;
                c->variants[v].nanoseconds.push_back(timeBatch(c->variants[v], c->batch[v], samples.data()));
            }
}

// Needs at least one timing: ask only for variants present in the case.
double medianOf(const Case& c, Variant v) { return median(c.variants[v].nanoseconds); }

// What the module spends beyond a floor: per sample, the growth from 64 to 256 samples; per
// call, what is left at one sample.
struct BeyondFloor {
    double perCall;
    double perSample;
};

// Takes the cost as a fixed part plus a part per sample. If the module exceeds the floor by 30,
// 156 and 540 ns at 1, 64 and 256 samples, a sample costs (540 - 156) / 192 = 2 ns and a call 30 -
// 2 = 28 ns. byQuality must hold all five qualities in the order of kQualities.
BeyondFloor beyondFloor(const std::vector<const Case*>& byQuality, Variant measured, Variant floorVariant)
{
    auto excess = [&](size_t q) { return medianOf(*byQuality[q], measured) - medianOf(*byQuality[q], floorVariant); };
    const double perSample = (excess(4) - excess(3)) / (256.0 - 64.0);
    return {excess(0) - perSample, perSample};
}

struct Row {
    const char* label;
    bool nodal;
    Variant measured;
    Variant floor;
    // Rows with this set feed the largest ratio and the largest ns per call in the closing
    // summary; the others are only printed.
    bool goal; // the row the goal is read from
};

// Both variants of a row must be present for its kind of light, so a nodal row cannot name
// kLookupFloor.
const Row kRows[] = {
    {"nodal, Area: module / floor", true, kModule, kFloor, true},
    {"portal, Area: module / floor (random numbers only)", false, kModule, kFloor, false},
    {"portal, Area: module / floor with one backdrop lookup per sample", false, kModule, kLookupFloor, true},
    {"nodal, Area: duty floor / floor", true, kDuties, kFloor, false},
    {"portal, Area: duty floor / floor with one backdrop lookup per sample", false, kDuties, kLookupFloor, false},
    {"nodal, Area: module / duty floor", true, kModule, kDuties, false},
    {"portal, Area: module / duty floor", false, kModule, kDuties, false},
};

// The pointers are borrowed from `cases`, which must outlive the result.
std::vector<const Case*> casesOf(const std::vector<std::unique_ptr<Case>>& cases, bool nodal)
{
    std::vector<const Case*> found;
    for (const auto& c : cases)
        if (c->nodal == nodal) found.push_back(c.get());
    return found;
}

void printDetailTable(const std::vector<std::unique_ptr<Case>>& cases)
{
    std::printf("\n| case | q | samples | module ns | floor ns | lookup floor ns | least light ns "
                "| duty floor ns | module / floor | module / lookup floor | module / least "
                "| module / duty floor | allocations/evaluate |\n|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const auto& c : cases) {
        const double module = medianOf(*c, kModule), floor = medianOf(*c, kFloor),
                     least = medianOf(*c, kLeast), duties = medianOf(*c, kDuties);
        // Zero stands for a case without a lookup floor; its two columns then keep the dash.
        const double lookup = c->present[kLookupFloor] ? medianOf(*c, kLookupFloor) : 0.0;
        char lookupText[32] = "-", lookupRatio[32] = "-";
        if (lookup > 0.0) {
            std::snprintf(lookupText, sizeof lookupText, "%.0f", lookup);
            std::snprintf(lookupRatio, sizeof lookupRatio, "%.2f", module / lookup);
        }
        std::printf("| %s | %d | %d | %.1f | %.1f | %s | %.1f | %.1f | %.2f | %s | %.2f | %.2f | %.1f |\n",
                    c->label, c->quality, c->quality * c->quality, module, floor, lookupText, least, duties,
                    module / floor, lookupRatio, module / least, module / duties, c->allocations);
    }
}

void printRatioTable(const std::vector<std::unique_ptr<Case>>& cases)
{
    std::printf("\n| case | q 1 | q 2 | q 4 | q 8 | q 16 | ns per call beyond the second "
                "| ns per sample beyond the second |\n|---|---|---|---|---|---|---|---|\n");
    // Starting at zero means that a module faster than its floor per call is reported as 0.0
    // beyond it, not as a negative number.
    double worstRatio = 0.0, worstPerCall = 0.0;
    for (const Row& row : kRows) {
        const std::vector<const Case*> byQuality = casesOf(cases, row.nodal);
        std::printf("| %s |", row.label);
        for (const Case* c : byQuality) {
            const double ratio = medianOf(*c, row.measured) / medianOf(*c, row.floor);
            std::printf(" %.2f |", ratio);
            // The ratio counts from quality 4 up, while the ns per call below has no such limit,
            // as it is worked out from qualities 1, 8 and 16 together.
            if (c->quality >= 4 && row.goal) worstRatio = std::max(worstRatio, ratio);
        }
        const BeyondFloor beyond = beyondFloor(byQuality, row.measured, row.floor);
        if (row.goal) worstPerCall = std::max(worstPerCall, beyond.perCall);
        std::printf(" %.1f | %.2f |\n", beyond.perCall, beyond.perSample);
    }
    double allocations = 0.0, dutyPrice = 0.0, beyondDuties = 0.0;
    for (const auto& c : cases) {
        // Stands before the quality check, so allocations at qualities 1 and 2 count towards the
        // maximum too.
        allocations = std::max(allocations, c->allocations);
        if (c->quality < 4) continue;
        // Each kind is held against the floor whose records were checked against the module's in
        // makeCases.
        const Variant floor = c->nodal ? kFloor : kLookupFloor;
        dutyPrice = std::max(dutyPrice, medianOf(*c, kDuties) / medianOf(*c, floor));
        beyondDuties = std::max(beyondDuties, medianOf(*c, kModule) / medianOf(*c, kDuties));
    }
    std::printf("\nQuality 4 and above, nodal and portal with its lookup: largest module / floor %.2f "
                "(goal 1.15); largest ns per call beyond the floor %.1f (goal 25); allocations per "
                "evaluate at most %.1f (goal 0). The duties alone: duty floor / floor at most %.2f; "
                "module / duty floor at most %.2f.\n",
                worstRatio, worstPerCall, allocations, dutyPrice, beyondDuties);
}

// Sky-Guided beside Area, both portals with automatic intensity, under the backdrop with a sun
// (the Sky-Guided portal's table is built from it at new frame): what a Sky-Guided evaluate costs
// here, and where the samples look (the share of lookups that meet the sun).
struct SkyPair {
    int32_t quality;
    ThinLight area, guided;
    // Index 0 is Area and index 1 is Sky-Guided, here and in the two arrays below.
    Timed timed[2];
    int64_t batch[2] = {};
    double sunShare[2] = {};
};

// The lookup counter is shared by the whole process, so the share comes from its growth over these
// evaluates alone, with one lookup per sample taken as the whole. At quality 4 there are 200 x 16
// = 3200 samples; 800 lookups on the sun give 0.25.
double sunShareOf(Timed& timed, int32_t quality, IlluminationSample* samples)
{
    constexpr int kEvaluates = 200;
    const uint64_t before = sunLookups();
    for (int k = 0; k < kEvaluates; ++k) evaluateOnce(timed, samples);
    return double(sunLookups() - before) / (double(kEvaluates) * quality * quality);
}

void measureSkyGuided(ThinHost& host, const Options& options)
{
    // The sun has to be up before the lights are made, because makeLight runs the new frame in
    // which the Sky-Guided table is built. It stays up through the rounds, since the evaluates
    // look the backdrop up as well.
    showSunInBackdrop(true);
    std::vector<std::unique_ptr<SkyPair>> pairs;
    std::vector<IlluminationSample> samples(256);
    for (int32_t quality : kQualities) {
        auto pair = std::make_unique<SkyPair>();
        pair->quality = quality;
        host.makeLight(pair->area, "OrvExitPortalLight", kBenchLightItem, quality, {{"AUTO", 1}});
        // Differs from the Area light in one setting only, so the gap between their times is the
        // price of the sampling mode.
        host.makeLight(pair->guided, "OrvExitPortalLight", kBenchLightItem, quality, {{"SMPL", 2}, {"AUTO", 1}});
        ThinLight* lights[2] = {&pair->area, &pair->guided};
        for (int k = 0; k < 2; ++k) {
            Timed& timed = pair->timed[k];
            timed.evaluate = lights[k]->handler.evaluate;
            timed.instance = lights[k]->instance;
            timed.access = lightAccessFor(kBenchLightItem, timed.stream);
            pair->batch[k] = batchSize(timed, options.batchMicroseconds * 1e3, samples.data());
            pair->sunShare[k] = sunShareOf(timed, quality, samples.data());
        }
        // Equal shares fail too, such as 0 and 0 when no lookup meets the sun. Without this check
        // the table could show the time of a light that was not guided at all.
        if (!(pair->sunShare[1] > pair->sunShare[0]))
            throw std::runtime_error("Sky-Guided at quality " + std::to_string(quality) +
                                     " did not sample by its table (no more of its samples on the sun than Area's)");
        pairs.push_back(std::move(pair));
    }
    for (int round = 0; round < options.rounds; ++round)
        for (auto& pair : pairs)
            for (int step = 0; step < 2; ++step) {
                // The two swap places each round: Area first in even rounds, Sky-Guided first in
                // odd ones.
                const int k = (step + round) % 2;
                pair->timed[k].nanoseconds.push_back(timeBatch(pair->timed[k], pair->batch[k], samples.data()));
            }
    showSunInBackdrop(false);
    std::printf("\nSky-Guided beside Area, portals with automatic intensity, under a backdrop with a "
                "sun:\n\n| q | Area ns/evaluate | Sky-Guided ns/evaluate | Sky-Guided / Area | Area ns/sample "
                "| Sky-Guided ns/sample | lookups on the sun: Area | Sky-Guided |\n"
                "|---|---|---|---|---|---|---|---|\n");
    for (const auto& pair : pairs) {
        const double area = median(pair->timed[0].nanoseconds), guided = median(pair->timed[1].nanoseconds);
        const double samplesEach = double(pair->quality * pair->quality);
        std::printf("| %d | %.1f | %.1f | %.2f | %.1f | %.1f | %.0f %% | %.0f %% |\n", pair->quality, area, guided,
                    guided / area, area / samplesEach, guided / samplesEach, 100.0 * pair->sunShare[0],
                    100.0 * pair->sunShare[1]);
    }
}

Options parseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        // Steps `i` on to the flag's value, so the loop does not read that value as a flag of its
        // own.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::runtime_error(flag + " needs a value");
            return argv[++i];
        };
        // At least one round, since a median needs a timing. Text that is not a number makes stoi
        // throw, which main reports like any other failure.
        if (flag == "--rounds") options.rounds = std::max(1, std::stoi(value()));
        else if (flag == "--batch-us") options.batchMicroseconds = std::stod(value());
        else if (flag == "--cpu") options.cpu = std::stoi(value());
        else if (flag == "--module") options.modulePath = value();
        else if (flag == "--sky-only") options.skyOnly = true;
        else if (flag == "--help" || flag == "-h") {
            std::printf("usage: thin_host_bench [--rounds N] [--batch-us T] [--cpu C] [--module PATH] [--sky-only]\n");
            std::exit(0);
        } else throw std::runtime_error("unknown option " + flag);
    }
    return options;
}

int run(int argc, char** argv)
{
    const Options options = parseOptions(argc, argv);
    // Pinning comes before the module is loaded and anything is timed, and gives back the core in
    // use, which the heading prints.
    const int cpu = bench::pinToOneCore(options.cpu);
    std::printf("thin_host_bench: %s, pinned to core %d; %d interleaved rounds of %.0f us batches; "
                "ns are medians of thread CPU time per evaluate.\n",
                cpuModel().c_str(), cpu, options.rounds, options.batchMicroseconds);
    // The measuring takes a while; flushing shows the heading first, even when the output goes to
    // a file or pipe.
    std::fflush(stdout);
    ThinHost host(options.modulePath);
    // The cases live only in this block, so they are gone before the Sky-Guided lights are made.
    // That last part runs with or without --sky-only.
    if (!options.skyOnly) {
        std::vector<std::unique_ptr<Case>> cases = makeCases(host);
        measure(cases, options);
        printDetailTable(cases);
        printRatioTable(cases);
        std::fflush(stdout);
    }
    measureSkyGuided(host, options);
    return 0;
}

} // namespace
} // namespace thin

// Every failure below arrives here as an exception and ends with status 1 and a message on stderr,
// apart from the tables on stdout.
int main(int argc, char** argv)
{
    try {
        return thin::run(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "thin_host_bench: %s\n", error.what());
        return 1;
    }
}
