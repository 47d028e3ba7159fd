// Scene files: the items, their keys and hierarchy, the lights with their servers and settings,
// and the scene's own fields, in JSON. docs/scene-format.md describes the format.
//
// The parts that other components of layout-sim own are kept here as JSON and handed to them by
// the host: "images" (the image list), "backdrop", and a nodal light's "network". Fields this
// reader does not know are kept and written back unchanged.
#pragma once

#include <filesystem>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "scene/items.h"

namespace sim {

struct RenderSettings {
    int32_t width = 640;
    int32_t height = 480;
    int32_t threads = 1;      // render threads
    int32_t antialiasing = 1; // camera samples per pixel
    bool motionBlur = false;
    double shutter = 0.5;     // how long the shutter stays open, as a fraction of a frame
};

// The largest scene time, seconds, either way: beyond it a frame number would overflow.
constexpr double kMaxSceneTime = 1e6;

// How deep a scene file's JSON may nest. A real scene needs about 20 levels (a light's settings
// blocks take two per block level); beyond the bound the file is refused as it is read.
constexpr int kMaxSceneNesting = 100;

struct Scene {
    double framesPerSecond = 30.0;
    int32_t firstFrame = 0;
    int32_t lastFrame = 60;
    double time = 0.0; // current time, seconds
    RenderSettings render;
    ItemList items;

    // Owned by other components; null when the scene has none. The host loads them into the
    // image list and the backdrop after a scene is read, and puts them back here before a save.
    nlohmann::json images;
    nlohmann::json backdrop;

    nlohmann::json extras = nlohmann::json::object(); // top-level fields nobody here reads

    int32_t currentFrame() const;       // the frame whose start is at or just before `time`
    int32_t frameAt(double at) const;   // the same for any time, seconds
    double frameTime(int32_t frame) const { return frame / framesPerSecond; }
    // How long the shutter stays open, seconds: 0 without motion blur.
    double shutterDuration() const;
};

// Reads a scene file. With `lightServers`, a light naming a server not in the set is an error.
// Throws SimError with one line naming the file and the JSON place.
void loadSceneFile(const std::filesystem::path& file, Scene& scene,
                   const std::set<std::string>* lightServers = nullptr);
// The same from JSON; `place` names the file for error messages.
void loadSceneJson(const nlohmann::json& json, Scene& scene, const std::string& place,
                   const std::set<std::string>* lightServers = nullptr);

nlohmann::json sceneToJson(const Scene& scene);
// Writes a temporary file beside `file` and renames it over `file`, so that no half-written file
// is left. Throws SimError when the file cannot be written.
void saveSceneFile(const std::filesystem::path& file, const Scene& scene);

// JSON laid out for reading: objects one field a line, arrays of plain values on one line.
std::string readableJson(const nlohmann::json& json, int indent = 0);

// A text file written the same way: whole or not at all.
void writeFileAtomically(const std::filesystem::path& file, const std::string& content);

} // namespace sim
