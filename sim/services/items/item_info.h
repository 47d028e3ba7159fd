// "LW Item Info 5", "LW Light Info 4" and "LW Interface Info 6": the scene's items as the module
// sees them. Each answers from the ItemList last bound (one host per process): bind... binds a
// list and returns the table, provide... offers that table in a registry.
// A handle that is not an item of that list is a broken host rule; the answer is then empty.
// Every entry a module has no business calling is a guard (sim/rules/guards.h).
#pragma once

#include "host/item_services.h"
#include "loading/registry.h"
#include "scene/items.h"

namespace sim {

// Real entries: parent; param with codes 1 position relative to the parent, 2/3/4 world right/
// up/forward axes carrying the scale of the item and its ancestors, 5 rotation (heading, pitch,
// bank) in radians, 6 the item's own scale, 7 pivot (always 0), 8 world position; chanGroup.
const ItemInfoService* bindItemInfo(ItemList& items);
void provideItemInfo(ServiceRegistry& registry, ItemList& items);

// Real entries: range at a time from the light's track, falloff its kind.
const LightInfoService* bindLightInfo(ItemList& items);
void provideLightInfo(ServiceRegistry& registry, ItemList& items);

// Real entry: itemColorRgba, the item's viewport colour. The record's data fields hold values a
// module must not read (kUnreadDouble, kUnreadInt, unreadPointer()).
const InterfaceInfoService* bindInterfaceInfo(ItemList& items);
void provideInterfaceInfo(ServiceRegistry& registry, ItemList& items);

} // namespace sim
