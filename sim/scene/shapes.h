// The renderer's solid shapes: an object's geometry placed by its world frame at one time, and
// where a ray meets it.
//
// A shape is intersected in the item's own coordinates: the ray is carried there through the
// inverse of the item's linear transform, which keeps the ray parameter t, so a hit's t is the
// same in world space. Surfaces are two-sided: a hit's normal faces the ray.
#pragma once

#include <array>
#include <optional>

#include "scene/items.h"

namespace sim {

struct Ray {
    Vec3 origin;
    Vec3 direction; // any length; points on the ray are origin + t · direction
};

struct Hit {
    double t = 0.0;
    Vec3 point{};
    Vec3 normal{}; // unit, facing the ray
};

// An object's geometry in world space at one time.
struct PlacedShape {
    const Item* item = nullptr;
    Geometry geometry;
    std::array<Vec3, 3> toLocal{}; // rows of the inverse linear transform
    Vec3 position{};
};

// The shape of `item` at `time`; none for an item without geometry or whose scale collapses it.
std::optional<PlacedShape> placeShape(const Item& item, double time);

// The nearest hit with tMin < t < tMax, if any.
std::optional<Hit> intersect(const PlacedShape& shape, const Ray& ray, double tMin, double tMax);

} // namespace sim
