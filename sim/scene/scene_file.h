// Scene files: the items, their keys and hierarchy, the lights with their servers and settings,
// and the scene's own fields, in JSON. docs/scene-format.md describes the format.
//
// The parts that other components of layout-sim own are kept here as JSON and handed to them by
// the host: "images" (the image list), "backdrop", and a nodal light's "network". A field this
// reader does not know is an error (with the known field it was likely meant to be); what a user
// wants kept goes in an "extras" object, at the top level or in an item, written back unchanged.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "scene/items.h"
#include "scene/render_options.h"

namespace sim {

// The scene file's names of a light's falloff kinds, by LightFalloff code (0 to 3).
extern const char* const kFalloffNames[4];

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
    RenderOptions render;
    ItemList items;

    // Owned by other components; null when the scene has none. The host loads them into the
    // image list and the backdrop after a scene is read, and puts them back here before a save.
    nlohmann::json images;
    nlohmann::json backdrop;
    // What the backdrop's owner writes for a backdrop of the same kind given nothing: the defaults
    // a save leaves out of "backdrop" (null: none known).
    nlohmann::json backdropDefaults;

    nlohmann::ordered_json extras; // the top-level "extras" object, kept as read (key order too); null when none
    // The file as read, key order too (null for a scene not read from a file): a save keeps the
    // fields it wrote, in its order, and leaves out the others that hold their defaults.
    nlohmann::ordered_json asRead;

    int32_t currentFrame() const;       // the frame whose start is at or just before `time`
    int32_t frameAt(double at) const;   // the same for any time, seconds
    double frameTime(int32_t frame) const { return frame / framesPerSecond; }
    // How long the shutter stays open, seconds: 0 without motion blur.
    double shutterDuration() const;
};

// A light server of the module, as a scene may name it: by its server name, or by the name a
// user sees ("Exit Portal"), which is read as the server name.
struct LightServerName {
    std::string server;
    std::string userName; // empty when the server has none
};
using LightServers = std::vector<LightServerName>;

// Reads a scene file. With `lightServers`, a light naming a server not among them is an error.
// Throws SimError with one line naming the file and the JSON place.
void loadSceneFile(const std::filesystem::path& file, Scene& scene,
                   const LightServers* lightServers = nullptr);
// The same from JSON; `place` names the file for error messages.
void loadSceneJson(const nlohmann::json& json, Scene& scene, const std::string& place,
                   const LightServers* lightServers = nullptr);

nlohmann::json sceneToJson(const Scene& scene);

// An "images" entry's fields in their saved order; a file entry takes only the first two. The
// image list reads and writes the entries; the scene file keeps them in this order.
std::vector<std::string> imageEntryKeys();

// Each object a scene file describes and its keys in their saved order: {"render", {"width", ...}}.
struct SceneFileObject {
    std::string name;
    std::vector<std::string> keys;
};
std::vector<SceneFileObject> sceneFileObjects();
// What a saved scene file holds: the fields the file was read with (Scene::asRead), in its order,
// and the others that differ from their defaults, in the documented order; "extras" and a
// light's "controls" in the order they were read.
nlohmann::ordered_json sceneToOrderedJson(const Scene& scene);

// Writes the scene as sim/output/output_file.h writes every output: "-" is standard output, a link is
// written through, a regular file is replaced whole or not at all and keeps its permissions.
// Throws SimError when the file cannot be written.
void saveSceneFile(const std::filesystem::path& file, const Scene& scene);

} // namespace sim
