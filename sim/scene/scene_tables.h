// The scene file's field tables, one per object it describes: the scene, its render options, an
// item, a light, an object's geometry and its shapes, a camera. The scene file reads, writes and
// orders what it holds through them (scene/field_table.h).
#pragma once

#include "scene/field_table.h"

namespace sim::scene_json {

// Keys that more than the tables use: the items (required) and the user's own "extras" (kept as
// read, saved last).
inline constexpr const char* kItemsKey = "items";
inline constexpr const char* kExtrasKey = "extras";
inline constexpr const char* kControlsKey = "controls"; // a light's panel controls by name

const FieldTable<Scene>& sceneFields();
const FieldTable<RenderOptions>& renderFields();
const FieldTable<Item>& itemFields();
const FieldTable<LightProperties>& lightFields();
const FieldTable<Geometry>& geometryFields();
const FieldTable<Geometry>& planeFields();
const FieldTable<Geometry>& boxFields();
const FieldTable<Geometry>& sphereFields();
const FieldTable<CameraProperties>& cameraFields();

} // namespace sim::scene_json
