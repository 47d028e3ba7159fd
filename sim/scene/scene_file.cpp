#include "scene_file.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "rules/host_rules.h"
#include "output_file.h"

namespace sim {

namespace {

using json = nlohmann::json;

// A place in the scene file for error messages: "scene.json: items[2].light.range".
class Place {
public:
    Place(std::string file, std::string path = {}) : file_(std::move(file)), path_(std::move(path)) {}
    Place operator/(const std::string& key) const { return {file_, path_.empty() ? key : path_ + "." + key}; }
    Place operator[](size_t index) const { return {file_, path_ + "[" + std::to_string(index) + "]"}; }
    std::string text() const { return path_.empty() ? file_ : file_ + ": " + path_; }
    [[noreturn]] void fail(const std::string& what) const { throw SimError(text() + ": " + what); }

private:
    std::string file_;
    std::string path_;
};

std::string typeName(const json& value);
// "unknown item field (did you mean \"position\"?)", or with the list of known fields when no
// one of them is close.
[[noreturn]] void unknownField(const Place& place, const std::string& key, const std::string& what,
                               const std::vector<std::string>& known)
{
    std::string suggestion = closestName(key, known);
    if (!suggestion.empty()) place.fail("unknown " + what + " (did you mean \"" + suggestion + "\"?)");
    std::string list;
    for (size_t i = 0; i < known.size(); ++i)
        list += (i == 0 ? "\"" : i + 1 == known.size() ? " or \"" : ", \"") + known[i] + "\"";
    place.fail("unknown " + what + " (expected " + list + ")");
}

// An "extras" object: whatever the user keeps there, as it is.
json extrasObject(const json& value, const Place& place)
{
    if (!value.is_object()) place.fail("expected an object, got " + typeName(value));
    return value;
}

std::string typeName(const json& value) { return value.is_number_integer() ? "integer" : value.type_name(); }

void expectObject(const json& value, const Place& place)
{
    if (!value.is_object()) place.fail("expected an object, got " + typeName(value));
}

double number(const json& value, const Place& place)
{
    if (!value.is_number()) place.fail("expected a number, got " + typeName(value));
    double result = value.get<double>();
    if (!std::isfinite(result)) place.fail("expected a finite number");
    return result;
}

int32_t integer(const json& value, const Place& place, int64_t low = INT32_MIN, int64_t high = INT32_MAX)
{
    if (!value.is_number_integer()) place.fail("expected an integer, got " + typeName(value));
    int64_t result = value.get<int64_t>();
    if (value.is_number_unsigned() && value.get<uint64_t>() > uint64_t(INT64_MAX)) result = INT64_MAX;
    if (result < low || result > high)
        place.fail("expected an integer from " + std::to_string(low) + " to " + std::to_string(high) +
                   ", got " + value.dump());
    return int32_t(result);
}

std::string text(const json& value, const Place& place)
{
    if (!value.is_string()) place.fail("expected a text, got " + typeName(value));
    return value.get<std::string>();
}

bool boolean(const json& value, const Place& place)
{
    if (!value.is_boolean()) place.fail("expected true or false, got " + typeName(value));
    return value.get<bool>();
}

Vec3 vec3(const json& value, const Place& place)
{
    if (!value.is_array() || value.size() != 3) place.fail("expected an array of 3 numbers");
    return {number(value[0], place[0]), number(value[1], place[1]), number(value[2], place[2])};
}

// A track is a plain value, or {"value": v, "keys": [[time, v], ...]} with times rising.
template <typename T, typename ReadValue>
Track<T> track(const json& value, const Place& place, T fallback, ReadValue readValue)
{
    Track<T> result{fallback, {}};
    if (!value.is_object()) {
        result.value = readValue(value, place);
        return result;
    }
    for (auto field = value.begin(); field != value.end(); ++field)
        if (field.key() != "value" && field.key() != "keys")
            unknownField(place / field.key(), field.key(), "field", {"value", "keys"});
    if (value.contains("value")) result.value = readValue(value["value"], place / "value");
    if (value.contains("keys")) {
        const json& keys = value["keys"];
        Place keysPlace = place / "keys";
        if (!keys.is_array()) keysPlace.fail("expected an array of [time, value] keys");
        for (size_t i = 0; i < keys.size(); ++i) {
            const json& key = keys[i];
            if (!key.is_array() || key.size() != 2) keysPlace[i].fail("expected [time, value]");
            double time = number(key[0], keysPlace[i][0]);
            if (!result.keys.empty() && time <= result.keys.back().first)
                keysPlace[i][0].fail("key times must rise");
            result.keys.emplace_back(time, readValue(key[1], keysPlace[i][1]));
        }
    }
    return result;
}

VectorTrack vectorTrack(const json& value, const Place& place, Vec3 fallback)
{
    return track<Vec3>(value, place, fallback, vec3);
}

ScalarTrack scalarTrack(const json& value, const Place& place, double fallback)
{
    return track<double>(value, place, fallback, number);
}

// The scene file's item types; "null" is an object marked as a null.
const std::map<std::string, int32_t> itemTypes = {
    {"object", kItemObject}, {"light", kItemLight}, {"camera", kItemCamera}, {"null", kItemObject}};
const char* falloffNames[] = {"none", "linear", "inverseDistance", "inverseSquare"};

std::string itemTypeName(const Item& item)
{
    if (item.null) return "null";
    switch (item.type) {
    case kItemLight: return "light";
    case kItemCamera: return "camera";
    default: return "object";
    }
}

int32_t falloff(const json& value, const Place& place)
{
    if (value.is_number_integer()) return integer(value, place, 0, 3);
    std::string name = text(value, place);
    for (int32_t i = 0; i < 4; ++i)
        if (name == falloffNames[i]) return i;
    place.fail("unknown falloff \"" + name + "\" (none, linear, inverseDistance, inverseSquare)");
}

void readLight(const json& value, Item& item, const Place& place, const std::set<std::string>* servers)
{
    expectObject(value, place);
    LightProperties& light = item.light;
    for (auto field = value.begin(); field != value.end(); ++field) {
        const std::string& key = field.key();
        Place at = place / key;
        if (key == "color") light.color = vectorTrack(*field, at, {1.0, 1.0, 1.0});
        else if (key == "intensity") light.intensity = scalarTrack(*field, at, 1.0);
        else if (key == "range") light.range = scalarTrack(*field, at, 1.0);
        else if (key == "falloff") light.falloff = falloff(*field, at);
        else if (key == "server") {
            light.server = text(*field, at);
            if (servers != nullptr && !servers->count(light.server))
                at.fail("no light server \"" + light.server + "\" in the module");
        } else if (key == "settings") light.settings = blockTreeFromJson(*field, at.text());
        else if (key == "network") light.network = *field; // applied by the host's node services
        else unknownField(at, key, "light field",
                          {"color", "intensity", "range", "falloff", "server", "settings", "network"});
    }
    if (!light.settings.empty() && light.server.empty())
        (place / "settings").fail("settings need a \"server\"");
}

double positive(const json& value, const Place& place)
{
    double result = number(value, place);
    if (result <= 0.0) place.fail("expected a number above 0");
    return result;
}

// {"size": [...]} of `count` positive numbers, or {"radius": r}: the one field a shape has.
const json& shapeField(const json& value, const Place& place, const char* field)
{
    expectObject(value, place);
    for (auto entry = value.begin(); entry != value.end(); ++entry)
        if (entry.key() != field) unknownField(place / entry.key(), entry.key(), "field", {field});
    if (!value.contains(field)) place.fail(std::string("missing \"") + field + "\"");
    return value[field];
}

std::vector<double> positiveNumbers(const json& value, const Place& place, size_t count)
{
    if (!value.is_array() || value.size() != count)
        place.fail("expected an array of " + std::to_string(count) + " numbers");
    std::vector<double> numbers;
    for (size_t i = 0; i < count; ++i) numbers.push_back(positive(value[i], place[i]));
    return numbers;
}

void readGeometry(const json& value, Geometry& geometry, const Place& place)
{
    expectObject(value, place);
    for (auto field = value.begin(); field != value.end(); ++field) {
        const std::string& key = field.key();
        Place at = place / key;
        bool shape = key == "plane" || key == "box" || key == "sphere";
        if (shape && geometry.shape != Geometry::Shape::None) at.fail("a geometry has one shape");
        if (key == "plane") {
            std::vector<double> size = positiveNumbers(shapeField(*field, at, "size"), at / "size", 2);
            geometry = {Geometry::Shape::Plane, {size[0], 0.0, size[1]}, 0.0, geometry.albedo};
        } else if (key == "box") {
            std::vector<double> size = positiveNumbers(shapeField(*field, at, "size"), at / "size", 3);
            geometry = {Geometry::Shape::Box, {size[0], size[1], size[2]}, 0.0, geometry.albedo};
        } else if (key == "sphere") {
            double radius = positive(shapeField(*field, at, "radius"), at / "radius");
            geometry = {Geometry::Shape::Sphere, {0.0, 0.0, 0.0}, radius, geometry.albedo};
        } else if (key == "albedo") {
            geometry.albedo = vec3(*field, at);
            for (size_t i = 0; i < 3; ++i)
                if (geometry.albedo[i] < 0.0) at[i].fail("an albedo cannot be negative");
        } else unknownField(at, key, "geometry field", {"plane", "box", "sphere", "albedo"});
    }
    if (geometry.shape == Geometry::Shape::None) place.fail("missing a shape (\"plane\", \"box\" or \"sphere\")");
}

void readCamera(const json& value, CameraProperties& camera, const Place& place)
{
    expectObject(value, place);
    for (auto field = value.begin(); field != value.end(); ++field) {
        const std::string& key = field.key();
        Place at = place / key;
        if (key == "fov") {
            camera.fov = number(*field, at);
            if (camera.fov <= 0.0 || camera.fov >= 180.0) at.fail("expected degrees above 0 and below 180");
        } else if (key == "exposure") {
            camera.exposure = number(*field, at);
            if (camera.exposure < 0.0) at.fail("an exposure cannot be negative");
        } else unknownField(at, key, "camera field", {"fov", "exposure"});
    }
}

void readItem(const json& value, Item& item, const Place& place, const std::set<std::string>* servers)
{
    for (auto field = value.begin(); field != value.end(); ++field) {
        const std::string& key = field.key();
        Place at = place / key;
        if (key == "name" || key == "type" || key == "parent") continue; // read before
        if (key == "position") item.position = vectorTrack(*field, at, {0.0, 0.0, 0.0});
        else if (key == "rotation") item.rotation = vectorTrack(*field, at, {0.0, 0.0, 0.0});
        else if (key == "scale") item.scale = vectorTrack(*field, at, {1.0, 1.0, 1.0});
        else if (key == "viewColor") {
            if (!field->is_array() || field->size() != 4) at.fail("expected [r, g, b, a]");
            for (size_t i = 0; i < 4; ++i) {
                // Kept as a float: beyond its range the value would be saved as null.
                const double component = number((*field)[i], at[i]);
                if (!(std::abs(component) <= double(std::numeric_limits<float>::max())))
                    at[i].fail("expected a number within the float range (about 3.4e38)");
                item.viewColor[i] = float(component);
            }
        } else if (key == "light") {
            if (item.type != kItemLight) at.fail("only a light item has light fields");
            readLight(*field, item, at, servers);
        } else if (key == "geometry") {
            if (item.type != kItemObject || item.null) at.fail("only an object item has a geometry");
            readGeometry(*field, item.geometry, at);
        } else if (key == "camera") {
            if (item.type != kItemCamera) at.fail("only a camera item has camera fields");
            readCamera(*field, item.camera, at);
        } else if (key == "extras") {
            item.extras = extrasObject(*field, at);
        } else {
            unknownField(at, key, "item field",
                         {"name", "type", "parent", "position", "rotation", "scale", "viewColor", "light",
                          "geometry", "camera", "extras"});
        }
    }
}

void readItems(const json& value, Scene& scene, const Place& place, const std::set<std::string>* servers)
{
    if (!value.is_array()) place.fail("expected an array of items");
    std::vector<std::string> parents;
    for (size_t i = 0; i < value.size(); ++i) {
        const json& entry = value[i];
        Place at = place[i];
        expectObject(entry, at);
        if (!entry.contains("name")) at.fail("missing \"name\"");
        if (!entry.contains("type")) at.fail("missing \"type\"");
        std::string name = text(entry["name"], at / "name");
        if (name.empty()) (at / "name").fail("an item needs a name");
        if (scene.items.find(name) != nullptr) (at / "name").fail("a second item named \"" + name + "\"");
        std::string type = text(entry["type"], at / "type");
        auto known = itemTypes.find(type);
        if (known == itemTypes.end())
            (at / "type").fail("unknown item type \"" + type + "\" (object, light, camera, null)");
        Item& item = type == "null" ? scene.items.addNull(name) : scene.items.add(name, known->second);
        parents.push_back(entry.contains("parent") && !entry["parent"].is_null()
                              ? text(entry["parent"], at / "parent")
                              : std::string());
        readItem(entry, item, at, servers);
    }
    // The parents are joined in the items' order. An item is joined once, while still at the top
    // of its chain, so a parent makes a loop exactly when the top of the parent's chain is the
    // item itself; each chain's top is kept with its path shortened as it is walked (a forest of
    // sets joined one by one), which keeps a file of long chains in linear time.
    const auto& items = scene.items.items();
    std::unordered_map<const Item*, size_t> indexOf;
    for (size_t i = 0; i < items.size(); ++i) indexOf.emplace(items[i].get(), i);
    std::vector<size_t> top(items.size());
    for (size_t i = 0; i < top.size(); ++i) top[i] = i;
    auto topOf = [&top](size_t i) {
        size_t root = i;
        while (top[root] != root) root = top[root];
        while (top[i] != root) i = std::exchange(top[i], root);
        return root;
    };
    for (size_t i = 0; i < items.size(); ++i) {
        if (parents[i].empty()) continue;
        Place at = place[i] / "parent";
        Item* parent = scene.items.find(parents[i]);
        if (parent == nullptr) at.fail("unknown parent \"" + parents[i] + "\"");
        const size_t parentTop = topOf(indexOf.at(parent));
        if (parentTop == i) at.fail("parent \"" + parents[i] + "\" makes a loop");
        top[i] = parentTop;
        items[i]->parent = parent;
    }
}

void readRender(const json& value, RenderSettings& render, const Place& place)
{
    expectObject(value, place);
    for (auto field = value.begin(); field != value.end(); ++field) {
        const std::string& key = field.key();
        Place at = place / key;
        if (key == "width") render.width = integer(*field, at, 1, 65536);
        else if (key == "height") render.height = integer(*field, at, 1, 65536);
        else if (key == "threads") render.threads = integer(*field, at, 1, 1024);
        else if (key == "antialiasing") render.antialiasing = integer(*field, at, 1, 4096);
        else if (key == "motionBlur") render.motionBlur = boolean(*field, at);
        else if (key == "shutter") {
            render.shutter = number(*field, at);
            if (render.shutter < 0.0) at.fail("the shutter cannot be negative");
        } else unknownField(at, key, "render field",
                            {"width", "height", "threads", "antialiasing", "motionBlur", "shutter"});
    }
}

json vectorTrackJson(const VectorTrack& track)
{
    if (track.keys.empty()) return track.value;
    json keys = json::array();
    for (const auto& [time, value] : track.keys) keys.push_back({time, value});
    return {{"value", track.value}, {"keys", keys}};
}

json scalarTrackJson(const ScalarTrack& track)
{
    if (track.keys.empty()) return track.value;
    json keys = json::array();
    for (const auto& [time, value] : track.keys) keys.push_back({time, value});
    return {{"value", track.value}, {"keys", keys}};
}

json geometryJson(const Geometry& geometry)
{
    json out;
    const Vec3& size = geometry.size;
    switch (geometry.shape) {
    case Geometry::Shape::Plane: out["plane"] = {{"size", {size[0], size[2]}}}; break;
    case Geometry::Shape::Box: out["box"] = {{"size", size}}; break;
    case Geometry::Shape::Sphere: out["sphere"] = {{"radius", geometry.radius}}; break;
    case Geometry::Shape::None: break;
    }
    out["albedo"] = geometry.albedo;
    return out;
}

json itemJson(const Item& item)
{
    json out = {{"name", item.name}, {"type", itemTypeName(item)}};
    if (item.parent != nullptr) out["parent"] = item.parent->name;
    out["position"] = vectorTrackJson(item.position);
    out["rotation"] = vectorTrackJson(item.rotation);
    out["scale"] = vectorTrackJson(item.scale);
    out["viewColor"] = {shortestDouble(item.viewColor[0]), shortestDouble(item.viewColor[1]),
                        shortestDouble(item.viewColor[2]), shortestDouble(item.viewColor[3])};
    if (item.type == kItemLight) {
        const LightProperties& light = item.light;
        json l = {{"color", vectorTrackJson(light.color)},
                  {"intensity", scalarTrackJson(light.intensity)},
                  {"range", scalarTrackJson(light.range)},
                  {"falloff", falloffNames[std::clamp(light.falloff, 0, 3)]}};
        if (!light.server.empty()) {
            l["server"] = light.server;
            l["settings"] = blockTreeToJson(light.settings);
        }
        if (!light.network.is_null()) l["network"] = light.network;
        out["light"] = std::move(l);
    }
    if (item.type == kItemObject && item.geometry.shape != Geometry::Shape::None)
        out["geometry"] = geometryJson(item.geometry);
    if (item.type == kItemCamera) out["camera"] = {{"fov", item.camera.fov}, {"exposure", item.camera.exposure}};
    if (!item.extras.is_null()) out["extras"] = json(item.extras);
    return out;
}

} // namespace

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
                   const std::set<std::string>* lightServers)
{
    Place top(file);
    expectObject(value, top);
    if (!value.contains("items")) top.fail("missing \"items\"");
    for (auto field = value.begin(); field != value.end(); ++field) {
        const std::string& key = field.key();
        Place at = top / key;
        if (key == "fps") {
            scene.framesPerSecond = number(*field, at);
            if (scene.framesPerSecond <= 0.0) at.fail("frames per second must be above 0");
        } else if (key == "frameRange") {
            if (!field->is_array() || field->size() != 2) at.fail("expected [first, last]");
            scene.firstFrame = integer((*field)[0], at[0]);
            scene.lastFrame = integer((*field)[1], at[1]);
            if (scene.lastFrame < scene.firstFrame) at.fail("the last frame comes before the first");
        } else if (key == "time") {
            scene.time = number(*field, at);
            if (std::abs(scene.time) > kMaxSceneTime)
                at.fail("expected a time from -1000000 to 1000000 seconds");
        }
        else if (key == "render") readRender(*field, scene.render, at);
        else if (key == "items") readItems(*field, scene, at, lightServers);
        else if (key == "images") scene.images = *field;     // the image list's part
        else if (key == "backdrop") scene.backdrop = *field; // the backdrop's part
        else if (key == "extras") scene.extras = extrasObject(*field, at);
        else unknownField(at, key, "scene field",
                          {"fps", "frameRange", "time", "render", "items", "images", "backdrop", "extras"});
    }
}

