// layout-sim render SCENE -o OUT: renders one frame of a scene through the module's lights.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#if defined(ORVS_SIM_WINDOWS)
#include <io.h>
#else
#include <unistd.h>
#endif

#include "commands.h"
#include "host.h"
#include "render/image_output.h"
#include "render/renderer.h"

namespace sim::cli {

namespace {

struct RenderCommandOptions {
    std::string scene;
    std::string output;
    std::optional<int32_t> width, height, threads, antialiasing, frame;
    std::optional<double> time;
    bool draft = false;
    uint64_t seed = 0;
};

bool stderrIsTerminal()
{
#if defined(ORVS_SIM_WINDOWS)
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

// "rendering [#########···········]  45%" rewritten in place.
void showProgress(int32_t rowsDone, int32_t rows)
{
    constexpr int kBarWidth = 40;
    int filled = int(int64_t(rowsDone) * kBarWidth / rows);
    std::string bar(size_t(filled), '#');
    bar.append(size_t(kBarWidth - filled), '-');
    std::fprintf(stderr, "\rrendering [%s] %3d%%", bar.c_str(), int(int64_t(rowsDone) * 100 / rows));
    if (rowsDone == rows) std::fputc('\n', stderr);
    std::fflush(stderr);
}

void runRender(const RenderCommandOptions& given, const CommonOptions& common)
{
    checkImageOutput(given.output); // before the work, not after it
    checkTimeOption(given.time);

    Host host(common.modulePath());
    host.loadScene(given.scene);
    RenderOptions options = sceneRenderOptions(host.scene());
    options.width = given.width.value_or(options.width);
    options.height = given.height.value_or(options.height);
    options.threads = given.threads.value_or(options.threads);
    options.antialiasing = given.antialiasing.value_or(options.antialiasing);
    options.frame = given.frame;
    options.time = given.time;
    options.draft = given.draft;
    options.seed = given.seed;

    RenderProgress progress;
    if (stderrIsTerminal()) progress = showProgress;
    RenderedImage image = renderFrame(host, options, progress);
    writeImageFile(given.output, image);
}

} // namespace

void addRenderCommand(CLI::App& app, CommonOptions& common)
{
    CLI::App* command = app.add_subcommand("render", "render a frame of a scene into an image file");
    auto options = std::make_shared<RenderCommandOptions>(); // kept by the callback
    command->add_option("SCENE", options->scene, "scene file")->required();
    command->add_option("-o,--output", options->output, "the image to write (" + writableImageKinds() + ")")
        ->required();
    command->add_option("--width", options->width, "image width in pixels (default: the scene's)")
        ->check(CLI::Range(1, 65536));
    command->add_option("--height", options->height, "image height in pixels (default: the scene's)")
        ->check(CLI::Range(1, 65536));
    command->add_option("--threads", options->threads, "render threads (default: the scene's)")
        ->check(CLI::Range(1, 1024));
    command->add_option("--aa", options->antialiasing, "camera samples per pixel (default: the scene's)")
        ->check(CLI::Range(1, 4096));
    CLI::Option* frame = command->add_option("--frame", options->frame, "the frame to render");
    command->add_option("--time", options->time, "the time to render, seconds (default: the scene's)")
        ->excludes(frame);
    command->add_flag("--draft", options->draft, "ask the lights for one sample per spot");
    command->add_option("--seed", options->seed, "mixed into every pixel sample's random seed (default 0)");
    command->callback([options, &common] { runRender(*options, common); });
}

} // namespace sim::cli
