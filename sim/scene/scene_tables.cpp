/*
 * Translates a scene between JSON and its in-memory types through tables that pair a key with a
 * reader, a writer and, where the value is an object of its own, the order of its inner keys.
 * Control starts at the scene's table and descends: its items entry calls readItems, which makes
 * the items and runs the item table on each, and that table hands light, geometry and camera
 * objects to theirs. A reader reports bad input through its Place, and a writer returns null when
 * there is nothing to save. Items must exist with their type before their fields are read, and
 * parents are joined after the last item is made.
 */
#include "scene/scene_tables.h"

#include <cmath>
#include <limits>
#include <map>
#include <unordered_map>
#include <utility>

#include "rules/name_hints.h"
#include "scene/readable_json.h"

namespace sim::scene_json {

// The scene file's item types; "null" is an object marked as a null.
const std::map<std::string, int32_t> itemTypes = {
    {"object", kItemObject}, {"light", kItemLight}, {"camera", kItemCamera}, {"null", kItemObject}};
// Indexed by the falloff number a light stores. The reader and the writer both count on entries 0
// to 3 being there, so a change in the number of names must reach both.
const char* const* falloffNames = kFalloffNames;

std::string itemTypeName(const Item& item)
{
    // Tested before the type, because a null is stored with the object type and would otherwise be
    // saved as "object" and come back as an ordinary object.
    if (item.null) return "null";
    switch (item.type) {
    case kItemLight: return "light";
    case kItemCamera: return "camera";
    default: return "object";
    }
}

// Takes a falloff as its number or its name and returns the number; a name's number is its
// position in falloffNames.
int32_t falloff(const json& value, const Place& place)
{
    // Holds for 2 but not for 2.0, which the JSON library keeps as a floating-point number, so 2.0
    // goes on to be read as a text.
    if (value.is_number_integer()) return integer(value, place, 0, 3);
    std::string name = text(value, place);
    for (int32_t i = 0; i < 4; ++i)
        if (name == falloffNames[i]) return i;
    // Nothing is returned after this, so the function relies on fail not coming back.
    place.fail("unknown falloff \"" + name + "\" (none, linear, inverseDistance, inverseSquare)");
}

// The server a light names, by its server name or its user-visible name.
std::string knownLightServer(const std::string& name, const LightServers& servers, const Place& place)
{
    // Both names and the printed list are gathered during the search, but are used only when no
    // server matches. They are complete by then, since a match returns early.
    std::vector<std::string> names;
    std::string listed;
    for (const LightServerName& server : servers) {
        // The first server that matches by either name wins. What is returned is the server name
        // even when the user-visible name was given, so a light holds one spelling whichever the
        // file used. An empty user name is kept from matching an empty request.
        if (name == server.server || (!server.userName.empty() && name == server.userName)) return server.server;
        names.push_back(server.server);
        // Builds a list such as "a" ("Soft"), "b": a comma goes before each server but the first,
        // and a user-visible name follows in brackets when there is one.
        listed += (listed.empty() ? "\"" : ", \"") + server.server + "\"";
        if (!server.userName.empty()) {
            names.push_back(server.userName);
            listed += " (\"" + server.userName + "\")";
        }
    }
    std::string hint = nameHint(name, names);
    // rfind with position 0 tests only the start of the hint, so a hint that does not open with a
    // suggestion is dropped.
    if (hint.rfind(" (did you mean", 0) != 0) hint.clear(); // the servers are listed below
    place.fail("no light server \"" + name + "\" in the module" + hint + "; the light servers: " + listed);
}

const FieldTable<RenderOptions>& renderFields()
{
    using R = RenderOptions;
    // Built once, on the first call, and kept for the life of the program, so the reference handed
    // out stays valid. A thread count of 0 or less is written as null, because the reader's bounds
    // start at 1 and a saved 0 could not be read back.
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
             // Zero passes; only a value below it is refused.
             if (r.shutter < 0.0) at.fail("the shutter cannot be negative");
         },
         [](const R& r) -> json { return r.shutter; }},
    }};
    return table;
}

