/*
 * Builds the benchmark's scene as JSON, one light item for each case and quality, and loads it
 * into the host through a temporary file. The constructor then starts a render and pairs each
 * light, found again by its name, with the floors it is compared to. Cases are identified by their
 * address in the one static list, and the loaded backdrop is kept so that the gradient can be
 * swapped in and out. The backdrop belongs to the whole host, so a portal light must have its own
 * case's backdrop set before it is evaluated.
 */
#include "bench_scene.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "services/render/backdrop.h"

namespace bench {

namespace {

using nlohmann::json;

// Ties the portal map's image setting to the entry in the scene's image list; both must use the
// same name.
constexpr const char* kSkyName = "sky.hdr";

// Info U into a ramp into Color, Info Cosine into Intensity.
const char* kInfoRampNetwork = R"({"nodes": [
    {"name": "Info", "type": "OrvsAreaLightNode"}, {"name": "Ramp", "type": "ColorRamp"}],
    "connections": [{"from": "Info.U", "to": "Ramp.Input"}, {"from": "Ramp.Color", "to": "Root.Color"},
                    {"from": "Info.Cosine", "to": "Root.Intensity"}]})";

// The name is the key by which the constructor finds the light again, so labels must differ
// between cases: "portal, solid backdrop" at quality 4 gives "portal, solid backdrop q4".
std::string lightName(const BenchCase& benchCase, int32_t quality)
{
    return std::string(benchCase.label) + " q" + std::to_string(quality);
}

json lightItem(const BenchCase& benchCase, int32_t quality)
{
    // The quality is written for every light, the sampling only where it is not Area.
    json settings = json::array({{{"id", "QLTY"}, {"values", {quality}}}});
    if (benchCase.sampling != kSamplingArea)
        settings.push_back({{"id", "SMPL"}, {"values", {int(benchCase.sampling)}}});
    // Sky-Guided serves the portal's own inverse square (its "Automatic Intensity").
    if (benchCase.sampling == kSamplingSkyGuided) settings.push_back({{"id", "AUTO"}, {"values", {1}}});
    json light = {{"server", benchCase.nodal ? "OrvNodalAreaLight" : "OrvExitPortalLight"}};
    if (benchCase.kind == CaseKind::NodalInfoRamp) light["network"] = json::parse(kInfoRampNetwork);
    if (benchCase.kind == CaseKind::PortalMap) {
        settings.push_back({{"id", "MODF"}, {"values", {1}}});
        settings.push_back(
            {{"id", "IMGF"}, {"blocks", {{{"id", "IREF"}, {"values", {kSkyName}}}}}});
    }
    // The assignment copies the array, so it has to follow the last push_back; an entry added
    // later would not reach the light.
    light["settings"] = settings;
    return {{"name", lightName(benchCase, quality)},
            {"type", "light"},
            {"position", {0.0, 2.0, 0.0}},
            {"rotation", {0.0, 90.0, 0.0}},
            {"light", light}};
}

json benchSceneJson(const std::string& skyImage)
{
    json items = json::array();
    for (const BenchCase& benchCase : benchCases())
        for (int32_t quality : kQualities) items.push_back(lightItem(benchCase, quality));
    // The image path is made absolute because the scene file is written to a temporary folder, not
    // to the one a relative path was given from.
    return {{"items", items},
            {"images", {{{"name", kSkyName}, {"file", std::filesystem::absolute(skyImage).string()}}}},
            {"backdrop", {{"solid", {0.1, 0.1, 0.1}}}}};
}

sim::Backdrop gradientBackdrop()
{
    return sim::loadBackdropJson(json::parse(R"({"gradient": {"zenith": [0.1, 0.3, 1.0],
        "sky": [0.6, 0.8, 1.0], "ground": [0.4, 0.3, 0.2], "nadir": [0.1, 0.08, 0.05]}})"),
                                 "bench: backdrop");
}

} // namespace

