/*
 * Renders one frame into a buffer of float pixels, on several threads. renderFrame checks the
 * options, resolves the frame's times, builds one FrameRenderer and lets the threads take rows
 * from a shared counter until none is left. Each pixel averages its samples: pixelSample shoots a
 * camera ray, nearestHit finds what it meets, and lightAt sums the lights, testing shadows with
 * visible. The threads share the renderer as const and meet only in atomic counters and in the
 * host, which must be between beginRender and endRender while lights are evaluated.
 */
#include "render/renderer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <thread>

#include "rules/host_rules.h"
#include "render/camera.h"
#include "services/render/render_threads.h"

namespace sim {

namespace {

using Rgb = std::array<double, 3>;

// How far a shadow ray starts off the surface, and stops short of the sample point, relative to
// the size of the coordinates: enough to clear rounding in the hit point.
constexpr double kShadowOffset = 1e-6;

double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A light item with what sampling needs from the host, looked up once per frame so that no hit has
// to search for an instance by name.
struct LightSource {
    const Item* item = nullptr;
    const LightInstance* instance = nullptr; // null: a plain point light
    bool ownFalloff = false;
};

// What a pixel sample sees at its time.
struct SceneAtTime {
    double time = 0.0;
    double fraction = 0.0; // within the shutter
    std::vector<PlacedShape> shapes;
    CameraView camera;
};

// The frame number and shutter interval after the options and the scene have been reconciled.
struct FrameSetup {
    int32_t frame = 0;
    double shutterOpen = 0.0;
    double shutterDuration = 0.0;
};

// An explicit time wins over an explicit frame, and the scene's own time is used when neither is
// given. The shutter's length comes from the scene in each case.
FrameSetup frameSetup(const Scene& scene, const RenderOptions& options)
{
    FrameSetup setup;
    if (options.time) {
        setup.shutterOpen = *options.time;
        setup.frame = scene.frameAt(*options.time);
    } else if (options.frame) {
        setup.frame = *options.frame;
        setup.shutterOpen = scene.frameTime(*options.frame);
    } else {
        setup.frame = scene.currentFrame();
        setup.shutterOpen = scene.time;
    }
    setup.shutterDuration = scene.shutterDuration();
    return setup;
}

// With several cameras the first in item order is used; with none the result is null, which is
// handed on to cameraView.
const Item* firstCamera(const Scene& scene)
{
    for (const auto& item : scene.items.items())
        if (item->type == kItemCamera) return item.get();
    return nullptr;
}

// Ends the render when a render fails half way.
class RenderLife {
public:
    explicit RenderLife(Host& host) : host_(host) { host_.beginRender(); }
    ~RenderLife()
    {
        // After a normal finish renderFrame has already called endRender, so this acts only when
        // an exception unwinds past it.
        if (host_.rendering()) host_.endRender();
    }
    // A copy would end the render when it is destroyed, while the first object still counts on it
    // running.
    RenderLife(const RenderLife&) = delete;
    RenderLife& operator=(const RenderLife&) = delete;

private:
    Host& host_;
};

// Gathers the scene's objects and lights once, then serves all render threads through const
// methods. It borrows the host, the options and the scene's items, so these must outlive it and
// the item list must not change while it is in use.
class FrameRenderer {
public:
    FrameRenderer(Host& host, const RenderOptions& options, const FrameSetup& setup)
        : host_(host), options_(options), setup_(setup), camera_(firstCamera(host.scene()))
    {
        for (const auto& item : host.scene().items.items()) {
            if (item->type == kItemObject && item->geometry.shape != Geometry::Shape::None)
                objects_.push_back(item.get());
            if (item->type != kItemLight) continue;
            LightSource source{item.get(), nullptr, false};
            if (!item->light.server.empty()) {
                // The instance is dereferenced on the next line, so Host::createLightInstances has
                // to run before a FrameRenderer is built.
                source.instance = host.lightInstance(item->name);
                source.ownFalloff = (host.handlerFlags(*source.instance) & kLightFlagOwnFalloff) != 0;
            }
            lights_.push_back(source);
        }
        motionBlur_ = setup.shutterDuration > 0.0;
        // Comes last because sceneAt walks objects_, which the loop above fills.
        still_ = sceneAt(0.0);
    }

