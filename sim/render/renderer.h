// layout-sim's renderer: camera rays into the scene's objects, lit by every light of the scene.
//
// For each pixel and each antialiasing sample, the calling render thread's random stream is
// seeded with pixelSampleSeed(x, y, sample, seed); from it the sample draws, in this order, its
// place within the pixel (two numbers, when there is more than one sample), its time within the
// shutter (one number, with motion blur), and then whatever the lights draw while they are
// evaluated. So the image does not depend on the number of threads.
//
// A camera ray that meets nothing sees the backdrop. At a hit spot S with unit normal n (facing
// the ray) and albedo ρ, each illumination sample k of a plug-in light adds
//
//     ρ · item colour · item intensity · colorₖ · intensityₖ · max(0, 1 − attenuationₖ)
//       · f(distanceₖ) · max(0, −directionₖ · n) · Vₖ
//
// with f the light item's falloff over distanceₖ (1 when the light's handler flags carry
// kLightFlagOwnFalloff) and Vₖ 1 when nothing lies between S and the sample point
// S − distanceₖ · directionₖ. A light without a server is a point light at its item's world
// position with colorₖ = intensityₖ = 1 and attenuationₖ = 0. Lights themselves are not seen.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "layout/host.h"
#include "scene/shapes.h"

namespace sim {

// The scene's own render options; threads the machine's cores when the scene gives none.
RenderOptions sceneRenderOptions(const Scene& scene);
// The machine's cores (1 when it does not tell), at most 1024.
int32_t machineThreads();

// The most pixels a render makes: 16384 x 8192 (1.5 GiB of linear RGB floats), as for images.
inline constexpr size_t kMaxRenderPixels = size_t(1) << 27;

struct RenderedImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<float> pixels; // width * height * 3 linear RGB floats, y = 0 the top row
    // Pixels whose mean was past the float range or not a number: held at the largest float
    // (NaN at 0) instead of being written as infinities.
    int64_t clampedPixels = 0;

    const float* pixel(int32_t x, int32_t y) const
    {
        return pixels.data() + (size_t(y) * size_t(width) + size_t(x)) * 3;
    }
};

// The order in which a render takes its rows: spread over the image from the start (0, then the
// middle, then the quarters, ...), so that the rows done at any moment are a fair sample of the
// whole and the pace measured from them holds for the rest. Every row once.
std::vector<int32_t> interleavedRows(int32_t height);

// Renders one frame of the host's scene. Refuses (SimError, before any work) an image of more
// than kMaxRenderPixels pixels and lights whose illumination arrays would not fit (see
// Host::checkIlluminationArrays). Creates the plug-in lights' instances that are missing,
// then runs the render life: render init, new time and new frame, the evaluations on
// `options.threads` render threads (0: the machine's cores), render cleanup (also when the
// render fails). Call it on the interface thread. Each finished pixel is counted in `pixelsDone`
// (from the render threads) when it is given, for a progress line kept by another thread.
RenderedImage renderFrame(Host& host, const RenderOptions& options, std::atomic<int64_t>* pixelsDone = nullptr);

// The nearest hit of `ray` among `shapes` with 0 < t < tMax, and the shape it hit.
struct SceneHit {
    Hit hit;
    const PlacedShape* shape = nullptr;
};
std::optional<SceneHit> nearestHit(const std::vector<PlacedShape>& shapes, const Ray& ray, double tMax);

// A light item's falloff factor f over `distance` with range r (see LightFalloff): none 1,
// linear max(0, 1 − d/r), inverse distance r/d, inverse distance squared (r/d)².
double falloffFactor(int32_t falloff, double range, double distance);

} // namespace sim
