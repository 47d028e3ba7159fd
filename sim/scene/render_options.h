// How a frame is rendered: what a scene file's "render" object holds, and what a render command
// asks for beyond it (the frame or time, draft, seed), which a scene does not keep.
#pragma once

#include <cstdint>
#include <optional>

namespace sim {

struct RenderOptions {
    int32_t width = 640;      // image size, pixels
    int32_t height = 480;
    int32_t threads = 0;      // render threads; 0: not given, the machine's cores (saved without it)
    int32_t antialiasing = 1; // camera samples per pixel
    // The shutter: a render takes these from its scene (Scene::shutterDuration).
    bool motionBlur = false;
    double shutter = 0.5;     // how long the shutter stays open, as a fraction of a frame

    // The render's own, never in a scene file.
    std::optional<int32_t> frame; // the frame to render (its start time) ...
    std::optional<double> time;   // ... or a time, seconds; neither: the scene's time
    bool draft = false;           // lights are asked for one sample per spot
    uint64_t seed = 0;            // mixed into every pixel sample's seed
};

} // namespace sim
