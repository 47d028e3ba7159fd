// layout-sim render SCENE -o OUT: renders one frame of a scene through the module's lights.
#include <algorithm>
#include <chrono>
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

// "m:ss", or "h:mm:ss" from an hour on.
std::string clockText(double seconds)
{
    const int64_t whole = int64_t(std::max(0.0, seconds) + 0.5);
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", (long long)(whole / 3600),
                      (long long)(whole / 60 % 60), (long long)(whole % 60));
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", (long long)(whole / 60), (long long)(whole % 60));
    return text;
}

// The progress line, rewritten in place: "rendering [#####-----]  45%  0:12 elapsed, 0:15 left".
// What is left is guessed from the rows so far; "--:--" until a row is done.
std::string progressLine(int32_t rowsDone, int32_t rows, double elapsed)
{
    constexpr int kBarWidth = 40;
    const int filled = int(int64_t(rowsDone) * kBarWidth / rows);
    std::string bar(size_t(filled), '#');
    bar.append(size_t(kBarWidth - filled), '-');
    const std::string left = rowsDone > 0 ? clockText(elapsed * (rows - rowsDone) / rowsDone) : "--:--";
    char text[160];
    std::snprintf(text, sizeof text, "rendering [%s] %3d%%  %s elapsed, %s left", bar.c_str(),
                  int(int64_t(rowsDone) * 100 / rows), clockText(elapsed).c_str(), left.c_str());
    return text;
}

void runRender(const RenderCommandOptions& given, const CommonOptions& common)
{
    checkImageOutput(given.output); // before the work, not after it
    checkTimeOption(given.time);

    Host host(common.modulePath());
    common.prepare(host);
    host.loadScene(given.scene);
    const Scene& scene = host.scene();
    warnBeforeRendering(host, given.time.value_or(given.frame ? scene.frameTime(*given.frame) : scene.time), given.scene);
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
    const auto started = std::chrono::steady_clock::now();
    if (stderrIsTerminal())
        progress = [started](int32_t rowsDone, int32_t rows) {
            const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            std::fprintf(stderr, "\r%s", progressLine(rowsDone, rows, elapsed).c_str());
            if (rowsDone == rows) std::fputc('\n', stderr);
            std::fflush(stderr);
        };
    RenderedImage image = renderFrame(host, options, progress);
    if (image.clampedPixels > 0)
        host.warn(std::to_string(image.clampedPixels) +
                  " pixel(s) were beyond the float range or not a number; held at the largest float (NaN at 0)");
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
    command->add_option("--threads", options->threads, "render threads (default: the scene's, else the machine's cores)")
        ->check(CLI::Range(1, 1024));
    command->add_option("--aa", options->antialiasing, "camera samples per pixel (default: the scene's)")
        ->check(CLI::Range(1, 4096));
    CLI::Option* frame = command->add_option("--frame", options->frame, "the frame to render");
    command->add_option("--time", options->time, "the time to render, seconds (default: the scene's)")
        ->excludes(frame);
    command->add_flag("--draft", options->draft, "ask the lights for one sample per spot");
    addSeedOption(*command, options->seed, "mixed into every pixel sample's random seed (default 0)");
    command->callback([options, &common] { runRender(*options, common); });
}

} // namespace sim::cli
