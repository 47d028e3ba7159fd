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

int32_t Scene::frameAt(double at) const
{
    // A small tolerance so that a time written as frame / fps lands on that frame; clamped, as a
    // frame past the int32_t range cannot be converted.
    double frame = std::floor(at * framesPerSecond + 1e-9);
    if (std::isnan(frame)) return 0;
    return int32_t(std::clamp(frame, double(INT32_MIN), double(INT32_MAX)));
}

int32_t Scene::currentFrame() const { return frameAt(time); }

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
    for (size_t i = 0; i < items.size() && i < value[kItemsKey].size(); ++i)
        if (value[kItemsKey][i].contains(kExtrasKey)) items[i]->extras = value[kItemsKey][i][kExtrasKey];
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

nlohmann::ordered_json arranged(const json& value)
{
    if (value.is_array()) {
        nlohmann::ordered_json out = nlohmann::ordered_json::array();
        for (const json& element : value) out.push_back(arranged(element));
        return out;
    }
    if (!value.is_object()) return value;
    std::vector<std::string> keys;
    for (auto field = value.begin(); field != value.end(); ++field) keys.push_back(field.key());
    const std::vector<std::string>& order = savedKeyOrder();
    const auto rank = [&order](const std::string& key) {
        return size_t(std::find(order.begin(), order.end(), key) - order.begin());
    };
    std::stable_sort(keys.begin(), keys.end(), [&](const std::string& a, const std::string& b) { return rank(a) < rank(b); });
    // Filled as a list (the keys differ): inserting key by key would look through those so far.
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    auto& members = out.get_ref<nlohmann::ordered_json::object_t&>();
    members.reserve(keys.size());
    for (const std::string& key : keys) members.emplace_back(key, arranged(value.at(key)));
    return out;
}

} // namespace

nlohmann::ordered_json sceneToOrderedJson(const Scene& scene)
{
    nlohmann::ordered_json out = arranged(sceneToJson(scene));
    if (!scene.extras.is_null()) out[kExtrasKey] = scene.extras;
    const auto& items = scene.items.items();
    for (size_t i = 0; i < items.size(); ++i)
        if (!items[i]->extras.is_null()) out[kItemsKey][i][kExtrasKey] = items[i]->extras;
    return out;
}

void saveSceneFile(const std::filesystem::path& file, const Scene& scene)
{
    writeOutputText(file, readableJson(sceneToOrderedJson(scene)) + "\n");
}


} // namespace sim
