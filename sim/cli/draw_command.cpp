// layout-sim draw SCENE -o OUT.svg|OUT.png [--view VIEW] [--time T | --frame F]: draws a
// viewport of the scene with every plug-in light's own figure, at the scene's time or another.
#include <cmath>
#include <memory>
#include <optional>

#include "cli/commands.h"
#include "layout/host.h"
#include "output/output_file.h"
#include "layout/custom_draw_viewport.h"

namespace sim::cli {

namespace {

// Turns the command's arguments into one picture file. Parsing fills the fields here, then the
// callback passes them to runDraw, which checks what it can before loading a scene, creates the
// lights, moves the host to the requested time and writes the viewport. With neither a frame nor a
// time given, no move is made.
struct DrawOptions {
    std::string scene;
    std::string output;
    std::string view = "perspective";
    int32_t width = 800;
    int32_t height = 600;
    std::optional<double> time;
    std::optional<int32_t> frame;
};

void runDraw(const DrawOptions& options, const CommonOptions& common)
{
    const ViewKind view = parseView(options.view);
    // Both bounds are allowed: 16 x 8192 passes, while 15 x 600 throws before a host is made.
    if (options.width < 16 || options.height < 16 || options.width > 8192 || options.height > 8192)
        throw SimError("--width and --height: from 16 to 8192 pixels");
    checkTimeOption(options.time);
    checkOutputTarget(options.output); // before the work, not after it
    Host host(common.modulePath());
    common.prepare(host);
    host.loadScene(options.scene);
    host.createLightInstances();
    if (options.frame) {
        const double time = host.scene().frameTime(*options.frame);
        // Checked this late because a frame becomes seconds only through the loaded scene. The
        // negated <= also refuses NaN, which a plain > would let through.
        if (!(std::abs(time) <= kMaxSceneTime))
            throw SimError("--frame: frame " + std::to_string(*options.frame) +
                           " is beyond the scene's times (from -1000000 to 1000000 seconds)");
        host.goToTime(time);
    } else if (options.time) {
        host.goToTime(*options.time);
    }
    writeViewport(drawViewport(host, view, options.width, options.height), options.output);
}

} // namespace

void addDrawCommand(CLI::App& app, CommonOptions& common)
{
    CLI::App* command = app.add_subcommand("draw", "draw a viewport: grid, items and each light's own figure");
    auto options = std::make_shared<DrawOptions>(); // kept by the callback
    command->add_option("SCENE", options->scene, "scene file")->required();
    command->add_option("-o,--output", options->output, "the picture to write: .svg, or .png")->required();
    command->add_option("--view", options->view, "top, front, right or perspective")->capture_default_str();
    command->add_option("--width", options->width, "picture width in pixels")->capture_default_str();
    command->add_option("--height", options->height, "picture height in pixels")->capture_default_str();
    CLI::Option* frame = command->add_option("--frame", options->frame, "draw the scene at this frame's start");
    // The parser refuses --time together with --frame, so runDraw never has to choose between
    // them.
    command->add_option("--time", options->time, "draw the scene at this time, seconds (default: the scene's)")
        ->excludes(frame);
    // Runs during parsing, after this function has returned: common is held by reference, so the
    // caller must keep it alive until then.
    command->callback([options, &common] { runDraw(*options, common); });
}

} // namespace sim::cli