const FieldTable<LightProperties>& lightFields()
{
    using L = LightProperties;
    // The falloff is clamped to 0..3 before it picks a name, so a light holding 7 is saved under
    // entry 3 instead of reading past the names. Settings are written only for a light with a
    // server, which matches the rule readLight applies when reading.
    static const FieldTable<L> table{"light field", {
        {"color", [](const json& v, L& l, const Place& at, const Reading&) { l.color = vectorTrack(v, at, {1.0, 1.0, 1.0}); },
         [](const L& l) -> json { return trackJson(l.color); }, trackKeys},
        {"intensity", [](const json& v, L& l, const Place& at, const Reading&) { l.intensity = scalarTrack(v, at, 1.0); },
         [](const L& l) -> json { return trackJson(l.intensity); }, trackKeys},
        {"range", [](const json& v, L& l, const Place& at, const Reading&) { l.range = scalarTrack(v, at, 1.0); },
         [](const L& l) -> json { return trackJson(l.range); }, trackKeys},
        {"falloff", [](const json& v, L& l, const Place& at, const Reading&) { l.falloff = falloff(v, at); },
         [](const L& l) -> json { return falloffNames[std::clamp(l.falloff, 0, 3)]; }},
        {"server",
         [](const json& v, L& l, const Place& at, const Reading& reading) {
             l.server = text(v, at);
             // Without a list of servers the name is kept as written and not checked. With one, an
             // unknown name fails and a user-visible name is replaced by the server name.
             if (reading.lightServers != nullptr) l.server = knownLightServer(l.server, *reading.lightServers, at);
         },
         [](const L& l) -> json { return !l.server.empty() ? json(l.server) : json(); }},
        {kControlsKey,
         [](const json& v, L& l, const Place& at, const Reading&) {
             // A JSON null is refused here too, so null controls in memory can only mean that none
             // were read; readLight and the writer rely on that. An empty object is still an
             // object and counts as given.
             if (!v.is_object()) at.fail("expected an object of panel controls by their names, {\"Light Quality\": 8}");
             l.controls = v; // in the file's order once the file is read (loadSceneFile)
         },
         [](const L& l) -> json { return !l.controls.is_null() ? json(l.controls) : json(); }},
        {"settings",
         [](const json& v, L& l, const Place& at, const Reading&) { l.settings = blockTreeFromJson(v, at.text()); },
         [](const L& l) -> json { return !l.server.empty() ? json(blockTreeToJson(l.settings)) : json(); },
         blockJsonKeys},
        {"network", [](const json& v, L& l, const Place&, const Reading&) { l.network = v; }, // the node services'
         [](const L& l) -> json { return !l.network.is_null() ? json(l.network) : json(); }},
    },
    "; a plug-in light's own settings go in \"controls\", by the names its panel shows "
    "(`layout-sim panel SCENE --light NAME`): \"controls\": {\"Light Quality\": 8}"};
    return table;
}

// A shape's own object: {"size": [...]} or {"radius": r}.
const FieldTable<Geometry>& planeFields()
{
    static const FieldTable<Geometry> table{"field", {
        {"size",
         [](const json& v, Geometry& g, const Place& at, const Reading&) {
             std::vector<double> size = positiveNumbers(v, at, 2);
             // The plane lies in x and z, so the file's two numbers go to the first and third
             // sizes: [4, 2] becomes {4, 0, 2}, and the writer takes the same two back out. The
             // whole geometry is replaced, which also clears the radius, so the albedo is passed
             // along in case it was read before the shape.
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
             // Sets the shape along with its size, which is what readShape and the geometry reader
             // look at to tell whether a shape was given. The albedo already read is carried over.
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
             // The sizes are zeroed because a sphere is described by its radius alone; the albedo
             // is carried over as for the other shapes.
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
    // The shape is still None until a shape's reader has set it, so in {"plane": ..., "box": ...}
    // whichever is read second fails here. This needs a geometry that starts without a shape.
    if (geometry.shape != Geometry::Shape::None) place.fail("a geometry has one shape");
    // The table comes in as a template argument, so each shape gets a plain function with the
    // signature a table entry expects.
    readFields(value, geometry, place, fields(), reading);
}

// Gives the key order of the shape's own object as a function, so the inner table is asked for
// when the order is needed and not while the outer table is being built.
template <const FieldTable<Geometry>& (*fields)()>
std::vector<std::string> shapeOrder() { return savedOrderOf(fields()); }

const FieldTable<Geometry>& geometryFields()
{
    using G = Geometry;
    // At most one of the three shape writers returns an object, the one for the current shape; the
    // others return null. The albedo is written whatever the shape is.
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
             // The fault is placed at the component, so in [0.5, -0.1, 0.5] it points at index 1.
             // There is no upper limit here: values above 1 pass.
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
             // Both ends are excluded: a view of 0 degrees has no width, and the tangent of half
             // of 180 degrees has no finite value.
             if (c.fov <= 0.0 || c.fov >= 180.0) at.fail("expected degrees above 0 and below 180");
         },
         [](const C& c) -> json { return c.fov; }},
        {"exposure",
         [](const json& v, C& c, const Place& at, const Reading&) {
             c.exposure = number(v, at);
             // An exposure of 0 is accepted.
             if (c.exposure < 0.0) at.fail("an exposure cannot be negative");
         },
         [](const C& c) -> json { return c.exposure; }},
    }};
    return table;
}

