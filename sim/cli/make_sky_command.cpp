// `layout-sim make-sky -o OUT.hdr [--width W --height H] [--sun-heading D --sun-elevation D
// --sun-size D --sun-strength S]` (or OUT.hdr as its one argument): writes the project's own
// procedural high-dynamic-range sky, an equirectangular image in the layout of the host's
// spherical mapping at seam angle 0 (u = 0.5 looks along +z, v = 0 straight up).
#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#ifdef ORVS_SIM_IMAGE_FILES
#include <OpenImageIO/imageio.h>
#endif

#include "cli/commands.h"
#include "rules/host_rules.h"
#include "output/output_file.h"
#include "services/nodes/node_utility.h"

namespace sim::cli {

namespace {

using Color = std::array<double, 3>;

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = kPi / 180.0;

constexpr Color kHorizon{0.75, 0.85, 1.0};
constexpr Color kZenith{0.08, 0.22, 0.7};
constexpr Color kGroundNear{0.12, 0.1, 0.08}; // just below the horizon
constexpr Color kGroundFar{0.05, 0.04, 0.035}; // straight down
constexpr Color kSunTint{1.0, 0.96, 0.88}; // the disc's colour at strength 1
constexpr Color kGlow{3.0, 2.2, 1.2};       // added next to the disc, fading outward
constexpr double kGlowFalloff = 6.0 * kDegree; // the glow falls to 1/e over this angle

// Where the sun stands and what it looks like. Heading: degrees from forward (+z) toward right
// (+x), seen from above, as an item's heading turns; elevation: degrees above the horizon.
struct Sun {
    double heading = 30.0;   // a little to the right of forward
    double elevation = 35.0;
    double size = 5.0;       // the disc's angular diameter, degrees
    double strength = 50.0;  // the disc's brightness: kSunTint times this
};
constexpr int kSubsamples = 4;                 // per pixel edge, for a smooth disc edge

Color blend(const Color& from, const Color& to, double weight)
{
    return {from[0] + (to[0] - from[0]) * weight, from[1] + (to[1] - from[1]) * weight,
            from[2] + (to[2] - from[2]) * weight};
}

// The sky's radiance along a unit direction.
Color skyColor(const double d[3], const Sun& sun)
{
    const double elevation = std::asin(std::clamp(d[1], -1.0, 1.0));
    const double pole = std::fabs(elevation) / (kPi / 2);
    if (d[1] < 0.0) return blend(kGroundNear, kGroundFar, std::sqrt(pole));

    Color color = blend(kHorizon, kZenith, std::pow(pole, 0.6));
    const double heading = sun.heading * kDegree, sunElevation = sun.elevation * kDegree;
    const double toSun[3] = {std::cos(sunElevation) * std::sin(heading), std::sin(sunElevation),
                             std::cos(sunElevation) * std::cos(heading)};
    const double cosine = d[0] * toSun[0] + d[1] * toSun[1] + d[2] * toSun[2];
    const double angle = std::acos(std::clamp(cosine, -1.0, 1.0));
    const double radius = 0.5 * sun.size * kDegree;
    if (angle <= radius) return {kSunTint[0] * sun.strength, kSunTint[1] * sun.strength, kSunTint[2] * sun.strength};
    const double glow = std::exp(-(angle - radius) / kGlowFalloff);
    for (int c = 0; c < 3; ++c) color[c] += kGlow[c] * glow;
    return color;
}

[[maybe_unused]] std::vector<float> skyPixels(int width, int height, const Sun& sun)
{
    std::vector<float> pixels(size_t(width) * size_t(height) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            Color sum{0.0, 0.0, 0.0};
            for (int sy = 0; sy < kSubsamples; ++sy) {
                for (int sx = 0; sx < kSubsamples; ++sx) {
                    double direction[3];
                    sphericalDirection((x + (sx + 0.5) / kSubsamples) / width,
                                       (y + (sy + 0.5) / kSubsamples) / height, direction);
                    const Color c = skyColor(direction, sun);
                    for (int k = 0; k < 3; ++k) sum[k] += c[k];
                }
            }
            float* out = &pixels[(size_t(y) * size_t(width) + size_t(x)) * 3];
            for (int k = 0; k < 3; ++k) out[k] = float(sum[k] / (kSubsamples * kSubsamples));
        }
    }
    return pixels;
}

#ifdef ORVS_SIM_IMAGE_FILES
// Before the work: the image library must have a writer for the file's kind.
void checkSkyKind(const std::filesystem::path& file)
{
    if (OIIO::ImageOutput::create(file.string())) return;
    (void)OIIO::geterror(); // the library's own words name no file of ours
    const std::string extension = file.extension().string();
    throw SimError(file.string() + ": cannot write " +
                   (extension.empty() ? std::string("a file without an extension") : "\"" + extension + "\" images") +
                   " (make-sky writes high-dynamic-range kinds such as .hdr and .exr)");
}
#endif

// Written as every output is (sim/output/output_file.h); the image library picks the kind by extension.
void writeSky(const std::filesystem::path& file, int width, int height, const Sun& sun)
{
#ifdef ORVS_SIM_IMAGE_FILES
    if (file == kStandardOutput)
        throw SimError("make-sky: cannot write to standard output (name an image file, .hdr or .exr)");
    checkOutputTarget(file);
    checkSkyKind(file);
    const std::vector<float> pixels = skyPixels(width, height, sun);
    writeOutputFile(file, [&](const std::filesystem::path& path) {
        auto output = OIIO::ImageOutput::create(path.string());
        if (!output) throw SimError("cannot write this kind of image file: " + OIIO::geterror());
        OIIO::ImageSpec header(width, height, 3, OIIO::TypeDesc::FLOAT);
        const bool written = output->open(path.string(), header) &&
                             output->write_image(OIIO::TypeDesc::FLOAT, pixels.data());
        const bool closed = output->close();
        if (!written || !closed) throw SimError("cannot write the sky: " + output->geterror());
    });
#else
    (void)width;
    (void)height;
    (void)sun;
    throw SimError(file.string() + ": make-sky writes image files, which this build cannot");
#endif
}

} // namespace