// What a scene file must be beyond JSON, checked while it is read, before anything recurses
// over it or a later key can hide an earlier one:
// - one bound on nesting for every reader of what it holds (items, settings blocks, networks,
//   module data);
// - each key at most once in an object (JSON readers differ on which of two wins: a second
//   "items" would drop the first's items, a second "server" change a light's kind);
// - no NUL character in a key or a text (a path would end there for the system, and a message be
//   cut).
// The place of a fault is given as a path from the top ("items[1].light"). It also keeps each
// object's keys in the order read, objects in the order they begin, for what is saved as it was
// read (see orderedAsRead).
class StrictReading : public json::json_sax_t {
public:
    explicit StrictReading(std::string file) : file_(std::move(file)) {}

    bool null() override { return ended(); }
    bool boolean(bool) override { return ended(); }
    bool number_integer(number_integer_t) override { return ended(); }
    bool number_unsigned(number_unsigned_t) override { return ended(); }
    bool number_float(number_float_t, const string_t& written) override
    {
        // A whole number too large for 64 bits is read as the nearest double (99999999999999999999
        // as 1e20): refused, as a 16-bit settings value past its range is, rather than changed.
        if (written.find_first_of(".eE") == std::string::npos)
            fail("the whole number " + written + " is beyond the 64-bit range", true);
        return ended();
    }
    bool binary(binary_t&) override { return ended(); }
    bool string(string_t& text) override
    {
        if (text.find('\0') != std::string::npos) fail("a text holds a NUL character", true);
        return ended();
    }
    bool start_object(std::size_t) override { return open(true); }
    bool start_array(std::size_t) override { return open(false); }
    bool key(string_t& key) override
    {
        if (key.find('\0') != std::string::npos) fail("a key holds a NUL character");
        Level& level = levels_.back();
        if (!level.keys.insert(key).second)
            fail("the key \"" + key + "\" appears twice (each key may appear once in an object)");
        level.key = key;
        keyOrders_[level.order].push_back(key);
        return true;
    }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override
    {
        // Out of range (a number too large for a double) and the like are JSON, but unreadable.
        const bool syntax = dynamic_cast<const json::parse_error*>(&error) != nullptr;
        throw SimError(file_ + (syntax ? ": not JSON (" : ": unreadable JSON (") + error.what() + ")");
    }