void readViewColor(const json& value, Item& item, const Place& at, const Reading&)
{
    // The alpha must be given: three components are refused, not completed with a default.
    if (!value.is_array() || value.size() != 4) at.fail("expected [r, g, b, a]");
    for (size_t i = 0; i < 4; ++i) {
        // Kept as a float: beyond its range the value would be saved as null.
        const double component = number(value[i], at[i]);
        // Written as a negated "within range" so that a NaN, which fails every comparison, is
        // refused too. 1e39 stops here, before a cast whose result C++ leaves undefined for a
        // value out of range. Components below 0 or above 1 pass.
        if (!(std::abs(component) <= double(std::numeric_limits<float>::max())))
            at[i].fail("expected a number within the float range (about 3.4e38)");
        item.viewColor[i] = float(component);
    }
}

void readLight(const json& value, Item& item, const Place& at, const Reading& reading)
{
    // Depends on the item's type being set already, which readItems does when it makes the item.
    if (item.type != kItemLight) at.fail("only a light item has light fields");
    readFields(value, item.light, at, lightFields(), reading);
    // Checked once the whole light is read, because the server may stand after the settings in the
    // file. The same holds for the controls below, where even an empty object needs a server.
    if (!item.light.settings.empty() && item.light.server.empty())
        (at / "settings").fail("settings need a \"server\"");
    if (!item.light.controls.is_null() && item.light.server.empty())
        (at / "controls").fail("controls are a plug-in light's: they need a \"server\"");
}

