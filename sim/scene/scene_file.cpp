#include "scene_file.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "host_rules.h"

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
            (place / field.key()).fail("unknown field (expected \"value\" or \"keys\")");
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
        else at.fail("unknown light field");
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
        if (entry.key() != field) (place / entry.key()).fail(std::string("unknown field (expected \"") + field + "\")");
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
        } else at.fail("unknown geometry field (expected \"plane\", \"box\", \"sphere\" or \"albedo\")");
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
        } else at.fail("unknown camera field (expected \"fov\" or \"exposure\")");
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
            for (size_t i = 0; i < 4; ++i) item.viewColor[i] = float(number((*field)[i], at[i]));
        } else if (key == "light") {
            if (item.type != kItemLight) at.fail("only a light item has light fields");
            readLight(*field, item, at, servers);
        } else if (key == "geometry" && item.type == kItemObject && !item.null) {
            readGeometry(*field, item.geometry, at);
        } else if (key == "camera" && item.type == kItemCamera) {
            readCamera(*field, item.camera, at);
        } else {
            item.extras[key] = *field;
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
    const auto& items = scene.items.items();
    for (size_t i = 0; i < items.size(); ++i) {
        if (parents[i].empty()) continue;
        Place at = place[i] / "parent";
        Item* parent = scene.items.find(parents[i]);
        if (parent == nullptr) at.fail("unknown parent \"" + parents[i] + "\"");
        for (Item* up = parent; up != nullptr; up = up->parent)
            if (up == items[i].get()) at.fail("parent \"" + parents[i] + "\" makes a loop");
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
        } else at.fail("unknown render field");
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
    out["viewColor"] = {item.viewColor[0], item.viewColor[1], item.viewColor[2], item.viewColor[3]};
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
    for (auto field = item.extras.begin(); field != item.extras.end(); ++field) out[field.key()] = *field;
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
        else scene.extras[key] = *field;
    }
}

void loadSceneFile(const std::filesystem::path& file, Scene& scene,
                   const std::set<std::string>* lightServers)
{
    std::string name = file.string();
    std::ifstream in(file, std::ios::binary);
    if (!in) throw SimError(name + ": cannot open the scene file");
    std::stringstream content;
    content << in.rdbuf();
    json value;
    // One bound for every reader of what a scene file holds (items, settings blocks, networks,
    // module data): a deeper file is refused while it is read, before anything recurses over it.
    const auto boundDepth = [&](int depth, json::parse_event_t, json&) {
        if (depth > kMaxSceneNesting)
            throw SimError(name + ": nested more than " + std::to_string(kMaxSceneNesting) +
                           " levels deep");
        return true;
    };
    try {
        value = json::parse(content.str(), boundDepth);
    } catch (const json::parse_error& error) {
        throw SimError(name + ": not JSON (" + error.what() + ")");
    } catch (const json::exception& error) { // a number too large for a double, among others
        throw SimError(name + ": unreadable JSON (" + error.what() + ")");
    }
    loadSceneJson(value, scene, name, lightServers);
}

json sceneToJson(const Scene& scene)
{
    json out = {{"fps", scene.framesPerSecond},
                {"frameRange", {scene.firstFrame, scene.lastFrame}},
                {"time", scene.time},
                {"render",
                 {{"width", scene.render.width},
                  {"height", scene.render.height},
                  {"threads", scene.render.threads},
                  {"antialiasing", scene.render.antialiasing},
                  {"motionBlur", scene.render.motionBlur},
                  {"shutter", scene.render.shutter}}}};
    json items = json::array();
    for (const auto& item : scene.items.items()) items.push_back(itemJson(*item));
    out["items"] = std::move(items);
    if (!scene.images.is_null()) out["images"] = scene.images;
    if (!scene.backdrop.is_null()) out["backdrop"] = scene.backdrop;
    for (auto field = scene.extras.begin(); field != scene.extras.end(); ++field) out[field.key()] = *field;
    return out;
}

namespace {
bool isFlat(const json& value)
{
    if (!value.is_structured()) return true;
    if (value.is_object()) return value.empty();
    for (const json& element : value)
        if (element.is_structured() && !element.empty()) return false;
    return true;
}
} // namespace

std::string readableJson(const json& value, int indent)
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
            out += pad + json(field.key()).dump() + ": " + readableJson(*field, indent + 2) +
                   (i + 1 < value.size() ? ",\n" : "\n");
    } else {
        for (const json& element : value) {
            out += pad + readableJson(element, indent + 2) + (i + 1 < value.size() ? ",\n" : "\n");
            ++i;
        }
    }
    return out + std::string(size_t(indent), ' ') + (value.is_object() ? "}" : "]");
}

void writeFileAtomically(const std::filesystem::path& file, const std::string& content)
{
    std::random_device entropy;
    std::filesystem::path temporary = file;
    temporary += ".tmp" + std::to_string(entropy() % 1000000);
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) throw SimError(file.string() + ": cannot write (cannot create a file in its folder)");
        out << content;
        out.flush();
        if (!out) {
            out.close();
            std::filesystem::remove(temporary);
            throw SimError(file.string() + ": cannot write");
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, file, error);
    if (error) {
        std::error_code ignored; // the rename's error is the one to tell
        std::filesystem::remove(temporary, ignored);
        throw SimError(file.string() + ": cannot write (" + error.message() + ")");
    }
}

void saveSceneFile(const std::filesystem::path& file, const Scene& scene)
{
    writeFileAtomically(file, readableJson(sceneToJson(scene)) + "\n");
}

} // namespace sim
