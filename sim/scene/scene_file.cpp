#include "scene/scene_file.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "output/output_file.h"
#include "rules/host_rules.h"
#include "scene/readable_json.h"
#include "scene/scene_tables.h"
#include "scene/strict_json.h"

namespace sim {

using namespace scene_json;

const char* const kFalloffNames[4] = {"none", "linear", "inverseDistance", "inverseSquare"};

// Rounds toward the earlier frame, below zero as well: at 30 frames per second, -0.01 s is frame
// -1. The tolerance matters where a product falls just short: 0.29 s at 100 frames per second
// gives 28.999999999999996, which would land on frame 28 instead of 29.
int32_t Scene::frameAt(double at) const
{
    // A small tolerance so that a time written as frame / fps lands on that frame; clamped, as a
    // frame past the int32_t range cannot be converted.
    double frame = std::floor(at * framesPerSecond + 1e-9);
    // Tested apart because clamp passes a NaN through, and converting one to an integer is
    // undefined.
    if (std::isnan(frame)) return 0;
    return int32_t(std::clamp(frame, double(INT32_MIN), double(INT32_MAX)));
}

int32_t Scene::currentFrame() const { return frameAt(time); }

// The shutter setting counts in frames: 0.5 at 24 frames per second is open for 1/48 s. Without
// motion blur the duration is 0, whatever the setting.
double Scene::shutterDuration() const
{
    return render.motionBlur ? render.shutter / framesPerSecond : 0.0;
}

void loadSceneJson(const json& value, Scene& scene, const std::string& file,
                   const LightServers* lightServers)
{
    Place top(file);
    expectObject(value, top);
    if (!value.contains(kItemsKey)) top.fail("missing \"items\"");
    readFields(value, scene, top, sceneFields(), Reading{lightServers});
}

void loadSceneFile(const std::filesystem::path& file, Scene& scene,
                   const LightServers* lightServers)
{
    std::string name = file.string();
    std::ifstream in(file, std::ios::binary);
    if (!in) throw SimError(name + ": cannot open the scene file");
    std::stringstream content;
    content << in.rdbuf();
    const StrictJson read = readStrictJson(content.str(), name);
    loadSceneJson(read.value, scene, name, lightServers);
    // The extras as read, key order included.
    const nlohmann::ordered_json value = orderedAsRead(read.value, read.keyOrders);
    if (value.contains(kExtrasKey)) scene.extras = value[kExtrasKey];
    const auto& items = scene.items.items();
    for (size_t i = 0; i < items.size() && i < value[kItemsKey].size(); ++i) {
        const nlohmann::ordered_json& item = value[kItemsKey][i];
        if (item.contains(kExtrasKey)) items[i]->extras = item[kExtrasKey];
        if (item.contains("light") && item["light"].contains(kControlsKey))
            items[i]->light.controls = item["light"][kControlsKey];
    }
    scene.asRead = value;
}

json sceneToJson(const Scene& scene) { return writeFields(scene, sceneFields()); }

std::vector<std::string> imageEntryKeys() { return {"name", "file", "width", "height", "fill", "pixels"}; }

std::vector<SceneFileObject> sceneFileObjects()
{
    return {{"scene", keysOf(sceneFields())},       {"render", keysOf(renderFields())},
            {"item", keysOf(itemFields())},         {"light", keysOf(lightFields())},
            {"geometry", keysOf(geometryFields())}, {"plane", keysOf(planeFields())},
            {"box", keysOf(boxFields())},           {"sphere", keysOf(sphereFields())},
            {"camera", keysOf(cameraFields())},     {"track", trackKeys()}};
}

namespace {

// The saved order of a scene file's keys: the tables' keys, each object's after the key that holds
// it, each key where it first comes; "extras" last, as the user's own. Keys in none of them follow,
// in their own order.
const std::vector<std::string>& savedKeyOrder()
{
    static const std::vector<std::string> order = [] {
        std::vector<std::string> unique;
        for (const std::string& key : savedOrderOf(sceneFields()))
            if (key != kExtrasKey && std::find(unique.begin(), unique.end(), key) == unique.end())
                unique.push_back(key);
        unique.push_back(kExtrasKey);
        return unique;
    }();
    return order;
}

size_t savedRank(const std::string& key)
{
    const std::vector<std::string>& order = savedKeyOrder();
    return size_t(std::find(order.begin(), order.end(), key) - order.begin());
}

const nlohmann::ordered_json kNothing;

// The element of `asRead` (an array) that `element` was read from: the one of the same "name"
// for named entries (items, nodes, images), else the one at the same place.
const nlohmann::ordered_json& readElement(const json& element, size_t index, const nlohmann::ordered_json& asRead)
{
    if (!asRead.is_array()) return kNothing;
    if (!element.is_object() || !element.contains("name")) return index < asRead.size() ? asRead[index] : kNothing;
    for (const nlohmann::ordered_json& read : asRead)
        if (read.is_object() && read.contains("name") && read["name"] == nlohmann::ordered_json(element["name"]))
            return read;
    return kNothing;
}

// `written` as it is saved: the keys of `asRead` (what the file held there) first, in its order,
// then the others in the saved order, less those that hold their value in `defaults`.
nlohmann::ordered_json shortened(const json& written, const json& defaults, const nlohmann::ordered_json& asRead)
{
    if (written.is_array()) {
        nlohmann::ordered_json out = nlohmann::ordered_json::array();
        for (size_t i = 0; i < written.size(); ++i) {
            const json elementDefaults = defaults.is_array() && i < defaults.size() ? defaults[i] : json();
            out.push_back(shortened(written[i], elementDefaults, readElement(written[i], i, asRead)));
        }
        return out;
    }
    if (!written.is_object()) return written;
    // A keyed track's plain value defaults to the track's default.
    const json objectDefaults = defaults.is_object() || defaults.is_null() ? defaults : json{{kTrackValueKey, defaults}};
    std::vector<std::string> keys;
    if (asRead.is_object())
        for (auto field = asRead.begin(); field != asRead.end(); ++field)
            if (written.contains(field.key())) keys.push_back(field.key());
    std::vector<std::string> added;
    for (auto field = written.begin(); field != written.end(); ++field)
        if (std::find(keys.begin(), keys.end(), field.key()) == keys.end()) added.push_back(field.key());
    std::stable_sort(added.begin(), added.end(),
                     [](const std::string& a, const std::string& b) { return savedRank(a) < savedRank(b); });
    // A key the file did not hold goes before the first of its keys that comes after it in the
    // saved order ("position" before "viewColor"), or last.
    for (const std::string& key : added)
        keys.insert(std::find_if(keys.begin(), keys.end(),
                                 [&key](const std::string& other) { return savedRank(other) > savedRank(key); }),
                    key);
    // Filled as a list (the keys differ): inserting key by key would look through those so far.
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    auto& members = out.get_ref<nlohmann::ordered_json::object_t&>();
    members.reserve(keys.size());
    for (const std::string& key : keys) {
        const bool read = asRead.is_object() && asRead.contains(key);
        const json keyDefaults = objectDefaults.is_object() && objectDefaults.contains(key) ? objectDefaults[key] : json();
        if (!read && !keyDefaults.is_null() && keyDefaults == written[key]) continue;
        members.emplace_back(key, shortened(written[key], keyDefaults, read ? asRead[key] : kNothing));
    }
    return out;
}

// The scene file of a scene with the same items holding their defaults: an item keeps its name,
// kind and shape (what it cannot be without) and a light its server.
json defaultsOf(const Scene& scene)
{
    Scene defaults;
    for (const auto& item : scene.items.items()) {
        Item& blank = item->null ? defaults.items.addNull(item->name) : defaults.items.add(item->name, item->type);
        blank.geometry.shape = item->geometry.shape;
        blank.geometry.size = item->geometry.size;
        blank.geometry.radius = item->geometry.radius;
        blank.light.server = item->light.server;
    }
    defaults.backdrop = scene.backdropDefaults;
    return sceneToJson(defaults);
}

} // namespace

nlohmann::ordered_json sceneToOrderedJson(const Scene& scene)
{
    nlohmann::ordered_json out = shortened(sceneToJson(scene), defaultsOf(scene), scene.asRead);
    if (!scene.extras.is_null()) out[kExtrasKey] = scene.extras;
    const auto& items = scene.items.items();
    for (size_t i = 0; i < items.size(); ++i) {
        nlohmann::ordered_json& item = out[kItemsKey][i];
        if (!items[i]->extras.is_null()) item[kExtrasKey] = items[i]->extras;
        if (!items[i]->light.controls.is_null() && item.contains("light"))
            item["light"][kControlsKey] = items[i]->light.controls;
    }
    return out;
}

void saveSceneFile(const std::filesystem::path& file, const Scene& scene)
{
    writeOutputText(file, compactJson(sceneToOrderedJson(scene)) + "\n");
}


} // namespace sim