const FieldTable<Item>& itemFields()
{
    // The readers for light, geometry and camera refuse an item of the wrong type, and their
    // writers return null for it, so an item is not saved with an object it could not read back.
    static const FieldTable<Item> table{"item field", {
        // The name, type and parent are read as the item is made (readItems).
        {"name", nullptr, [](const Item& item) -> json { return item.name; }},
        {"type", nullptr, [](const Item& item) -> json { return itemTypeName(item); }},
        {"parent", nullptr,
         [](const Item& item) -> json { return item.parent != nullptr ? json(item.parent->name) : json(); }},
        {"position",
         [](const json& v, Item& item, const Place& at, const Reading&) { item.position = vectorTrack(v, at, {0.0, 0.0, 0.0}); },
         [](const Item& item) -> json { return trackJson(item.position); }, trackKeys},
        {"rotation",
         [](const json& v, Item& item, const Place& at, const Reading&) { item.rotation = vectorTrack(v, at, {0.0, 0.0, 0.0}); },
         [](const Item& item) -> json { return trackJson(item.rotation); }, trackKeys},
        {"scale",
         [](const json& v, Item& item, const Place& at, const Reading&) { item.scale = vectorTrack(v, at, {1.0, 1.0, 1.0}); },
         [](const Item& item) -> json { return trackJson(item.scale); }, trackKeys},
        {"viewColor", readViewColor,
         [](const Item& item) -> json {
             // Widening a float to a double shows its rounding: 0.1 would come out as
             // 0.10000000149011612. The components therefore go through shortestDouble before they
             // are saved.
             return {shortestDouble(item.viewColor[0]), shortestDouble(item.viewColor[1]),
                     shortestDouble(item.viewColor[2]), shortestDouble(item.viewColor[3])};
         }},
        {"light", readLight,
         [](const Item& item) -> json { return item.type == kItemLight ? json(writeFields(item.light, lightFields())) : json(); },
         [] { return savedOrderOf(lightFields()); }},
        {"geometry",
         [](const json& v, Item& item, const Place& at, const Reading& reading) {
             // The null flag needs its own test, since a null has the object type as well.
             if (item.type != kItemObject || item.null) at.fail("only an object item has a geometry");
             readFields(v, item.geometry, at, geometryFields(), reading);
             // Checked after all the geometry's fields are read, so a geometry that holds just an
             // albedo is refused.
             if (item.geometry.shape == Geometry::Shape::None)
                 at.fail("missing a shape (\"plane\", \"box\" or \"sphere\")");
         },
         [](const Item& item) -> json {
             // The empty braces make a null JSON value, not an empty object. An object without a
             // shape thus writes no geometry, which the reader would refuse for its missing shape.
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

// Works in two passes: the first makes the items and notes their parents' names, the second turns
// the names into pointers. A child may therefore stand before its parent in the file.
void readItems(const json& value, Scene& scene, const Place& place, const Reading& reading)
{
    if (!value.is_array()) place.fail("expected an array of items");
    // Holds one name per item, matched to it by index in the second pass. That needs a scene with
    // no items at the start and exactly one entry added here for each item made.
    std::vector<std::string> parents;
    for (size_t i = 0; i < value.size(); ++i) {
        const json& entry = value[i];
        Place at = place[i];
        expectObject(entry, at);
        // Both keys are checked first because indexing a const JSON object with a key it does not
        // have is undefined behaviour.
        if (!entry.contains("name")) at.fail("missing \"name\"");
        if (!entry.contains("type")) at.fail("missing \"type\"");
        std::string name = text(entry["name"], at / "name");
        if (name.empty()) (at / "name").fail("an item needs a name");
        // Names must be unique, since a parent is found by name alone.
        if (scene.items.find(name) != nullptr) (at / "name").fail("a second item named \"" + name + "\"");
        // From here on faults are placed by the item's name; until the name is known to be usable
        // they are placed by its index.
        at = place[name];
        std::string type = text(entry["type"], at / "type");
        auto known = itemTypes.find(type);
        if (known == itemTypes.end())
            (at / "type").fail("unknown item type \"" + type + "\" (object, light, camera, null)");
        // A null goes through addNull, so the type the table holds for "null" is not used here.
        Item& item = type == "null" ? scene.items.addNull(name) : scene.items.add(name, known->second);
        // A missing or null parent is noted as an empty name, which the second pass skips.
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
    // Parents are found as pointers while the chains are kept by index; this map leads from one to
    // the other without a search through the items for each parent.
    std::unordered_map<const Item*, size_t> indexOf;
    for (size_t i = 0; i < items.size(); ++i) indexOf.emplace(items[i].get(), i);
    std::vector<size_t> top(items.size());
    // Each item starts as the top of a chain of its own.
    for (size_t i = 0; i < top.size(); ++i) top[i] = i;
    // Finds the root first, then walks the same path again and points each step straight at it.
    // With top = {1, 2, 2}, asking for 0 returns 2 and leaves {2, 2, 2}.
    auto topOf = [&top](size_t i) {
        size_t root = i;
        while (top[root] != root) root = top[root];
        while (top[i] != root) i = std::exchange(top[i], root);
        return root;
    };
    for (size_t i = 0; i < items.size(); ++i) {
        // The item stays its own top.
        if (parents[i].empty()) continue;
        Place at = place[items[i]->name] / "parent";
        Item* parent = scene.items.find(parents[i]);
        if (parent == nullptr) {
            // Gathered only on failure, to suggest a similar name.
            std::vector<std::string> names;
            for (const auto& item : items) names.push_back(item->name);
            at.fail("unknown parent \"" + parents[i] + "\"" + nameHint(parents[i], names, "items:"));
        }
        const size_t parentTop = topOf(indexOf.at(parent));
        // Say A, B and C have the parents B, C and A. Joining A makes B its top and joining B
        // makes C its top; for C, the parent A leads through B to C itself, so C fails. An item
        // that names itself as parent is caught as well, being its own top.
        if (parentTop == i) at.fail("parent \"" + parents[i] + "\" makes a loop");
        // Set only after the loop check: a loop among the tops would keep topOf from ever ending.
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
             // Equal ends are allowed: [5, 5] is a range of one frame.
             if (s.lastFrame < s.firstFrame) at.fail("the last frame comes before the first");
         },
         [](const S& s) -> json { return {s.firstFrame, s.lastFrame}; }},
        {"time",
         [](const json& v, S& s, const Place& at, const Reading&) {
             s.time = number(v, at);
             // The limits in the message are written out by hand and must be changed together with
             // kMaxSceneTime.
             if (std::abs(s.time) > kMaxSceneTime) at.fail("expected a time from -1000000 to 1000000 seconds");
         },
         [](const S& s) -> json { return s.time; }},
        {"render", [](const json& v, S& s, const Place& at, const Reading& r) { readFields(v, s.render, at, renderFields(), r); },
         [](const S& s) -> json { return writeFields(s.render, renderFields()); },
         [] { return savedOrderOf(renderFields()); }},
        {kItemsKey, readItems,
         [](const S& s) {
             // Starts as an explicit array because a default JSON value is null: a scene without
             // items is saved as [], which readItems accepts, where it would refuse null.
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

} // namespace sim::scene_json