const std::vector<BenchCase>& benchCases()
{
    // One static vector, never changed after it is built: each BenchLight keeps a pointer to its
    // element, and light() compares those addresses.
    static const std::vector<BenchCase> cases = {
        {CaseKind::NodalUnconnected, "nodal, network unconnected", true},
        {CaseKind::NodalUnconnected, "nodal, network unconnected, Solid Angle", true, kSamplingSolidAngle},
        {CaseKind::NodalInfoRamp, "nodal, Info -> ramp", true},
        {CaseKind::PortalSolid, "portal, solid backdrop", false},
        {CaseKind::PortalSolid, "portal, solid backdrop, Solid Angle", false, kSamplingSolidAngle},
        {CaseKind::PortalGradient, "portal, gradient backdrop", false},
        {CaseKind::PortalMap, "portal, spherical map", false},
        {CaseKind::PortalMap, "portal, spherical map, Sky-Guided", false, kSamplingSkyGuided},
    };
    return cases;
}

const std::vector<sim::SpotRequest>& benchSpots()
{
    static const std::vector<sim::SpotRequest> spots = {
        {{0.3, 0.0, -0.2}, {0.0, 1.0, 0.0}, 0.0},
        {{-0.4, 0.1, 0.25}, {0.0, 1.0, 0.0}, 0.0},
        {{0.1, -0.2, 0.4}, {0.0, 1.0, 0.0}, 0.0},
        {{-0.2, 0.05, -0.35}, {0.0, 1.0, 0.0}, 0.0},
    };
    return spots;
}

BenchScene::BenchScene(const std::string& modulePath, const std::string& skyImage)
    : host_(std::make_unique<sim::Host>(modulePath)), solid_(), gradient_(gradientBackdrop())
{
    // The process id in the folder's name keeps two benchmarks that run at once from deleting each
    // other's scene.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("orvs-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / "bench.json";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before loadScene reads it.
    std::ofstream(file) << benchSceneJson(skyImage).dump(1);
    host_->loadScene(file);
    std::filesystem::remove_all(folder);
    // Taken while the scene's own backdrop is still in place, so that useBackdropOf can bring it
    // back after a gradient case.
    solid_ = host_->backdrop().backdrop();
    host_->createLightInstances();
    host_->beginRender();
    host_->startFrame(0, 0.0);

    // The scene lists a single image, so the first one is the sky.
    const HostImageId sky = sim::ImageList::handle(*host_->images().images().front());
    for (const BenchCase& benchCase : benchCases())
        for (int32_t quality : kQualities) {
            BenchLight light;
            light.benchCase = &benchCase;
            light.quality = quality;
            light.module = host_->lightInstance(lightName(benchCase, quality));
            const HostImageId image = benchCase.kind == CaseKind::PortalMap ? sky : nullptr;
            light.floor = makeSameCallsFloor(*host_, *light.module, benchCase.nodal, quality, image);
            light.compute = makeComputeFloor(*light.module->item, quality);
            lights_.push_back(std::move(light));
        }
}

BenchLight& BenchScene::light(const BenchCase& benchCase, int32_t quality)
{
    // Matches the case by address, not by value: pass an element of benchCases(), since a copy of
    // one ends in the exception.
    for (BenchLight& light : lights_)
        if (light.benchCase == &benchCase && light.quality == quality) return light;
    throw std::runtime_error("no bench light of that case and quality");
}

void BenchScene::useBackdropOf(CaseKind kind)
{
    // Only the gradient case needs the gradient; every other kind, the nodal ones included, runs
    // with the scene's solid backdrop. Comparing kinds first skips the call when the right one is
    // already set.
    const bool gradient = kind == CaseKind::PortalGradient;
    if ((host_->backdrop().backdrop().kind == sim::Backdrop::Kind::Gradient) != gradient)
        host_->backdrop().setBackdrop(gradient ? gradient_ : solid_);
}

void BenchScene::checkEverySampleLit()
{
    std::vector<IlluminationSample> samples;
    for (BenchLight& light : lights_) {
        useBackdropOf(light.benchCase->kind);
        for (const sim::SpotRequest& spot : benchSpots()) {
            const int32_t count = host_->evaluate(*light.module, spot, samples);
            // Quality 4 must give 16 samples. An attenuation below 1 in the first channel counts
            // as lit, and the loop stops at the first sample that fails.
            bool lit = count == light.quality * light.quality;
            for (int32_t k = 0; lit && k < count; ++k) lit = samples[size_t(k)].attenuation[0] < 1.0;
            if (!lit)
                throw std::runtime_error(lightName(*light.benchCase, light.quality) +
                                         ": not every sample is lit; the floors would not compare");
        }
    }
}

} // namespace bench