    // Each object's keys in the order read, objects in the order they begin.
    std::vector<std::vector<std::string>> takeKeyOrders() { return std::move(keyOrders_); }

private:
    struct Level {
        bool object;
        std::unordered_set<std::string> keys; // of an object, so far
        std::string key;                      // of an object: the key of the value being read
        size_t index = 0;                     // of an array: the index of the value being read
        size_t order = 0;                     // of an object: its place in keyOrders_
    };

    bool open(bool object)
    {
        if (levels_.size() >= size_t(kMaxSceneNesting))
            throw SimError(file_ + ": nested more than " + std::to_string(kMaxSceneNesting) + " levels deep");
        levels_.push_back({object, {}, {}, 0, keyOrders_.size()});
        if (object) keyOrders_.emplace_back();
        return true;
    }

    bool close()
    {
        levels_.pop_back();
        return ended();
    }

    // A value of the innermost array or object has been read whole.
    bool ended()
    {
        if (!levels_.empty() && !levels_.back().object) ++levels_.back().index;
        return true;
    }

    // The place is that of the innermost object or array, or with `ofValue` of the value being
    // read in it.
    [[noreturn]] void fail(const std::string& what, bool ofValue = false) const
    {
        std::string place;
        for (size_t i = 0; i + (ofValue ? 0 : 1) < levels_.size(); ++i) {
            const Level& level = levels_[i];
            place += level.object ? (place.empty() ? "" : ".") + level.key : "[" + std::to_string(level.index) + "]";
        }
        throw SimError(file_ + (place.empty() ? "" : ": " + place) + ": " + what);
    }