void addMakeSkyCommand(CLI::App& app, CommonOptions&)
{
    struct Options {
        std::string file;
        int width = 256;
        int height = 128;
        Sun sun;
    };
    auto options = std::make_shared<Options>(); // kept by the callback
    CLI::App* command = app.add_subcommand(
        "make-sky", "write a procedural high-dynamic-range sky (equirectangular: blue gradient, "
                    "bright sun, darker ground)");
    CLI::Option* positional = command->add_option("OUT", options->file, "image file to write (.hdr, .exr, ...)");
    CLI::Option* output = command->add_option("-o,--output", options->file, "the image file to write (as OUT)");
    positional->excludes(output);
    output->excludes(positional);
    command->add_option("--width", options->width, "width in pixels")
        ->check(CLI::Range(2, 16384))
        ->capture_default_str();
    command->add_option("--height", options->height, "height in pixels")
        ->check(CLI::Range(1, 8192))
        ->capture_default_str();
    command->add_option("--sun-heading", options->sun.heading,
                        "the sun's heading, degrees from forward (+z) toward right (+x)")
        ->check(CLI::Range(-360.0, 360.0))
        ->capture_default_str();
    command->add_option("--sun-elevation", options->sun.elevation, "the sun's elevation above the horizon, degrees")
        ->check(CLI::Range(-90.0, 90.0))
        ->capture_default_str();
    command->add_option("--sun-size", options->sun.size, "the sun disc's angular diameter, degrees")
        ->check(CLI::Range(0.0, 180.0))
        ->capture_default_str();
    command->add_option("--sun-strength", options->sun.strength,
                        "the sun disc's brightness (its colour 1, 0.96, 0.88 times this)")
        ->check(CLI::Range(0.0, 1e30))
        ->capture_default_str();
    command->callback([options] {
        if (options->file.empty()) throw SimError("make-sky: name the image to write (-o OUT.hdr)");
        writeSky(options->file, options->width, options->height, options->sun);
    });
}

} // namespace sim::cli
