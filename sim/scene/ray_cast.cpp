/*
 * Finds the nearest object surface along a ray by testing the bound items one after another. The
 * item list is one atomic pointer shared by all threads, and must outlive the casts made while it
 * is bound. The time is kept per thread, so a thread calls setRayCastTime before casting, or it
 * casts at the time it last set, 0 at first.
 */
#include "scene/ray_cast.h"

#include <atomic>
#include <cmath>
#include <optional>

#include "rules/host_rules.h"
#include "scene/shapes.h"

namespace sim {

namespace {

std::atomic<const ItemList*> boundItems{nullptr};
thread_local double castTime = 0.0;

bool finite(const double v[3]) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

} // namespace

void bindRayCastItems(const ItemList* items) { boundItems.store(items); }

void setRayCastTime(double time) { castTime = time; }

double sceneRayCast(const double position[3], const double direction[3])
{
    if (position == nullptr || direction == nullptr || !finite(position) || !finite(direction)) {
        HostRules::instance().violation("rayCast with a null or non-finite position or direction");
        return -1.0;
    }
    const double length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] +
                                    direction[2] * direction[2]);
    // Squares of tiny components underflow, so a direction such as (1e-200, 0, 0) ends here too.
    if (!(length > 0.0)) {
        HostRules::instance().violation("rayCast with a direction of zero length");
        return -1.0;
    }
    const ItemList* items = boundItems.load();
    if (items == nullptr) return -1.0;
    // With a unit direction the ray parameter is the distance.
    const Ray ray{{position[0], position[1], position[2]},
                  {direction[0] / length, direction[1] / length, direction[2] / length}};
    std::optional<double> nearest;
    for (const auto& item : items->items()) {
        if (item->type != kItemObject) continue;
        std::optional<PlacedShape> shape = placeShape(*item, castTime);
        if (!shape) continue;
        // The nearest distance so far is the far limit of the next test. The new hit replaces it
        // without a comparison, so this relies on intersect keeping to that limit.
        if (std::optional<Hit> hit = intersect(*shape, ray, 0.0, nearest.value_or(INFINITY))) nearest = hit->t;
    }
    return nearest.value_or(-1.0);
}

} // namespace sim
