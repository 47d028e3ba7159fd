#include "fuzz_host.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "rules/host_rules.h"
#include "services/render/render_threads.h"

namespace fuzz {

namespace {

std::string modulePath()
{
    if (const char* path = std::getenv("ORVS_MODULE"); path != nullptr && *path != '\0') return path;
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) fail("start", "cannot find the fuzz program's folder; set ORVS_MODULE");
    return (program.parent_path() / "OrvsLights.p").string();
}

std::filesystem::path* folder = nullptr;

void removeWorkFolder()
{
    std::error_code ignored;
    if (folder != nullptr) std::filesystem::remove_all(*folder, ignored);
}

sim::Vec3 scaled(const sim::Vec3& v, double factor) { return {v[0] * factor, v[1] * factor, v[2] * factor}; }
sim::Vec3 plus(const sim::Vec3& a, const sim::Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }

// The unit vector along v, or `fallback` when v has no usable direction.
sim::Vec3 unit(const sim::Vec3& v, const sim::Vec3& fallback)
{
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (!(length > 1e-12) || !std::isfinite(length)) return fallback;
    return scaled(v, 1.0 / length);
}

// Spots around a light at `time`: two in front of it facing it (2 units out on its axis, and
// close to it off the axis), one behind it, one on its centre, one far beside it at a grazing
// angle, and the world origin; at shutter fractions 0 to 1.
std::vector<sim::SpotRequest> spotsAround(const sim::Item& light, double time)
{
    const sim::WorldFrame at = sim::worldFrame(light, time);
    const sim::Vec3 forward = unit(at.forward, {0.0, 0.0, 1.0});
    const sim::Vec3 right = unit(at.right, {1.0, 0.0, 0.0});
    const sim::Vec3 back = scaled(forward, -1.0);
    return {
        {plus(at.position, scaled(forward, 2.0)), back, 0.0},
        {plus(plus(at.position, scaled(forward, 0.5)), scaled(right, 0.25)), back, 0.5},
        {plus(at.position, scaled(forward, -1.5)), forward, 1.0},
        {at.position, back, 0.0},
        {plus(at.position, scaled(right, 3.0)), forward, 0.25},
        {{0.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, 0.0},
    };
}

// Evaluates `lights` for their spots within the budget, the first spot always when `spent` is 0.
void evaluateAll(sim::Host& host, double time, const std::vector<const sim::LightInstance*>& lights,
                 int64_t& spent)
{
    std::vector<IlluminationSample> samples;
    for (const sim::LightInstance* light : lights) {
        uint64_t seed = 1;
        for (const sim::SpotRequest& spot : spotsAround(*light->item, time)) {
            const int64_t cost = std::max<int64_t>(light->maxIlluminations, 1);
            if (spent > 0 && spent + cost > kSampleBudget) break;
            sim::seedRandomStream(seed++);
            host.evaluate(*light, spot, samples);
            spent += cost;
        }
    }
}

} // namespace

sim::Host& host()
{
    static sim::Host* made = [] {
        sim::HostRules::instance().setMode(sim::HostRules::OnViolation::Record);
        try {
            return new sim::Host(modulePath());
        } catch (const std::exception& error) {
            fail("start", error.what());
        }
    }();
    return *made;
}

const std::filesystem::path& workFolder()
{
    if (folder == nullptr) {
        std::filesystem::path base = std::filesystem::temp_directory_path() / "orvs-fuzz-XXXXXX";
        std::string name = base.string();
        if (mkdtemp(name.data()) == nullptr) fail("start", "cannot make a folder in " + base.parent_path().string());
        folder = new std::filesystem::path(name);
        std::atexit(removeWorkFolder);
        std::error_code error;
        std::filesystem::copy_file(std::filesystem::path(ORVS_SOURCE_DIR) / "examples" / "sky.hdr",
                                   *folder / "sky.hdr", error);
        if (error) fail("start", "cannot copy examples/sky.hdr: " + error.message());
    }
    return *folder;
}

void beginInput()
{
    sim::Host& h = host();
    if (h.rendering()) h.endRender();
    h.newScene();
    h.images().clear();
    h.images().setSceneFolder(workFolder());
    h.registry().clearLookups();
    h.instanceUpdates().clear();
    sim::HostRules::instance().clear();
    sim::scriptRandomNumbers({});
    sim::seedRandomStream(0);
}

void fail(const std::string& stage, const std::string& what)
{
    std::fprintf(stderr, "\n==== fuzz target failed at %s:\n%s\n", stage.c_str(), what.c_str());
    std::fflush(stderr);
    std::abort();
}

void checkRules(const std::string& stage)
{
    const std::vector<std::string> broken = sim::HostRules::instance().violations();
    if (broken.empty()) return;
    std::string what = "host rules broken:";
    for (const std::string& rule : broken) what += "\n  " + rule;
    fail(stage, what);
}

void renderLife(const std::vector<std::string>& names)
{
    sim::Host& h = host();
    std::vector<const sim::LightInstance*> lights;
    if (names.empty()) {
        for (const auto& light : h.lightInstances()) lights.push_back(light.get());
    } else {
        for (const std::string& name : names)
            if (const sim::LightInstance* light = h.lightInstance(name)) lights.push_back(light);
    }
    const sim::Scene& scene = h.scene();
    const int32_t frame = scene.currentFrame();
    h.beginRender();
    // Sampled rays first: one sample a light, so every light and spot is evaluated.
    int64_t spent = 0;
    h.startFrame(frame, scene.frameTime(frame), kLightAccessSampledRay);
    evaluateAll(h, scene.frameTime(frame), lights, spent);
    // Then the full grids, within the budget.
    spent = 0;
    const int32_t next = frame < INT32_MAX ? frame + 1 : frame;
    h.startFrame(next, scene.frameTime(next), 0);
    evaluateAll(h, scene.frameTime(next), lights, spent);
    h.endRender();
    checkRules("render");
}

} // namespace fuzz

// libFuzzer calls this before the first input: the module is loaded here, so that its coverage
// counters are registered with the others from the start.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::host();
    fuzz::workFolder();
    return 0;
}
