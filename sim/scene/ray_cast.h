// The light-access record's rayCast: the distance along a ray to the nearest surface of the
// scene's objects, with the renderer's shapes. Each thread casts at its own time, the time of
// the light call it is in; items are read without a lock, as during a render nothing changes.
#pragma once

#include "host/handles.h"
#include "scene/items.h"

namespace sim {

// Binds the items every ray cast sees (one host per process); null: none.
void bindRayCastItems(const ItemList* items);

// The scene time at which the calling thread's casts see the objects.
void setRayCastTime(double time);

// Distance from `position` along `direction` (any nonzero length; measured in units of world
// length) to the nearest surface of an object, or -1 when the ray meets none. A null, zero or
// non-finite argument is a broken host rule (answer -1). [any-thread]
double sceneRayCast(const double position[3], const double direction[3]);
inline HostRayCastFunc rayCastFunction() { return &sceneRayCast; }

} // namespace sim