    // [render-thread] Renders rows taken from the shared counter, in the order `rowOrder` gives,
    // until none is left; each finished pixel is counted in `pixelsDone` when it is given.
    void renderRows(RenderedImage& image, const std::vector<int32_t>& rowOrder, std::atomic<int32_t>& nextRow,
                    std::atomic<int64_t>* pixelsDone) const
    {
        // One buffer per thread, reused for every hit, so that evaluating lights need not allocate
        // each time.
        std::vector<IlluminationSample> samples;
        // The atomic increment hands each k to a single thread. Every thread overshoots once
        // before it stops, so the counter ends above the height.
        for (int32_t k = nextRow++; k < image.height; k = nextRow++) {
            const int32_t y = rowOrder[size_t(k)];
            for (int32_t x = 0; x < image.width; ++x) {
                Rgb sum{0.0, 0.0, 0.0};
                for (int32_t s = 0; s < options_.antialiasing; ++s) {
                    Rgb value = pixelSample(x, y, s, samples);
                    for (size_t c = 0; c < 3; ++c) sum[c] += value[c];
                }
                // No lock is needed: a row belongs to one thread, so no two threads write the same
                // floats.
                float* out = image.pixels.data() + (size_t(y) * size_t(image.width) + size_t(x)) * 3;
                bool clamped = false;
                for (size_t c = 0; c < 3; ++c) {
                    // A sum past the float range (or not a number) would be written as infinity:
                    // the largest float stands in, NaN becomes 0, and the pixel is counted.
                    const double value = sum[c] / options_.antialiasing;
                    const double limit = double(std::numeric_limits<float>::max());
                    const double kept = std::isnan(value) ? 0.0 : std::clamp(value, -limit, limit);
                    clamped = clamped || kept != value || std::isnan(value);
                    out[c] = float(kept);
                }
                // Relaxed order is enough for a plain tally, as no other data is published through
                // it.
                if (clamped) clampedPixels_.fetch_add(1, std::memory_order_relaxed);
                if (pixelsDone != nullptr) pixelsDone->fetch_add(1, std::memory_order_relaxed);
            }
        }
    }

private:
    SceneAtTime sceneAt(double fraction) const
    {
        SceneAtTime at;
        at.fraction = fraction;
        // A shutter opening at 2.0 for 0.5 s puts fraction 0.5 at 2.25.
        at.time = setup_.shutterOpen + fraction * setup_.shutterDuration;
        for (const Item* object : objects_)
            if (std::optional<PlacedShape> shape = placeShape(*object, at.time)) at.shapes.push_back(*shape);
        at.camera = cameraView(camera_, at.time);
        return at;
    }

    // The sample's place in the pixel: jittered within its cell of a grid of about N cells.
    std::array<double, 2> placeInPixel(int32_t sample) const
    {
        int32_t n = options_.antialiasing;
        // The centre is returned without drawing, so a single sample's first random number goes to
        // the shutter time or the lights.
        if (n == 1) return {0.5, 0.5};
        int32_t columns = int32_t(std::ceil(std::sqrt(double(n))));
        // Rounded up so that every sample has a cell, though some cells may stay empty. Five
        // samples make 3 columns and 2 rows; sample 4 falls in column 1, row 1, and with both
        // jitters at 0.5 lands at (0.5, 0.75).
        int32_t rows = (n + columns - 1) / columns;
        double jx = nextRandom(), jy = nextRandom();
        return {(sample % columns + jx) / columns, (sample / columns + jy) / rows};
    }

    Rgb pixelSample(int32_t x, int32_t y, int32_t sample, std::vector<IlluminationSample>& samples) const
    {
        // Has to precede every draw of the sample: the stream belongs to the thread and still
        // holds the state left by whichever pixel it did before.
        seedRandomStream(pixelSampleSeed(x, y, sample, options_.seed));
        std::array<double, 2> place = placeInPixel(sample);
        SceneAtTime moving;
        // With motion blur every shape and the camera are placed anew for each sample, so its cost
        // grows with the number of objects.
        if (motionBlur_) moving = sceneAt(nextRandom());
        const SceneAtTime& at = motionBlur_ ? moving : still_;

        Ray ray = cameraRay(at.camera, x + place[0], y + place[1], options_.width, options_.height);
        std::optional<SceneHit> hit = nearestHit(at.shapes, ray, INFINITY);
        Rgb light = hit ? lightAt(*hit, at, samples) : host_.backdrop().backdrop().color(at.time, ray.direction.data());
        // Exposure scales the backdrop as well as lit surfaces.
        for (double& c : light) c *= at.camera.exposure;
        return light;
    }