    std::string file_;
    std::vector<Level> levels_;
    std::vector<std::vector<std::string>> keyOrders_;
};

// `value` with each object's keys in the order they were read, `keyOrders` holding them for the
// objects in the order they begin and `next` the first not yet used. The ordered object is filled
// as a list (its keys are known to differ): inserting key by key would look through the keys so
// far each time, and a file of many keys would load in quadratic time. Its depth is bounded by
// the nesting the file was read with.
nlohmann::ordered_json orderedAsRead(const json& value, const std::vector<std::vector<std::string>>& keyOrders,
                                     size_t& next)
{
    if (value.is_array()) {
        nlohmann::ordered_json array = nlohmann::ordered_json::array();
        for (const json& element : value) array.push_back(orderedAsRead(element, keyOrders, next));
        return array;
    }
    if (!value.is_object()) return nlohmann::ordered_json(value);
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    auto& members = object.get_ref<nlohmann::ordered_json::object_t&>();
    const std::vector<std::string>& keys = keyOrders.at(next++);
    members.reserve(keys.size());
    for (const std::string& key : keys) members.emplace_back(key, orderedAsRead(value.at(key), keyOrders, next));
    return object;
}

void loadSceneFile(const std::filesystem::path& file, Scene& scene,
                   const std::set<std::string>* lightServers)
{
    std::string name = file.string();
    std::ifstream in(file, std::ios::binary);
    if (!in) throw SimError(name + ": cannot open the scene file");
    std::stringstream content;
    content << in.rdbuf();
    // Read twice: first by the strict reader alone (no tree is built, so nothing is built for a
    // file it refuses), then into the tree. Neither pass takes more than linear time: the tree's
    // builder with a callback looks through an array's values at the end of each of them.
    const std::string text = content.str();
    StrictReading strict(name);
    json::sax_parse(text, &strict);
    json read;
    try {
        read = json::parse(text);
    } catch (const json::exception& error) { // what the strict reader let through cannot fail here
        throw SimError(name + ": unreadable JSON (" + error.what() + ")");
    }
    loadSceneJson(read, scene, name, lightServers);
    // The extras as read, key order included.
    size_t next = 0;
    const nlohmann::ordered_json value = orderedAsRead(read, strict.takeKeyOrders(), next);
    if (value.contains("extras")) scene.extras = value["extras"];
    const auto& items = scene.items.items();
    for (size_t i = 0; i < items.size() && i < value["items"].size(); ++i)
        if (value["items"][i].contains("extras")) items[i]->extras = value["items"][i]["extras"];
}

