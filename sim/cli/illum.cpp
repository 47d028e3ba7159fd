// layout-sim illum SCENE --light NAME --spot X,Y,Z: one evaluate of a scene's light, as JSON.
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "cli/commands.h"
#include "layout/host.h"
#include "layout/panel_light.h"
#include "services/render/render_threads.h"
#include "scene/readable_json.h"

namespace sim::cli {

namespace {

// Turns command-line text into one shading request, has a single plug-in light evaluate it and
// prints the samples it returns as JSON. The subcommand's callback passes these options to
// runIllum, which refuses bad vectors, fractions and times before it builds the Host. From there
// the order is fixed: prepare the host, load the scene, create the light instance, begin the
// render, start a frame, evaluate, end the render. The JSON is built and printed only after the
// render has ended.
struct IllumOptions {
    std::string scene;
    std::string light;
    std::string spot;
    std::string normal = "0,1,0";
    double fraction = 0.0;
    uint32_t flags = 0;
    uint64_t seed = 0;
    std::optional<double> time;
};

nlohmann::json sampleJson(const IlluminationSample& sample)
{
    // Each outer element is a pair that starts with a string, so nlohmann builds an object; the
    // inner lists of three numbers become arrays.
    return {{"color", {sample.color[0], sample.color[1], sample.color[2]}},
            {"intensity", sample.intensity},
            {"direction", {sample.direction[0], sample.direction[1], sample.direction[2]}},
            {"distance", sample.distance},
            {"attenuation", {sample.attenuation[0], sample.attenuation[1], sample.attenuation[2]}}};
}

void runIllum(const IllumOptions& options, const CommonOptions& common)
{
    SpotRequest request;
    request.spot = parseTriple(options.spot, "--spot");
    request.normal = parseTriple(options.normal, "--normal");
    // Only an exact zero vector is refused, "-0,0,0" included. Any other length goes into the
    // request as given, without being normalised here.
    if (request.normal[0] == 0.0 && request.normal[1] == 0.0 && request.normal[2] == 0.0)
        throw SimError("--normal: a normal cannot have zero length");
    // The range test is negated so that NaN, which fails every comparison, is refused too.
    if (!(options.fraction >= 0.0 && options.fraction <= 1.0))
        throw SimError("--fraction: expected a number from 0 to 1");
    request.fraction = options.fraction;
    checkTimeOption(options.time);

    Host host(common.modulePath());
    common.prepare(host);
    host.loadScene(options.scene);
    LightInstance& light = host.createLightInstance(namedPluginLight(host.scene().items, options.light, options.scene));

    // The option is empty unless given, so an explicit --time 0 still overrides the scene's time.
    double time = options.time.value_or(host.scene().time);
    warnBeforeRendering(host, time, options.scene);
    int32_t frame = host.scene().frameAt(time);
    host.beginRender();
    host.startFrame(frame, time, options.flags);
    host.checkIlluminationArrays(1);
    seedRandomStream(options.seed);
    std::vector<IlluminationSample> samples;
    int32_t count = host.evaluate(light, request, samples);
    host.endRender();

    // The array is created explicitly so that a count of 0 prints "samples" as [] and not as null.
    nlohmann::json out = {{"count", count}, {"samples", nlohmann::json::array()}};
    for (int32_t k = 0; k < count; ++k) out["samples"].push_back(sampleJson(samples[size_t(k)]));
    std::printf("%s\n", readableJson(out).c_str());
}

} // namespace

void addIllumCommand(CLI::App& app, CommonOptions& common)
{
    CLI::App* command = app.add_subcommand("illum", "evaluate a light once for a spot and print its samples");
    auto options = std::make_shared<IllumOptions>(); // kept by the callback
    command->add_option("SCENE", options->scene, "scene file")->required();
    command->add_option("--light", options->light, "the light item's name")->required();
    command->add_option("--spot", options->spot, "the shaded spot X,Y,Z")->required();
    command->add_option("--normal", options->normal, "the spot's unit normal X,Y,Z (default 0,1,0)");
    command->add_option("--fraction", options->fraction, "time within the shutter, 0 to 1 (default 0)");
    command->add_option("--flags", options->flags,
                        "light-access flags (1 or 4: one sample; 2, a surface, is always set)");
    addSeedOption(*command, options->seed, "seed of the random numbers (default 0)");
    command->add_option("--time", options->time, "scene time in seconds (default: the scene's)");
    // common is held by reference, so it has to live until the parse that runs this callback.
    command->callback([options, &common] { runIllum(*options, common); });
}

} // namespace sim::cli