    Rgb lightAt(const SceneHit& hit, const SceneAtTime& at, std::vector<IlluminationSample>& samples) const
    {
        const Vec3& spot = hit.hit.point;
        const Vec3& n = hit.hit.normal;
        // The offset grows with the largest coordinate, as rounding does: a spot at (99, 0, 0)
        // gives scale 100 and offset 1e-4. The added 1 keeps it above zero at the origin.
        double scale = 1.0 + std::max({std::fabs(spot[0]), std::fabs(spot[1]), std::fabs(spot[2])});
        double offset = kShadowOffset * scale;
        Vec3 start{spot[0] + offset * n[0], spot[1] + offset * n[1], spot[2] + offset * n[2]};

        Rgb total{0.0, 0.0, 0.0};
        for (const LightSource& source : lights_) {
            const LightProperties& properties = source.item->light;
            Vec3 color = properties.color.at(at.time);
            double strength = properties.intensity.at(at.time);
            double range = properties.range.at(at.time);
            // Adds one illumination sample to the total, for plug-in and point lights alike. The
            // cheap rejections come first, so that the shadow ray, which may test every shape, is
            // cast only for samples that would count.
            auto add = [&](const double sampleColor[3], double intensity, const double attenuation[3],
                           const double direction[3], double distance) {
                // Written as a negation so that NaN is rejected too. A point light exactly at the
                // spot has distance 0 and a NaN direction, and stops here.
                if (!(distance > 0.0)) return;
                // The direction runs from the light toward the spot, against the normal of a lit
                // surface, hence the minus sign.
                double cosine = -(direction[0] * n[0] + direction[1] * n[1] + direction[2] * n[2]);
                if (cosine <= 0.0) return;
                double f = source.ownFalloff ? 1.0 : falloffFactor(properties.falloff, range, distance);
                double weight = strength * intensity * f * cosine;
                if (weight == 0.0) return;
                // Walks back from the spot along the direction to where the light was sampled.
                Vec3 point{spot[0] - distance * direction[0], spot[1] - distance * direction[1],
                           spot[2] - distance * direction[2]};
                if (!visible(at, start, point, offset)) return;
                for (size_t c = 0; c < 3; ++c)
                    total[c] += hit.shape->geometry.albedo[c] * color[c] * sampleColor[c] * weight *
                                std::max(0.0, 1.0 - attenuation[c]);
            };
            if (source.instance == nullptr) {
                // Placed at the sample's own time, so a moving point light blurs along with the
                // objects.
                Vec3 position = worldFrame(*source.item, at.time).position;
                Vec3 toSpot{spot[0] - position[0], spot[1] - position[1], spot[2] - position[2]};
                double distance = std::sqrt(dot(toSpot, toSpot));
                double direction[3] = {toSpot[0] / distance, toSpot[1] / distance, toSpot[2] / distance};
                const double white[3] = {1.0, 1.0, 1.0}, none[3] = {0.0, 0.0, 0.0};
                add(white, 1.0, none, direction, distance);
                continue;
            }
            // The light is told the fraction within the shutter, not the scene time. Only the
            // first `count` entries of the buffer are read afterwards.
            int32_t count = host_.evaluate(*source.instance, {spot, n, at.fraction}, samples);
            for (int32_t k = 0; k < count; ++k) {
                const IlluminationSample& s = samples[size_t(k)];
                add(s.color, s.intensity, s.attenuation, s.direction, s.distance);
            }
        }
        return total;
    }

    // Whether nothing lies between `start` and `point`, short of `point` by `offset`.
    bool visible(const SceneAtTime& at, const Vec3& start, const Vec3& point, double offset) const
    {
        Vec3 toPoint{point[0] - start[0], point[1] - start[1], point[2] - start[2]};
        double length = std::sqrt(dot(toPoint, toPoint));
        // Closer than the offset, tMax below would be zero or negative, leaving no stretch to
        // search.
        if (length <= offset) return true;
        // The direction is left unnormalised, so t runs from 0 at `start` to 1 at `point`. With
        // length 2 and offset 0.002, tMax is 0.999.
        Ray ray{start, toPoint};
        double tMax = 1.0 - offset / length;
        // Any hit blocks the light, so the search ends at the first one instead of looking for the
        // nearest.
        for (const PlacedShape& shape : at.shapes)
            if (intersect(shape, ray, 0.0, tMax)) return false;
        return true;
    }