json sceneToJson(const Scene& scene)
{
    json render = {{"width", scene.render.width}, {"height", scene.render.height}};
    if (scene.render.threads > 0) render["threads"] = scene.render.threads; // else the machine's
    render["antialiasing"] = scene.render.antialiasing;
    render["motionBlur"] = scene.render.motionBlur;
    render["shutter"] = scene.render.shutter;
    json out = {{"fps", scene.framesPerSecond},
                {"frameRange", {scene.firstFrame, scene.lastFrame}},
                {"time", scene.time},
                {"render", std::move(render)}};
    json items = json::array();
    for (const auto& item : scene.items.items()) items.push_back(itemJson(*item));
    out["items"] = std::move(items);
    if (!scene.images.is_null()) out["images"] = scene.images;
    if (!scene.backdrop.is_null()) out["backdrop"] = scene.backdrop;
    if (!scene.extras.is_null()) out["extras"] = json(scene.extras);
    return out;
}

std::string closestName(const std::string& name, const std::vector<std::string>& known)
{
    // Edit distance counting a swap of two neighbouring letters as one edit ("tpye" is one from
    // "type"): the optimal string alignment distance.
    const auto distance = [](const std::string& a, const std::string& b) {
        std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
        for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
        for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
        for (size_t i = 1; i <= a.size(); ++i)
            for (size_t j = 1; j <= b.size(); ++j) {
                d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                                    d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
                if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                    d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        return d[a.size()][b.size()];
    };
    std::string best;
    size_t bestDistance = SIZE_MAX, ties = 0;
    for (const std::string& candidate : known) {
        size_t d = distance(name, candidate);
        if (d < bestDistance) {
            best = candidate;
            bestDistance = d;
            ties = 1;
        } else if (d == bestDistance) {
            ++ties;
        }
    }
    if (ties != 1 || bestDistance > 2 || 2 * bestDistance >= name.size()) return {};
    return best;
}

double shortestDouble(float value)
{
    if (!std::isfinite(value)) return double(value);
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value);
    return std::strtod(std::string(text, written.ptr).c_str(), nullptr);
}

