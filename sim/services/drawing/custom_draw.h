// The custom-drawing access handed to a light gizmo's draw callback: it records the lines and
// quadrilaterals the module draws, each with the colour and the coordinate item in force. Its
// real entries are setColor, line, quad and setCSysItem; every other operation is a guard, and
// the data a module does not read (view, viewPos, viewDir) hold unread values.
//
// Item coordinates (code 1) are those of the item set by setCSysItem; layout-sim maps them
// to world space with the item's world position and rotation and its own scale, but not its
// ancestors' scale, which a figure's points carry themselves (see itemToWorld). Drawing belongs on
// the interface thread; an unknown coordinate code, item coordinates with no item set, an item
// that is not in the scene or a point that is not finite is a broken host rule.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "host/light_interface.h"
#include "scene/items.h"

namespace sim {

using DrawColor = std::array<float, 4>; // red, green, blue, alpha

struct DrawnLine {
    Vec3 from, to;
    int32_t coordinates = kDrawWorldCoordinates;
    HostItemId item = nullptr; // the coordinate item in force
    DrawColor color{};
};

struct DrawnQuad {
    std::array<Vec3, 4> corners;
    int32_t coordinates = kDrawWorldCoordinates;
    HostItemId item = nullptr;
    DrawColor color{};
};

class DrawRecorder {
public:
    // `items`, when given, is where setCSysItem's items must be.
    explicit DrawRecorder(int32_t flags = 0, const ItemList* items = nullptr);
    DrawRecorder(const DrawRecorder&) = delete;
    DrawRecorder& operator=(const DrawRecorder&) = delete;

    const CustomDrawAccess& access() const { return access_; }
    const std::vector<DrawnLine>& lines() const { return lines_; }
    const std::vector<DrawnQuad>& quads() const { return quads_; }

private:
    static void setColor(void* data, const float rgba[4]);
    static void line(void* data, const double from[3], const double to[3], int32_t coordinates);
    static void quad(void* data, const double p0[3], const double p1[3], const double p2[3],
                     const double p3[3], int32_t coordinates);
    static void setCSysItem(void* data, HostItemId item);
    bool acceptable(int32_t coordinates, std::initializer_list<const double*> points, const char* what) const;

    CustomDrawAccess access_{};
    const ItemList* items_;
    DrawColor color_{1.0f, 1.0f, 1.0f, 1.0f};
    HostItemId item_ = nullptr;
    std::vector<DrawnLine> lines_;
    std::vector<DrawnQuad> quads_;
};

// A point in `item`'s drawing coordinates at `time`, in world space.
Vec3 itemToWorld(const Item& item, double time, const Vec3& point);

} // namespace sim