    Host& host_;
    const RenderOptions& options_;
    FrameSetup setup_;
    const Item* camera_;
    std::vector<const Item*> objects_;
    std::vector<LightSource> lights_;
    bool motionBlur_ = false;
    SceneAtTime still_; // the scene at shutter open, for every sample without motion blur

public:
    // Mutable because renderRows is const, and atomic because all render threads add to it.
    mutable std::atomic<int64_t> clampedPixels_{0};
};

void checkOptions(const RenderOptions& options)
{
    if (options.width < 1 || options.height < 1)
        throw SimError("render: the image size must be at least 1 x 1, got " + std::to_string(options.width) +
                       " x " + std::to_string(options.height));
    // Zero passes, as it stands for the machine's cores.
    if (options.threads < 0) throw SimError("render: at least 1 thread, got " + std::to_string(options.threads));
    if (options.antialiasing < 1)
        throw SimError("render: at least 1 sample per pixel, got " + std::to_string(options.antialiasing));
    // Widened before multiplying: 65536 x 65536 would not fit in 32 bits.
    const int64_t pixels = int64_t(options.width) * int64_t(options.height);
    // Exactly the limit is still allowed. The message counts 12 bytes a pixel, three floats of 4
    // bytes, which makes 1536 MiB at the limit.
    if (pixels > int64_t(kMaxRenderPixels))
        throw SimError("render: a " + std::to_string(options.width) + " x " + std::to_string(options.height) +
                       " image is " + std::to_string(pixels) + " pixels, more than the " +
                       std::to_string(kMaxRenderPixels) + " a render may make (" +
                       std::to_string(kMaxRenderPixels * 12 / (1 << 20)) + " MiB of pixels)");
}

} // namespace

int32_t machineThreads()
{
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : int32_t(std::min(cores, 1024u));
}

RenderOptions sceneRenderOptions(const Scene& scene)
{
    // A copy, so filling in the thread count leaves the scene's 0 as it was.
    RenderOptions options = scene.render;
    if (options.threads == 0) options.threads = machineThreads();
    return options;
}

// The distance must be above zero, which lightAt ensures before calling. With range 2 and distance
// 4, linear gives 0, inverse distance 0.5 and inverse square 0.25; nearer than the range the two
// inverse forms exceed 1. An unknown falloff counts as none.
double falloffFactor(int32_t falloff, double range, double distance)
{
    switch (falloff) {
    case kFalloffLinear: return std::max(0.0, 1.0 - distance / range);
    case kFalloffInverseDistance: return range / distance;
    case kFalloffInverseSquare: return (range / distance) * (range / distance);
    default: return 1.0;
    }
}

// Each hit becomes the bound for the shapes after it, so a later hit can only be nearer. The
// result points into `shapes` and is valid only while that vector is unchanged.
std::optional<SceneHit> nearestHit(const std::vector<PlacedShape>& shapes, const Ray& ray, double tMax)
{
    std::optional<SceneHit> nearest;
    for (const PlacedShape& shape : shapes)
        if (std::optional<Hit> hit = intersect(shape, ray, 0.0, nearest ? nearest->hit.t : tMax))
            nearest = SceneHit{*hit, &shape};
    return nearest;
}

std::vector<int32_t> interleavedRows(int32_t height)
{
    // Bit reversal over the next power of two at or above the height, skipping what is past it.
    int32_t bits = 0;
    while ((int64_t(1) << bits) < height) ++bits;
    std::vector<int32_t> order;
    order.reserve(size_t(std::max(height, 0)));
    // Height 5 needs 3 bits: k from 0 to 7 reverses to 0, 4, 2, 6, 1, 5, 3, 7, and dropping those
    // past the end leaves 0, 4, 2, 1, 3. The count is 64-bit because the power of two may be 2^31.
    for (int64_t k = 0; k < (int64_t(1) << bits); ++k) {
        int64_t reversed = 0;
        for (int32_t b = 0; b < bits; ++b) reversed |= ((k >> b) & 1) << (bits - 1 - b);
        if (reversed < height) order.push_back(int32_t(reversed));
    }
    return order;
}

// The order of steps matters: options are checked before anything is allocated, light instances
// exist before FrameRenderer looks them up, and the render has begun before startFrame and the
// first evaluation.
RenderedImage renderFrame(Host& host, const RenderOptions& options, std::atomic<int64_t>* pixelsDone)
{
    HostRules::instance().requireInterfaceThread("starting a render");
    checkOptions(options);
    host.createLightInstances();
    FrameSetup setup = frameSetup(host.scene(), options);

    RenderedImage image;
    image.width = options.width;
    image.height = options.height;
    image.pixels.assign(size_t(options.width) * size_t(options.height) * 3, 0.0f);

    FrameRenderer renderer(host, options, setup);
    // Declared after the renderer, so that on a failure the render is ended before the renderer is
    // destroyed.
    RenderLife life(host);
    host.startFrame(setup.frame, setup.shutterOpen, options.draft ? kLightAccessSampledRay : 0u);
    const int32_t threads = options.threads > 0 ? options.threads : machineThreads();
    host.checkIlluminationArrays(threads); // before any thread makes its array
    const std::vector<int32_t> rowOrder = interleavedRows(image.height);
    std::atomic<int32_t> nextRow{0};
    runOnRenderThreads(threads, [&](int32_t) { renderer.renderRows(image, rowOrder, nextRow, pixelsDone); });
    // Ended explicitly on success, so an exception from it can reach the caller; thrown from
    // RenderLife's destructor it would terminate the program.
    host.endRender();
    image.clampedPixels = renderer.clampedPixels_.load();
    return image;
}

} // namespace sim