namespace {

// The documented order of a scene file's keys; keys not in it follow, in their own order.
const std::vector<std::string> kKeyOrder = {
    "fps", "frameRange", "time", "render", "width", "height", "threads", "antialiasing", "motionBlur",
    "shutter", "items", "name", "type", "parent", "position", "rotation", "scale", "viewColor", "light",
    "color", "intensity", "range", "falloff", "server", "settings", "id", "values", "blocks", "network",
    "geometry", "plane", "box", "sphere", "size", "radius", "albedo", "camera", "fov", "exposure", "file",
    "fill", "pixels", "images", "backdrop", "value", "keys", "extras"};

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
    const auto rank = [](const std::string& key) {
        return size_t(std::find(kKeyOrder.begin(), kKeyOrder.end(), key) - kKeyOrder.begin());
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
    if (!scene.extras.is_null()) out["extras"] = scene.extras;
    const auto& items = scene.items.items();
    for (size_t i = 0; i < items.size(); ++i)
        if (!items[i]->extras.is_null()) out["items"][i]["extras"] = items[i]->extras;
    return out;
}

namespace {
template <typename Json>
bool isFlat(const Json& value)
{
    if (!value.is_structured()) return true;
    if (value.is_object()) return value.empty();
    for (const Json& element : value)
        if (element.is_structured() && !element.empty()) return false;
    return true;
}

template <typename Json>
std::string readableText(const Json& value, int indent)
{
    if (isFlat(value)) {
        std::string text = value.dump();
        if (!value.is_array()) return text;
        std::string spaced; // [1,2,3] as [1, 2, 3]; commas inside texts are kept
        bool inText = false, escaped = false;
        for (char c : text) {
            spaced += c;
            if (escaped) escaped = false;
            else if (c == '\\') escaped = inText;
            else if (c == '"') inText = !inText;
            else if (c == ',' && !inText) spaced += ' ';
        }
        return spaced;
    }
    std::string pad(size_t(indent + 2), ' ');
    std::string out = value.is_object() ? "{\n" : "[\n";
    size_t i = 0;
    if (value.is_object()) {
        for (auto field = value.begin(); field != value.end(); ++field, ++i)
            out += pad + Json(field.key()).dump() + ": " + readableText(*field, indent + 2) +
                   (i + 1 < value.size() ? ",\n" : "\n");
    } else {
        for (const Json& element : value) {
            out += pad + readableText(element, indent + 2) + (i + 1 < value.size() ? ",\n" : "\n");
            ++i;
        }
    }
    return out + std::string(size_t(indent), ' ') + (value.is_object() ? "}" : "]");
}
} // namespace

std::string readableJson(const json& value, int indent) { return readableText(value, indent); }
std::string readableJson(const nlohmann::ordered_json& value, int indent) { return readableText(value, indent); }

void saveSceneFile(const std::filesystem::path& file, const Scene& scene)
{
    writeOutputText(file, readableJson(sceneToOrderedJson(scene)) + "\n");
}

} // namespace sim
