/*
 * Turns the calls a module makes while drawing into lists of lines and quads that can be inspected
 * afterwards. The constructor fills a table of function pointers whose data pointer leads back to
 * the recorder, so each static callback can recover its object. Colour and coordinate item are
 * sticky state: setting them affects later shapes, while shapes already recorded keep their own
 * copies. Points are stored exactly as passed, with their coordinate code; itemToWorld does the
 * conversion separately, for a given time.
 */
#include "services/drawing/custom_draw.h"

#include <cmath>
#include <string>

#include "rules/guards.h"
#include "rules/host_rules.h"

namespace sim {

namespace {

Vec3 point(const double p[3]) { return {p[0], p[1], p[2]}; }

double length(const Vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

} // namespace

DrawRecorder::DrawRecorder(int32_t flags, const ItemList* items) : items_(items)
{
    access_.view = kUnreadInt;
    access_.flags = flags;
    // The callbacks cast their data argument back to DrawRecorder, so this pointer must stay valid
    // while the table is in use; a copied recorder would still point at the original.
    access_.dispData = this;
    access_.setColor = &DrawRecorder::setColor;
    guard<"CustomDrawAccess", 4, "setPattern">(access_.setPattern);
    guard<"CustomDrawAccess", 5, "setTexture">(access_.setTexture);
    guard<"CustomDrawAccess", 6, "setUVs">(access_.setUVs);
    guard<"CustomDrawAccess", 7, "point">(access_.point);
    access_.line = &DrawRecorder::line;
    guard<"CustomDrawAccess", 9, "triangle">(access_.triangle);
    access_.quad = &DrawRecorder::quad;
    guard<"CustomDrawAccess", 11, "circle">(access_.circle);
    guard<"CustomDrawAccess", 12, "text">(access_.text);
    for (size_t i = 0; i < 3; ++i) access_.viewPos[i] = access_.viewDir[i] = kUnreadDouble;
    access_.setCSysItem = &DrawRecorder::setCSysItem;
    guard<"CustomDrawAccess", 16, "polygon">(access_.polygon);
    guard<"CustomDrawAccess", 17, "polyIndexed">(access_.polyIndexed);
    guard<"CustomDrawAccess", 18, "setDrawMode">(access_.setDrawMode);
    guard<"CustomDrawAccess", 19, "disk">(access_.disk);
}

// Runs before a shape is stored, so a refused call leaves the lists unchanged. The null test
// precedes the finiteness test because the latter reads three doubles through the pointer.
bool DrawRecorder::acceptable(int32_t coordinates, std::initializer_list<const double*> points,
                              const char* what) const
{
    HostRules& rules = HostRules::instance();
    rules.requireInterfaceThread(what);
    if (coordinates != kDrawWorldCoordinates && coordinates != kDrawItemCoordinates) {
        rules.violation(std::string(what) + " with the unknown coordinate code " + std::to_string(coordinates));
        return false;
    }
    if (coordinates == kDrawItemCoordinates && item_ == nullptr) {
        rules.violation(std::string(what) + " in item coordinates before any setCSysItem");
        return false;
    }
    for (const double* p : points) {
        if (p == nullptr) {
            rules.violation(std::string(what) + " with a null point");
            return false;
        }
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
            rules.violation(std::string(what) + " with a point that is not finite");
            return false;
        }
    }
    return true;
}

void DrawRecorder::setColor(void* data, const float rgba[4])
{
    auto& self = *static_cast<DrawRecorder*>(data);
    HostRules::instance().requireInterfaceThread("custom draw setColor");
    if (rgba == nullptr) {
        HostRules::instance().violation("custom draw setColor with a null colour");
        return;
    }
    // Reached only with a non-null colour; a refused call leaves the previous one in force.
    // Components are stored without clamping.
    self.color_ = {rgba[0], rgba[1], rgba[2], rgba[3]};
}

void DrawRecorder::line(void* data, const double from[3], const double to[3], int32_t coordinates)
{
    auto& self = *static_cast<DrawRecorder*>(data);
    if (!self.acceptable(coordinates, {from, to}, "custom draw line")) return;
    // The current item is stored even for world coordinates, where it may be null.
    self.lines_.push_back({point(from), point(to), coordinates, self.item_, self.color_});
}

void DrawRecorder::quad(void* data, const double p0[3], const double p1[3], const double p2[3],
                        const double p3[3], int32_t coordinates)
{
    auto& self = *static_cast<DrawRecorder*>(data);
    if (!self.acceptable(coordinates, {p0, p1, p2, p3}, "custom draw quad")) return;
    self.quads_.push_back({{point(p0), point(p1), point(p2), point(p3)}, coordinates, self.item_, self.color_});
}

void DrawRecorder::setCSysItem(void* data, HostItemId item)
{
    auto& self = *static_cast<DrawRecorder*>(data);
    HostRules::instance().requireInterfaceThread("custom draw setCSysItem");
    // Without an item list only null is refused, since there is nothing to look the item up in.
    if (item == nullptr || (self.items_ != nullptr && self.items_->find(item) == nullptr)) {
        HostRules::instance().violation(std::string("custom draw setCSysItem with ") +
                                        (item == nullptr ? "a null item" : "an item not in the scene"));
        return;
    }
    self.item_ = item;
}

Vec3 itemToWorld(const Item& item, double time, const Vec3& p)
{
    // The world axes carry every ancestor's scale; keep their directions and the item's own scale.
    const WorldFrame frame = worldFrame(item, time);
    const Vec3 own = item.scale.at(time);
    const Vec3* axes[3] = {&frame.right, &frame.up, &frame.forward};
    Vec3 world = frame.position;
    for (size_t a = 0; a < 3; ++a) {
        const double axisLength = length(*axes[a]);
        // An axis scaled to zero has no direction to recover, and dividing by its length would
        // spoil the result; that component adds nothing.
        if (axisLength == 0.0) continue;
        // Dividing by the axis length cancels the combined scale. With p 5, own scale 2 and a
        // parent scale of 3, the axis is 6 long, along is 5 * 2 / 6, and the point moves 10 units,
        // not 30. A negative own scale counts by size only, so direction comes from the axis
        // alone.
        const double along = p[a] * std::fabs(own[a]) / axisLength;
        for (size_t i = 0; i < 3; ++i) world[i] += along * (*axes[a])[i];
    }
    return world;
}

} // namespace sim
