// "LW Item Info 5", "LW Light Info 4" and "LW Interface Info 6": the scene's items as the module
// sees them. Each answers from the ItemList bound when it was provided (one host per process).
// A handle that is not an item of that list is a broken host rule; the answer is then empty.
#pragma once

#include "host/item_services.h"
#include "registry.h"
#include "scene/items.h"

namespace sim {

// Param codes: 1 position relative to the parent, 2/3/4 world right/up/forward axes carrying the
// scale of the item and its ancestors, 5 rotation (heading, pitch, bank) in radians, 6 the item's
// own scale, 7 pivot (always 0), 8 world position. first(kind, parent) walks the scene in order,
// only the children of `parent` when it is not null.
void provideItemInfo(ServiceRegistry& registry, ItemList& items);

// Range, colour and intensity at a time from the light's tracks; falloff its kind.
void provideLightInfo(ServiceRegistry& registry, ItemList& items);

// itemColor: the item's viewport colour.
void provideInterfaceInfo(ServiceRegistry& registry, ItemList& items);

} // namespace sim
