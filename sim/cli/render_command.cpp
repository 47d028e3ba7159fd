// layout-sim render SCENE -o OUT: renders a frame, or a range of frames, of a scene through the
// module's lights.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#if defined(ORVS_SIM_WINDOWS)
#include <io.h>
#else
#include <unistd.h>
#endif

#include "cli/commands.h"
#include "layout/host.h"
#include "output/output_file.h"
#include "render/image_output.h"
#include "render/progress_meter.h"
#include "render/renderer.h"

namespace sim::cli {

namespace {

struct RenderCommandOptions {
    std::string scene;
    std::string output;
    std::optional<int32_t> width, height, threads, antialiasing, frame;
    std::optional<double> time;
    std::string frames; // "A-B"
    bool draft = false;
    bool progress = false; // progress lines also when standard error is no terminal
    uint64_t seed = 0;
};

// The most frames one command renders.
constexpr int64_t kMaxFrames = 100000;

// Asks about standard error rather than standard output because the progress line is written
// there; redirected to a file, the rewritten lines would pile up.
bool stderrIsTerminal()
{
#if defined(ORVS_SIM_WINDOWS)
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

std::optional<int32_t> wholeNumber(const std::string& text)
{
    int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
    return value;
}

// "A-B" (first and last, A at most B; either may be negative) or "A", as the frames to render.
std::vector<int32_t> parseFrames(const std::string& text)
{
    const std::string usage = "--frames: expected FIRST-LAST, whole numbers with FIRST at most LAST (\"1-24\"), got \"" +
                              text + "\"";
    const size_t dash = text.find('-', 1); // a dash at the start is a sign
    const std::optional<int32_t> first = wholeNumber(text.substr(0, dash));
    const std::optional<int32_t> last = dash == std::string::npos ? first : wholeNumber(text.substr(dash + 1));
    if (!first || !last || *first > *last) throw SimError(usage);
    if (int64_t(*last) - *first + 1 > kMaxFrames)
        throw SimError("--frames: " + text + " is more than " + std::to_string(kMaxFrames) + " frames");
    std::vector<int32_t> frames;
    for (int64_t f = *first; f <= *last; ++f) frames.push_back(int32_t(f));
    return frames;
}

// The output of one frame of a range: each run of '#' in the file name is the frame number,
// padded with zeros to the run's length ("shot-####.png", frame 7: "shot-0007.png"); a name
// without '#' gets the number, four digits, before its extension ("shot.png": "shot0007.png").
std::string frameOutput(const std::string& output, int32_t frame)
{
    const size_t nameStart = output.find_last_of("/\\") == std::string::npos ? 0 : output.find_last_of("/\\") + 1;
    auto numbered = [frame](size_t digits) {
        std::string number = std::to_string(frame < 0 ? -int64_t(frame) : int64_t(frame));
        if (number.size() < digits) number.insert(0, digits - number.size(), '0');
        return (frame < 0 ? "-" : "") + number;
    };
    if (output.find('#', nameStart) == std::string::npos) {
        const size_t dot = output.find_last_of('.');
        const size_t at = dot == std::string::npos || dot < nameStart ? output.size() : dot;
        return output.substr(0, at) + numbered(4) + output.substr(at);
    }
    std::string named = output.substr(0, nameStart);
    for (size_t k = nameStart; k < output.size();) {
        if (output[k] != '#') {
            named += output[k++];
            continue;
        }
        const size_t run = output.find_first_not_of('#', k);
        const size_t length = (run == std::string::npos ? output.size() : run) - k;
        named += numbered(length);
        k += length;
    }
    return named;
}

// Writes the progress line on standard error from the start of the work to its end: at once,
// then whenever it changes (looked at twice a second), on a thread of its own. On a terminal
// the line is rewritten in place; otherwise (with --progress) each change is a line of its own.
class ProgressPrinter {
public:
    ProgressPrinter(bool inPlace, ProgressClock clock, std::function<ProgressReading(double)> read)
        : inPlace_(inPlace), clock_(std::move(clock)), read_(std::move(read)), started_(clock_())
    {
        print();
        thread_ = std::thread([this] {
            std::unique_lock<std::mutex> hold(lock_);
            while (!stopped_) {
                wake_.wait_for(hold, std::chrono::milliseconds(500));
                if (!stopped_) print();
            }
        });
    }
    // Ends with the last reading (all done), or, after a failure, with the line closed so that
    // the error stands on a line of its own.
    ~ProgressPrinter() { finish(); }
    ProgressPrinter(const ProgressPrinter&) = delete;
    ProgressPrinter& operator=(const ProgressPrinter&) = delete;

    void finish()
    {
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (stopped_) return;
            stopped_ = true;
        }
        wake_.notify_all();
        thread_.join();
        print();
        if (inPlace_) std::fputc('\n', stderr);
        std::fflush(stderr);
    }

private:
    void print()
    {
        const std::string line = progressLine(read_(clock_() - started_));
        if (line == last_) return;
        const std::string written = inPlace_ ? lineInPlace(last_, line) : line + "\n";
        last_ = line;
        std::fputs(written.c_str(), stderr);
        std::fflush(stderr);
    }

    bool inPlace_;
    ProgressClock clock_;
    std::function<ProgressReading(double)> read_;
    double started_;
    std::string last_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool stopped_ = false;
    std::thread thread_;
};

void runRender(const RenderCommandOptions& given, const CommonOptions& common)
{
    const bool range = !given.frames.empty();
    const std::vector<int32_t> frames = range ? parseFrames(given.frames) : std::vector<int32_t>{};
    if (range && given.output == kStandardOutput)
        throw SimError("--frames: each frame goes to a file of its own: name one, with '#' for the frame number");
    // Every output is checked before the work, not after it.
    checkImageOutput(given.output);
    for (int32_t frame : frames) checkImageOutput(frameOutput(given.output, frame));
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

    const int64_t framePixels = int64_t(options.width) * options.height;
    const int64_t frameCount = range ? int64_t(frames.size()) : 1;
    std::atomic<int64_t> framesDone{0}, pixelsDone{0}; // pixels over the whole range
    std::unique_ptr<ProgressPrinter> printer;
    if (given.progress || stderrIsTerminal())
        printer = std::make_unique<ProgressPrinter>(stderrIsTerminal(), steadyClock(), [&](double elapsed) {
            const int64_t finished = framesDone.load();
            ProgressReading reading{pixelsDone.load(), frameCount * framePixels, elapsed, {}};
            if (range)
                reading.what = "frames " + std::to_string(frames.front()) + "-" + std::to_string(frames.back()) +
                               ", frame " + std::to_string(frames[size_t(std::min(finished, frameCount - 1))]);
            return reading;
        });

    std::vector<std::string> warnings; // told after the progress line, not through it
    for (int64_t k = 0; k < frameCount; ++k) {
        if (range) options.frame = frames[size_t(k)];
        RenderedImage image = renderFrame(host, options, &pixelsDone);
        const std::string output = range ? frameOutput(given.output, frames[size_t(k)]) : given.output;
        if (image.clampedPixels > 0)
            warnings.push_back((range ? output + ": " : std::string()) + std::to_string(image.clampedPixels) +
                               " pixel(s) were beyond the float range or not a number; held at the largest float (NaN at 0)");
        writeImageFile(output, image); // each frame as soon as it is done
        ++framesDone;
    }
    if (printer) printer->finish();
    for (const std::string& warning : warnings) host.warn(warning);
}

} // namespace

void addRenderCommand(CLI::App& app, CommonOptions& common)
{
    CLI::App* command = app.add_subcommand("render", "render a frame, or a range of frames, of a scene into image files");
    auto options = std::make_shared<RenderCommandOptions>(); // kept by the callback
    command->add_option("SCENE", options->scene, "scene file")->required();
    command->add_option("-o,--output", options->output,
                        "the image to write (" + writableImageKinds() + "); with --frames, '#' in the name is the frame number")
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
    CLI::Option* time = command->add_option("--time", options->time, "the time to render, seconds (default: the scene's)")
        ->excludes(frame);
    command->add_option("--frames", options->frames, "render the frames FIRST-LAST, each into its own numbered file")
        ->excludes(frame)
        ->excludes(time);
    command->add_flag("--draft", options->draft, "ask the lights for one sample per spot");
    command->add_flag("--progress", options->progress,
                      "show the progress on standard error also when it is no terminal, a line per change");
    addSeedOption(*command, options->seed, "mixed into every pixel sample's random seed (default 0)");
    command->callback([options, &common] { runRender(*options, common); });
}

} // namespace sim::cli
