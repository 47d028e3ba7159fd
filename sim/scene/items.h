// The scene's items: objects, lights, cameras and nulls in a parent hierarchy, each with keyed
// position, rotation and scale. As in LightWave, a null is an object (item type kItemObject)
// without geometry; layout-sim marks it so that a scene file keeps "null" and "object" apart.
//
// Axes are Layout's: +x right, +y up, +z forward (a left-handed frame). Rotation is heading about
// y, then pitch about the turned x, then bank about the turned z, in degrees; each turns by the
// left-hand rule, so a positive heading turns +z toward +x, a positive pitch turns +z toward -y
// (nose down) and a positive bank turns +x toward +y. An item's world axes are its parent's
// linear transform applied to its own rotated and scaled axes, so they carry the scale of the
// item and of all its ancestors.
//
// Items are added and changed on the interface thread, never during a render; render threads
// read them without a lock.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "scene/block_tree.h"
#include "rules/live_handles.h"
#include "scene/track.h"
#include "host/handles.h"
#include "host/item_services.h"

namespace sim {

using Vec3 = std::array<double, 3>;

using VectorTrack = Track<Vec3>;
using ScalarTrack = Track<double>;

struct LightProperties {
    VectorTrack color{{1.0, 1.0, 1.0}, {}};
    ScalarTrack intensity{1.0, {}};
    ScalarTrack range{1.0, {}}; // world units
    int32_t falloff = kFalloffNone; // LightFalloff
    std::string server; // the LightHandler server; empty for a plain light
    BlockTree settings; // what the server's save wrote, as the scene keeps it
    // The light's panel controls by their paths ("Front/Image Seam Angle"), in the panel's units
    // and words, in the order the file gave them (null: none); the host applies them through the
    // light's panel after its settings, and writes back those that differ from the defaults.
    nlohmann::ordered_json controls;
    // A nodal light's node network in the scene file's JSON form (null: none); the host applies
    // it to the light's node editor and writes it back from there.
    nlohmann::json network;
};

// An object's solid shape for the renderer, in the item's own coordinates: a plane in the x-z
// plane with normal +y, a box or a sphere, each centred on the item's origin.
struct Geometry {
    enum class Shape { None, Plane, Box, Sphere };
    Shape shape = Shape::None;
    Vec3 size{0.0, 0.0, 0.0}; // plane: width (x), 0, depth (z); box: x, y, z; world units
    double radius = 0.0;      // sphere
    Vec3 albedo{0.7, 0.7, 0.7};
};

// A camera item's lens. The camera looks along its forward axis (+z) with its up axis (+y) up.
struct CameraProperties {
    double fov = 60.0;     // horizontal field of view, degrees, 0 < fov < 180
    double exposure = 1.0; // factor on the light the image records
    // tan(fov / 2): the picture's half width at distance 1.
    double halfWidth() const;
};

struct Item {
    std::string name;
    int32_t type = kItemObject; // ItemType
    bool null = false;          // an object that is a null: no geometry, drawn as a null
    Item* parent = nullptr;
    VectorTrack position;                  // relative to the parent
    VectorTrack rotation;                  // heading, pitch, bank in degrees
    VectorTrack scale{{1.0, 1.0, 1.0}, {}};
    std::array<float, 4> viewColor{0.6f, 0.6f, 0.6f, 1.0f}; // viewport colour, RGBA
    HostChannelGroupId channelGroup = nullptr; // the item's own group, given by the host
    LightProperties light;                     // lights only
    nlohmann::ordered_json extras; // the item's "extras" object, kept as read (key order too); null when none
    Geometry geometry;       // objects only
    CameraProperties camera; // cameras only

    HostItemId handle() const { return reinterpret_cast<HostItemId>(const_cast<Item*>(this)); }
};

// An item's placement at one time, in world space.
struct WorldFrame {
    Vec3 right, up, forward; // axes, lengths the accumulated scale
    Vec3 position;
};

// The item's own rotation matrix columns (right, up, forward) for heading, pitch, bank in
// degrees, before any scale.
std::array<Vec3, 3> rotationAxes(const Vec3& headingPitchBank);

// The heading and pitch, degrees, that turn the item's forward axis toward the world point
// `target` at `time` (in its parent's frame, so that its parents' turns are allowed for), with
// its bank as it is; the heading is the one nearest its heading now, so that keys between turn
// the short way. None when the point is at the item's position or its parents are scaled flat.
std::optional<Vec3> rotationToward(const Item& item, const Vec3& target, double time);

// The item's world frame at `time`: the calling thread's placed frame (PlacedItemScope) when it
// is of this item at this time, otherwise computed.
WorldFrame worldFrame(const Item& item, double time);

// While it lasts, the calling thread's world frame of one item at one time, so that worldFrame of
// that item at that time answers from it instead of computing it again: the host places the
// light once for each evaluate, and the module's queries of the light at the same time reuse it.
// Scopes nest; the frame must be worldFrame's own for the item at that time.
class PlacedItemScope {
public:
    PlacedItemScope(const Item& item, double time, const WorldFrame& frame);
    ~PlacedItemScope();
    PlacedItemScope(const PlacedItemScope&) = delete;
    PlacedItemScope& operator=(const PlacedItemScope&) = delete;

    const Item& item;
    const double time;
    const WorldFrame& frame;

private:
    const PlacedItemScope* outer_;
};

class ItemList {
public:
    // Appends an item (in scene order) and returns it; its address never changes.
    Item& add(std::string name, int32_t type, Item* parent = nullptr);
    // Appends a null: an object without geometry.
    Item& addNull(std::string name, Item* parent = nullptr);
    void clear();

    const std::vector<std::unique_ptr<Item>>& items() const { return items_; }
    Item* find(const std::string& name) const;
    // The item behind a handle, or null for one that is not an item of this list.
    Item* find(HostItemId handle) const;

private:
    std::vector<std::unique_ptr<Item>> items_;
    std::unordered_map<std::string, Item*> byName_; // the first item of each name
    LiveHandles live_;
};

} // namespace sim
