#include "scene/scene_file.h"

#include <algorithm>
#include <cctype>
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
#include "output/output_file.h"

namespace sim {

const char* const kFalloffNames[4] = {"none", "linear", "inverseDistance", "inverseSquare"};

namespace {

using json = nlohmann::json;

// Keys that more than the tables below use: the items (required), the user's own "extras" (kept as
// read, saved last), and a keyed track's two fields.
constexpr const char* kItemsKey = "items";
constexpr const char* kExtrasKey = "extras";
constexpr const char* kTrackValueKey = "value";
constexpr const char* kTrackKeysKey = "keys";

// A place in the scene file for error messages: "scene.json: items[\"Floor\"].light.range".
class Place {
public:
    Place(std::string file, std::string path = {}) : file_(std::move(file)), path_(std::move(path)) {}
    Place operator/(const std::string& key) const { return {file_, path_.empty() ? key : path_ + "." + key}; }
    Place operator[](size_t index) const { return {file_, path_ + "[" + std::to_string(index) + "]"}; }
    // An item by its name: items["Floor"].
    Place operator[](const std::string& name) const { return {file_, path_ + "[" + json(name).dump() + "]"}; }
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
    place.fail(unknownFieldText(key, what, known));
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
        if (field.key() != kTrackValueKey && field.key() != kTrackKeysKey)
            unknownField(place / field.key(), field.key(), "field", {kTrackValueKey, kTrackKeysKey});
    if (value.contains(kTrackValueKey)) result.value = readValue(value[kTrackValueKey], place / kTrackValueKey);
    if (value.contains(kTrackKeysKey)) {
        const json& keys = value[kTrackKeysKey];
        Place keysPlace = place / kTrackKeysKey;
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
const char* const* falloffNames = kFalloffNames;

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

double positive(const json& value, const Place& place)
{
    double result = number(value, place);
    if (result <= 0.0) place.fail("expected a number above 0");
    return result;
}

std::vector<double> positiveNumbers(const json& value, const Place& place, size_t count)
{
    if (!value.is_array() || value.size() != count)
        place.fail("expected an array of " + std::to_string(count) + " numbers");
    std::vector<double> numbers;
    for (size_t i = 0; i < count; ++i) numbers.push_back(positive(value[i], place[i]));
    return numbers;
}

json vectorTrackJson(const VectorTrack& track)
{
    if (track.keys.empty()) return track.value;
    json keys = json::array();
    for (const auto& [time, value] : track.keys) keys.push_back({time, value});
    return {{kTrackValueKey, track.value}, {kTrackKeysKey, keys}};
}

json scalarTrackJson(const ScalarTrack& track)
{
    if (track.keys.empty()) return track.value;
    json keys = json::array();
    for (const auto& [time, value] : track.keys) keys.push_back({time, value});
    return {{kTrackValueKey, track.value}, {kTrackKeysKey, keys}};
}

// ---- The field tables ----
//
// Each object of a scene file has one table: its keys in their saved order, each with how its
// value is read and written. What an object's known keys are (and so the suggestion for a
// mistyped one) and the order of a saved file come from these tables alone.

// What reading needs beyond the JSON.
struct Reading {
    const LightServers* lightServers = nullptr; // when given, a light's server must be one
};

template <typename T>
struct Field {
    const char* key;
    // Reads the value into `into`; null for a key read before the object is made.
    void (*read)(const json& value, T& into, const Place& place, const Reading& reading);
    // The value to save, or null to leave the key out.
    json (*write)(const T& from);
    // The saved order of the object the value holds, when it holds one.
    std::vector<std::string> (*nested)() = nullptr;
    bool required = false; // an object without it is refused ("missing \"size\"")
};

template <typename T>
struct FieldTable {
    const char* what;             // what an unknown key is called: "unknown item field"
    std::vector<Field<T>> fields; // in the saved order
};

template <typename T>
std::vector<std::string> keysOf(const FieldTable<T>& table)
{
    std::vector<std::string> keys;
    for (const Field<T>& field : table.fields) keys.push_back(field.key);
    return keys;
}

// The table's keys, each followed by those of the object its value holds.
template <typename T>
std::vector<std::string> savedOrderOf(const FieldTable<T>& table)
{
    std::vector<std::string> order;
    for (const Field<T>& field : table.fields) {
        order.push_back(field.key);
        if (field.nested == nullptr) continue;
        std::vector<std::string> nested = field.nested();
        order.insert(order.end(), nested.begin(), nested.end());
    }
    return order;
}

template <typename T>
void readFields(const json& value, T& into, const Place& place, const FieldTable<T>& table,
                const Reading& reading)
{
    expectObject(value, place);
    for (auto entry = value.begin(); entry != value.end(); ++entry) {
        const std::string& key = entry.key();
        const auto field = std::find_if(table.fields.begin(), table.fields.end(),
                                        [&](const Field<T>& f) { return key == f.key; });
        if (field == table.fields.end()) unknownField(place / key, key, table.what, keysOf(table));
        if (field->read != nullptr) field->read(*entry, into, place / key, reading);
    }
    for (const Field<T>& field : table.fields)
        if (field.required && !value.contains(field.key)) place.fail(std::string("missing \"") + field.key + "\"");
}

template <typename T>
json writeFields(const T& from, const FieldTable<T>& table)
{
    json object = json::object();
    for (const Field<T>& field : table.fields) {
        if (field.write == nullptr) continue;
        json value = field.write(from);
        if (!value.is_null()) object[field.key] = std::move(value);
    }
    return object;
}

std::vector<std::string> trackKeys() { return {kTrackValueKey, kTrackKeysKey}; }

// The server a light names, by its server name or its user-visible name.
std::string knownLightServer(const std::string& name, const LightServers& servers, const Place& place)
{
    std::vector<std::string> names;
    std::string listed;
    for (const LightServerName& server : servers) {
        if (name == server.server || (!server.userName.empty() && name == server.userName)) return server.server;
        names.push_back(server.server);
        listed += (listed.empty() ? "\"" : ", \"") + server.server + "\"";
        if (!server.userName.empty()) {
            names.push_back(server.userName);
            listed += " (\"" + server.userName + "\")";
        }
    }
    std::string hint = nameHint(name, names);
    if (hint.rfind(" (did you mean", 0) != 0) hint.clear(); // the servers are listed below
    place.fail("no light server \"" + name + "\" in the module" + hint + "; the light servers: " + listed);
}

const FieldTable<RenderOptions>& renderFields()
{
    using R = RenderOptions;
    static const FieldTable<R> table{"render field", {
        {"width", [](const json& v, R& r, const Place& at, const Reading&) { r.width = integer(v, at, 1, 65536); },
         [](const R& r) -> json { return r.width; }},
        {"height", [](const json& v, R& r, const Place& at, const Reading&) { r.height = integer(v, at, 1, 65536); },
         [](const R& r) -> json { return r.height; }},
        {"threads", [](const json& v, R& r, const Place& at, const Reading&) { r.threads = integer(v, at, 1, 1024); },
         [](const R& r) -> json { return r.threads > 0 ? json(r.threads) : json(); }}, // else the machine's
        {"antialiasing",
         [](const json& v, R& r, const Place& at, const Reading&) { r.antialiasing = integer(v, at, 1, 4096); },
         [](const R& r) -> json { return r.antialiasing; }},
        {"motionBlur", [](const json& v, R& r, const Place& at, const Reading&) { r.motionBlur = boolean(v, at); },
         [](const R& r) -> json { return r.motionBlur; }},
        {"shutter",
         [](const json& v, R& r, const Place& at, const Reading&) {
             r.shutter = number(v, at);
             if (r.shutter < 0.0) at.fail("the shutter cannot be negative");
         },
         [](const R& r) -> json { return r.shutter; }},
    }};
    return table;
}

const FieldTable<LightProperties>& lightFields()
{
    using L = LightProperties;
    static const FieldTable<L> table{"light field", {
        {"color", [](const json& v, L& l, const Place& at, const Reading&) { l.color = vectorTrack(v, at, {1.0, 1.0, 1.0}); },
         [](const L& l) -> json { return vectorTrackJson(l.color); }, trackKeys},
        {"intensity", [](const json& v, L& l, const Place& at, const Reading&) { l.intensity = scalarTrack(v, at, 1.0); },
         [](const L& l) -> json { return scalarTrackJson(l.intensity); }, trackKeys},
        {"range", [](const json& v, L& l, const Place& at, const Reading&) { l.range = scalarTrack(v, at, 1.0); },
         [](const L& l) -> json { return scalarTrackJson(l.range); }, trackKeys},
        {"falloff", [](const json& v, L& l, const Place& at, const Reading&) { l.falloff = falloff(v, at); },
         [](const L& l) -> json { return falloffNames[std::clamp(l.falloff, 0, 3)]; }},
        {"server",
         [](const json& v, L& l, const Place& at, const Reading& reading) {
             l.server = text(v, at);
             if (reading.lightServers != nullptr) l.server = knownLightServer(l.server, *reading.lightServers, at);
         },
         [](const L& l) -> json { return !l.server.empty() ? json(l.server) : json(); }},
        {"settings",
         [](const json& v, L& l, const Place& at, const Reading&) { l.settings = blockTreeFromJson(v, at.text()); },
         [](const L& l) -> json { return !l.server.empty() ? json(blockTreeToJson(l.settings)) : json(); },
         blockJsonKeys},
        {"network", [](const json& v, L& l, const Place&, const Reading&) { l.network = v; }, // the node services'
         [](const L& l) -> json { return !l.network.is_null() ? json(l.network) : json(); }},
    }};
    return table;
}

// A shape's own object: {"size": [...]} or {"radius": r}.
const FieldTable<Geometry>& planeFields()
{
    static const FieldTable<Geometry> table{"field", {
        {"size",
         [](const json& v, Geometry& g, const Place& at, const Reading&) {
             std::vector<double> size = positiveNumbers(v, at, 2);
             g = {Geometry::Shape::Plane, {size[0], 0.0, size[1]}, 0.0, g.albedo};
         },
         [](const Geometry& g) -> json { return {g.size[0], g.size[2]}; }, nullptr, true},
    }};
    return table;
}

const FieldTable<Geometry>& boxFields()
{
    static const FieldTable<Geometry> table{"field", {
        {"size",
         [](const json& v, Geometry& g, const Place& at, const Reading&) {
             std::vector<double> size = positiveNumbers(v, at, 3);
             g = {Geometry::Shape::Box, {size[0], size[1], size[2]}, 0.0, g.albedo};
         },
         [](const Geometry& g) -> json { return g.size; }, nullptr, true},
    }};
    return table;
}

const FieldTable<Geometry>& sphereFields()
{
    static const FieldTable<Geometry> table{"field", {
        {"radius",
         [](const json& v, Geometry& g, const Place& at, const Reading&) {
             g = {Geometry::Shape::Sphere, {0.0, 0.0, 0.0}, positive(v, at), g.albedo};
         },
         [](const Geometry& g) -> json { return g.radius; }, nullptr, true},
    }};
    return table;
}

// A shape of the geometry, read from its own object; a geometry has one.
template <const FieldTable<Geometry>& (*fields)()>
void readShape(const json& value, Geometry& geometry, const Place& place, const Reading& reading)
{
    if (geometry.shape != Geometry::Shape::None) place.fail("a geometry has one shape");
    readFields(value, geometry, place, fields(), reading);
}

template <const FieldTable<Geometry>& (*fields)()>
std::vector<std::string> shapeOrder() { return savedOrderOf(fields()); }

const FieldTable<Geometry>& geometryFields()
{
    using G = Geometry;
    static const FieldTable<G> table{"geometry field", {
        {"plane", readShape<planeFields>,
         [](const G& g) -> json { return g.shape == G::Shape::Plane ? json(writeFields(g, planeFields())) : json(); },
         shapeOrder<planeFields>},
        {"box", readShape<boxFields>,
         [](const G& g) -> json { return g.shape == G::Shape::Box ? json(writeFields(g, boxFields())) : json(); },
         shapeOrder<boxFields>},
        {"sphere", readShape<sphereFields>,
         [](const G& g) -> json { return g.shape == G::Shape::Sphere ? json(writeFields(g, sphereFields())) : json(); },
         shapeOrder<sphereFields>},
        {"albedo",
         [](const json& v, G& g, const Place& at, const Reading&) {
             g.albedo = vec3(v, at);
             for (size_t i = 0; i < 3; ++i)
                 if (g.albedo[i] < 0.0) at[i].fail("an albedo cannot be negative");
         },
         [](const G& g) -> json { return g.albedo; }},
    }};
    return table;
}

const FieldTable<CameraProperties>& cameraFields()
{
    using C = CameraProperties;
    static const FieldTable<C> table{"camera field", {
        {"fov",
         [](const json& v, C& c, const Place& at, const Reading&) {
             c.fov = number(v, at);
             if (c.fov <= 0.0 || c.fov >= 180.0) at.fail("expected degrees above 0 and below 180");
         },
         [](const C& c) -> json { return c.fov; }},
        {"exposure",
         [](const json& v, C& c, const Place& at, const Reading&) {
             c.exposure = number(v, at);
             if (c.exposure < 0.0) at.fail("an exposure cannot be negative");
         },
         [](const C& c) -> json { return c.exposure; }},
    }};
    return table;
}

void readViewColor(const json& value, Item& item, const Place& at, const Reading&)
{
    if (!value.is_array() || value.size() != 4) at.fail("expected [r, g, b, a]");
    for (size_t i = 0; i < 4; ++i) {
        // Kept as a float: beyond its range the value would be saved as null.
        const double component = number(value[i], at[i]);
        if (!(std::abs(component) <= double(std::numeric_limits<float>::max())))
            at[i].fail("expected a number within the float range (about 3.4e38)");
        item.viewColor[i] = float(component);
    }
}

void readLight(const json& value, Item& item, const Place& at, const Reading& reading)
{
    if (item.type != kItemLight) at.fail("only a light item has light fields");
    readFields(value, item.light, at, lightFields(), reading);
    if (!item.light.settings.empty() && item.light.server.empty())
        (at / "settings").fail("settings need a \"server\"");
}

const FieldTable<Item>& itemFields()
{
    static const FieldTable<Item> table{"item field", {
        // The name, type and parent are read as the item is made (readItems).
        {"name", nullptr, [](const Item& item) -> json { return item.name; }},
        {"type", nullptr, [](const Item& item) -> json { return itemTypeName(item); }},
        {"parent", nullptr,
         [](const Item& item) -> json { return item.parent != nullptr ? json(item.parent->name) : json(); }},
        {"position",
         [](const json& v, Item& item, const Place& at, const Reading&) { item.position = vectorTrack(v, at, {0.0, 0.0, 0.0}); },
         [](const Item& item) -> json { return vectorTrackJson(item.position); }, trackKeys},
        {"rotation",
         [](const json& v, Item& item, const Place& at, const Reading&) { item.rotation = vectorTrack(v, at, {0.0, 0.0, 0.0}); },
         [](const Item& item) -> json { return vectorTrackJson(item.rotation); }, trackKeys},
        {"scale",
         [](const json& v, Item& item, const Place& at, const Reading&) { item.scale = vectorTrack(v, at, {1.0, 1.0, 1.0}); },
         [](const Item& item) -> json { return vectorTrackJson(item.scale); }, trackKeys},
        {"viewColor", readViewColor,
         [](const Item& item) -> json {
             return {shortestDouble(item.viewColor[0]), shortestDouble(item.viewColor[1]),
                     shortestDouble(item.viewColor[2]), shortestDouble(item.viewColor[3])};
         }},
        {"light", readLight,
         [](const Item& item) -> json { return item.type == kItemLight ? json(writeFields(item.light, lightFields())) : json(); },
         [] { return savedOrderOf(lightFields()); }},
        {"geometry",
         [](const json& v, Item& item, const Place& at, const Reading& reading) {
             if (item.type != kItemObject || item.null) at.fail("only an object item has a geometry");
             readFields(v, item.geometry, at, geometryFields(), reading);
             if (item.geometry.shape == Geometry::Shape::None)
                 at.fail("missing a shape (\"plane\", \"box\" or \"sphere\")");
         },
         [](const Item& item) -> json {
             if (item.type != kItemObject || item.geometry.shape == Geometry::Shape::None) return {};
             return writeFields(item.geometry, geometryFields());
         },
         [] { return savedOrderOf(geometryFields()); }},
        {"camera",
         [](const json& v, Item& item, const Place& at, const Reading& reading) {
             if (item.type != kItemCamera) at.fail("only a camera item has camera fields");
             readFields(v, item.camera, at, cameraFields(), reading);
         },
         [](const Item& item) -> json { return item.type == kItemCamera ? json(writeFields(item.camera, cameraFields())) : json(); },
         [] { return savedOrderOf(cameraFields()); }},
        {kExtrasKey, [](const json& v, Item& item, const Place& at, const Reading&) { item.extras = extrasObject(v, at); },
         [](const Item& item) -> json { return !item.extras.is_null() ? json(item.extras) : json(); }},
    }};
    return table;
}

void readItems(const json& value, Scene& scene, const Place& place, const Reading& reading)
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
        at = place[name];
        std::string type = text(entry["type"], at / "type");
        auto known = itemTypes.find(type);
        if (known == itemTypes.end())
            (at / "type").fail("unknown item type \"" + type + "\" (object, light, camera, null)");
        Item& item = type == "null" ? scene.items.addNull(name) : scene.items.add(name, known->second);
        parents.push_back(entry.contains("parent") && !entry["parent"].is_null()
                              ? text(entry["parent"], at / "parent")
                              : std::string());
        readFields(entry, item, at, itemFields(), reading);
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
        Place at = place[items[i]->name] / "parent";
        Item* parent = scene.items.find(parents[i]);
        if (parent == nullptr) {
            std::vector<std::string> names;
            for (const auto& item : items) names.push_back(item->name);
            at.fail("unknown parent \"" + parents[i] + "\"" + nameHint(parents[i], names, "items:"));
        }
        const size_t parentTop = topOf(indexOf.at(parent));
        if (parentTop == i) at.fail("parent \"" + parents[i] + "\" makes a loop");
        top[i] = parentTop;
        items[i]->parent = parent;
    }
}

const FieldTable<Scene>& sceneFields()
{
    using S = Scene;
    static const FieldTable<S> table{"scene field", {
        {"fps",
         [](const json& v, S& s, const Place& at, const Reading&) {
             s.framesPerSecond = number(v, at);
             if (s.framesPerSecond <= 0.0) at.fail("frames per second must be above 0");
         },
         [](const S& s) -> json { return s.framesPerSecond; }},
        {"frameRange",
         [](const json& v, S& s, const Place& at, const Reading&) {
             if (!v.is_array() || v.size() != 2) at.fail("expected [first, last]");
             s.firstFrame = integer(v[0], at[0]);
             s.lastFrame = integer(v[1], at[1]);
             if (s.lastFrame < s.firstFrame) at.fail("the last frame comes before the first");
         },
         [](const S& s) -> json { return {s.firstFrame, s.lastFrame}; }},
        {"time",
         [](const json& v, S& s, const Place& at, const Reading&) {
             s.time = number(v, at);
             if (std::abs(s.time) > kMaxSceneTime) at.fail("expected a time from -1000000 to 1000000 seconds");
         },
         [](const S& s) -> json { return s.time; }},
        {"render", [](const json& v, S& s, const Place& at, const Reading& r) { readFields(v, s.render, at, renderFields(), r); },
         [](const S& s) -> json { return writeFields(s.render, renderFields()); },
         [] { return savedOrderOf(renderFields()); }},
        {kItemsKey, readItems,
         [](const S& s) {
             json items = json::array();
             for (const auto& item : s.items.items()) items.push_back(writeFields(*item, itemFields()));
             return items;
         },
         [] { return savedOrderOf(itemFields()); }},
        {"images", [](const json& v, S& s, const Place&, const Reading&) { s.images = v; }, // the image list's
         [](const S& s) -> json { return !s.images.is_null() ? json(s.images) : json(); }, imageEntryKeys},
        {"backdrop", [](const json& v, S& s, const Place&, const Reading&) { s.backdrop = v; }, // the backdrop's
         [](const S& s) -> json { return !s.backdrop.is_null() ? json(s.backdrop) : json(); }},
        {kExtrasKey, [](const json& v, S& s, const Place& at, const Reading&) { s.extras = extrasObject(v, at); },
         [](const S& s) -> json { return !s.extras.is_null() ? json(s.extras) : json(); }},
    }};
    return table;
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
                   const LightServers* lightServers)
{
    Place top(file);
    expectObject(value, top);
    if (!value.contains(kItemsKey)) top.fail("missing \"items\"");
    readFields(value, scene, top, sceneFields(), Reading{lightServers});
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
                   const LightServers* lightServers)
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

std::string nameHint(const std::string& name, const std::vector<std::string>& known, const std::string& listIntro)
{
    if (known.empty()) return {};
    const auto lower = [](std::string text) {
        for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    std::string suggestion;
    size_t sameButCase = 0;
    for (const std::string& candidate : known)
        if (lower(candidate) == lower(name)) {
            suggestion = candidate;
            ++sameButCase;
        }
    if (sameButCase != 1) suggestion = closestName(name, known);
    if (!suggestion.empty()) return " (did you mean \"" + suggestion + "\"?)";
    constexpr size_t kMostListed = 20; // a scene of thousands of items is not listed whole
    const size_t listed = std::min(known.size(), kMostListed);
    std::string list;
    for (size_t i = 0; i < listed; ++i)
        list += (i == 0 ? "\"" : i + 1 == known.size() ? " or \"" : ", \"") + known[i] + "\"";
    if (listed < known.size()) list += " and " + std::to_string(known.size() - listed) + " more";
    return " (" + listIntro + " " + list + ")";
}

std::string unknownFieldText(const std::string& key, const std::string& what, const std::vector<std::string>& known)
{
    return "unknown " + what + nameHint(key, known);
}

double shortestDouble(float value)
{
    if (!std::isfinite(value)) return double(value);
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value);
    return std::strtod(std::string(text, written.ptr).c_str(), nullptr);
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
