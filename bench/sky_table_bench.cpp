// What a "Sky-Guided" Exit Portal's tables cost when it is prepared for a frame: the thread CPU
// time of new time and new frame, beside the same portal sampling by Area (which builds none),
// and the bytes allocated meanwhile, for the example sky (made by layout-sim's make-sky) at
// three sizes. Each frame follows a render init and ends with its cleanup, which releases the
// tables, so that every new frame builds them again. Rounds interleave the two portals; the table
// shows medians.
//
//     build/native/bin/sky_table_bench [--rounds N]
//
// Not a test: run it by hand (scripts/bench), on a machine as quiet as can be had.
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "allocation_count.h"
#include "measure.h"
#include "layout/host.h"
#include "rules/host_rules.h"

extern char** environ;

namespace {

using nlohmann::json;

struct ImageSize {
    int width, height;
};
constexpr int16_t kByArea = 0, kSkyGuided = 2;

constexpr ImageSize kSizes[] = {{256, 128}, {2048, 1024}, {4096, 2048}};

// layout-sim make-sky -o FILE --width W --height H, without a shell.
void makeSky(const std::filesystem::path& file, ImageSize size)
{
    const std::string program = std::string(ORVS_BINARY_DIR) + "/bin/layout-sim";
    std::vector<std::string> arguments = {program, "make-sky", "-o", file.string(), "--width",
                                          std::to_string(size.width), "--height", std::to_string(size.height)};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot run " + program);
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("make-sky failed for " + file.string());
}

// A scene of one Exit Portal above the floor, its front side the image as a spherical map.
std::filesystem::path portalScene(const std::filesystem::path& folder, const std::filesystem::path& image)
{
    const json settings = json::array({{{"id", "AUTO"}, {"values", {1}}},
                                       {{"id", "SMPL"}, {"values", {kSkyGuided}}},
                                       {{"id", "MODF"}, {"values", {1}}},
                                       {{"id", "IMGF"}, {"blocks", {{{"id", "IREF"}, {"values", {"sky"}}}}}}});
    const json scene = {
        {"items", {{{"name", "Portal"}, {"type", "light"}, {"position", {0.0, 2.0, 0.0}},
                    {"rotation", {0.0, 90.0, 0.0}},
                    {"light", {{"server", "OrvExitPortalLight"}, {"settings", settings}}}}}},
        {"images", {{{"name", "sky"}, {"file", image.string()}}}}};
    const std::filesystem::path file = folder / (image.stem().string() + ".json");
    std::ofstream(file) << scene.dump(1);
    return file;
}

struct Frames {
    std::vector<double> milliseconds;
    std::vector<double> bytes;
};

// The portal's "Sampling", loaded into its instance as Layout loads a changed setting.
void setSampling(sim::Host& host, int16_t sampling)
{
    sim::LightInstance& portal = *host.lightInstance("Portal");
    for (sim::Block& block : portal.item->light.settings.blocks)
        if (block.id == "SMPL") block.values = {sampling};
    host.loadLightSettings(portal);
}

// One frame: render init, then new time and new frame timed, then the cleanup.
void timeFrame(sim::Host& host, int16_t sampling, Frames& frames)
{
    setSampling(host, sampling);
    host.beginRender();
    const uint64_t before = bench::allocatedBytes();
    const double start = bench::threadCpuNanoseconds() * 1e-6;
    host.startFrame(0, 0.0);
    frames.milliseconds.push_back(bench::threadCpuNanoseconds() * 1e-6 - start);
    frames.bytes.push_back(double(bench::allocatedBytes() - before));
    host.endRender();
}

int run(int argc, char** argv)
{
    int rounds = 21;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--rounds" && i + 1 < argc) rounds = std::max(1, std::stoi(argv[++i]));
        else throw std::runtime_error("usage: sky_table_bench [--rounds N]");
    }
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("orvs-sky-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::printf("Sky-Guided tables, built at new frame (thread CPU time, medians of %d rounds):\n\n", rounds);
    std::printf("| sky image | new frame, Sky-Guided ms | new frame, Area ms | the table's build ms "
                "| allocated at new frame |\n|---|---|---|---|---|\n");
    for (const ImageSize& size : kSizes) {
        const std::filesystem::path image =
            folder / ("sky-" + std::to_string(size.width) + "x" + std::to_string(size.height) + ".hdr");
        makeSky(image, size);
        sim::Host host(std::string(ORVS_BINARY_DIR) + "/bin/OrvsLights.p");
        host.loadScene(portalScene(folder, image));
        host.createLightInstances();
        Frames guided, area;
        for (int round = 0; round < rounds; ++round) {
            timeFrame(host, round % 2 ? kByArea : kSkyGuided, round % 2 ? area : guided);
            timeFrame(host, round % 2 ? kSkyGuided : kByArea, round % 2 ? guided : area);
        }
        const std::vector<std::string> broken = sim::HostRules::instance().violations();
        if (!broken.empty()) throw std::runtime_error("the portal broke a host rule: " + broken.front());
        std::printf("| %d x %d | %.2f | %.2f | %.2f | %.2f MB |\n", size.width, size.height,
                    bench::median(guided.milliseconds), bench::median(area.milliseconds),
                    bench::median(guided.milliseconds) - bench::median(area.milliseconds), bench::median(guided.bytes) / 1e6);
    }
    std::filesystem::remove_all(folder);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "sky_table_bench: %s\n", error.what());
        return 1;
    }
}
