#include "scene/items.h"

#include <cmath>
#include <numbers>

namespace sim {

namespace {

using Matrix = std::array<Vec3, 3>; // columns

Vec3 times(const Matrix& m, const Vec3& v)
{
    Vec3 out{};
    for (size_t row = 0; row < 3; ++row)
        out[row] = m[0][row] * v[0] + m[1][row] * v[1] + m[2][row] * v[2];
    return out;
}

Matrix multiply(const Matrix& a, const Matrix& b)
{
    return {times(a, b[0]), times(a, b[1]), times(a, b[2])};
}

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

// Each turns by the left-hand rule: about y, +z toward +x; about x, +y toward +z; about z, +x
// toward +y.
Matrix aboutY(double angle)
{
    double c = std::cos(angle), s = std::sin(angle);
    return {Vec3{c, 0.0, -s}, Vec3{0.0, 1.0, 0.0}, Vec3{s, 0.0, c}};
}

Matrix aboutX(double angle)
{
    double c = std::cos(angle), s = std::sin(angle);
    return {Vec3{1.0, 0.0, 0.0}, Vec3{0.0, c, s}, Vec3{0.0, -s, c}};
}

Matrix aboutZ(double angle)
{
    double c = std::cos(angle), s = std::sin(angle);
    return {Vec3{c, s, 0.0}, Vec3{-s, c, 0.0}, Vec3{0.0, 0.0, 1.0}};
}

// The item's linear transform (rotation and scale, no parent) and its world placement.
struct Placement {
    Matrix linear;
    Vec3 position;
};

// The item's own placement, in its parent's frame.
Placement localPlacement(const Item& item, double time)
{
    Matrix own = rotationAxes(item.rotation.at(time));
    Vec3 scale = item.scale.at(time);
    for (size_t axis = 0; axis < 3; ++axis)
        for (double& component : own[axis]) component *= scale[axis];
    return {own, item.position.at(time)};
}

// Composed from the top of the item's chain of parents down, in a loop: a scene file decides how
// long the chain is, and a recursion as deep would end in a stack overflow.
Placement worldPlacement(const Item& item, double time)
{
    std::vector<const Item*> chain;
    for (const Item* up = &item; up != nullptr; up = up->parent) chain.push_back(up);
    Placement world = localPlacement(*chain.back(), time);
    for (size_t k = chain.size() - 1; k-- > 0;) {
        const Placement own = localPlacement(*chain[k], time);
        Vec3 moved = times(world.linear, own.position);
        for (size_t i = 0; i < 3; ++i) moved[i] += world.position[i];
        world = {multiply(world.linear, own.linear), moved};
    }
    return world;
}

} // namespace

double CameraProperties::halfWidth() const { return std::tan(0.5 * fov * std::numbers::pi / 180.0); }

std::array<Vec3, 3> rotationAxes(const Vec3& headingPitchBank)
{
    // Read from the right, as vectors meet it: bank, then pitch, then heading, about fixed axes.
    return multiply(multiply(aboutY(radians(headingPitchBank[0])), aboutX(radians(headingPitchBank[1]))),
                    aboutZ(radians(headingPitchBank[2])));
}

namespace {
thread_local const PlacedItemScope* placedItem = nullptr;
} // namespace

// Keeps references only: the item and the frame must outlive the scope. Scopes must end in the
// reverse of their order, on the same thread.
PlacedItemScope::PlacedItemScope(const Item& placed, double at, const WorldFrame& placedFrame)
    : item(placed), time(at), frame(placedFrame), outer_(placedItem)
{
    placedItem = this;
}

PlacedItemScope::~PlacedItemScope() { placedItem = outer_; }

std::optional<Vec3> rotationToward(const Item& item, const Vec3& target, double time)
{
    const Vec3 from = worldPlacement(item, time).position;
    Vec3 toward{target[0] - from[0], target[1] - from[1], target[2] - from[2]};
    if (item.parent != nullptr) {
        // The direction in the parent's frame: solved by Cramer's rule over the parent's axes.
        const Matrix m = worldPlacement(*item.parent, time).linear;
        const auto det = [](const Vec3& a, const Vec3& b, const Vec3& c) {
            return a[0] * (b[1] * c[2] - b[2] * c[1]) - b[0] * (a[1] * c[2] - a[2] * c[1]) +
                   c[0] * (a[1] * b[2] - a[2] * b[1]);
        };
        const double d = det(m[0], m[1], m[2]);
        if (!(std::abs(d) > 1e-12)) return std::nullopt;
        toward = {det(toward, m[1], m[2]) / d, det(m[0], toward, m[2]) / d, det(m[0], m[1], toward) / d};
    }
    const double across = std::hypot(toward[0], toward[2]);
    if (!(across > 0.0 || std::abs(toward[1]) > 0.0)) return std::nullopt;
    const Vec3 now = item.rotation.at(time);
    // A positive heading turns +z toward +x; a positive pitch turns it toward -y.
    double heading = across > 0.0 ? std::atan2(toward[0], toward[2]) * 180.0 / std::numbers::pi : now[0];
    heading += 360.0 * std::round((now[0] - heading) / 360.0);
    const double pitch = std::atan2(-toward[1], across) * 180.0 / std::numbers::pi;
    return Vec3{heading, pitch, now[2]};
}

WorldFrame worldFrame(const Item& item, double time)
{
    if (placedItem != nullptr && &placedItem->item == &item && placedItem->time == time)
        return placedItem->frame;
    Placement placement = worldPlacement(item, time);
    return {placement.linear[0], placement.linear[1], placement.linear[2], placement.position};
}

Item& ItemList::add(std::string name, int32_t type, Item* parent)
{
    auto item = std::make_unique<Item>();
    item->name = std::move(name);
    item->type = type;
    item->parent = parent;
    if (type == kItemLight) item->viewColor = {1.0f, 0.85f, 0.3f, 1.0f};
    live_.add(item.get());
    byName_.emplace(item->name, item.get());
    items_.push_back(std::move(item));
    return *items_.back();
}

void ItemList::clear()
{
    items_.clear();
    byName_.clear();
    live_.clear();
}

Item* ItemList::find(const std::string& name) const
{
    const auto found = byName_.find(name);
    return found == byName_.end() ? nullptr : found->second;
}

Item* ItemList::find(HostItemId handle) const
{
    auto* item = reinterpret_cast<const Item*>(handle);
    // Only the address is compared, so a stale handle is never dereferenced.
    return live_.contains(item) ? const_cast<Item*>(item) : nullptr;
}

Item& ItemList::addNull(std::string name, Item* parent)
{
    Item& item = add(std::move(name), kItemObject, parent);
    item.null = true;
    return item;
}

} // namespace sim
