/*
 * Answers modules' questions about scene items, lights and view colours through three constant
 * function tables. Each provide function stores the item list in the pointer belonging to its
 * table and then registers the table, and the table's functions look handles up in that list.
 * Lookups pass through findItem(), which reports an unknown handle, after which the caller gets a
 * neutral answer such as null or zero. The lists are borrowed, so they must outlive the calls made
 * through the tables.
 */
#include "item_info.h"

#include <atomic>
#include <cmath>
#include <numbers>

#include "host_rules.h"

namespace sim {

namespace {

// One pointer for each table, because the services are provided separately and may be given
// different lists.
std::atomic<ItemList*> itemInfoItems{nullptr};
std::atomic<ItemList*> lightInfoItems{nullptr};
std::atomic<ItemList*> interfaceInfoItems{nullptr};

Item* findItem(const std::atomic<ItemList*>& list, HostItemId handle, const char* operation)
{
    ItemList* items = list.load();
    Item* item = items != nullptr ? items->find(handle) : nullptr;
    // A null handle gives null without a report, as it can mean no item. A handle that is not null
    // is reported when no list is set, too.
    if (item == nullptr && handle != nullptr)
        HostRules::instance().violation(std::string(operation) + " with an unknown item handle");
    return item;
}

Item* findLight(HostItemId handle, const char* operation)
{
    Item* item = findItem(lightInfoItems, handle, operation);
    // The callers read the item's light settings straight away, so an item of another kind is
    // reported and turned into null here.
    if (item != nullptr && item->kind != kItemLight) {
        HostRules::instance().violation(std::string(operation) + " with item \"" + item->name +
                                        "\", which is not a light");
        return nullptr;
    }
    return item;
}

void write(double out[3], const Vec3& value)
{
    for (size_t i = 0; i < 3; ++i) out[i] = value[i];
}

// ---- "LW Item Info 5" ----

HostItemId itemFirst(int32_t kind, HostItemId parent)
{
    ItemList* items = itemInfoItems.load();
    if (items == nullptr) return nullptr;
    Item* parentItem = parent != nullptr ? findItem(itemInfoItems, parent, "Item Info first") : nullptr;
    // An unknown parent stops here; going on with a null parentItem would ask for the first item
    // as though no parent had been named.
    if (parent != nullptr && parentItem == nullptr) return nullptr;
    Item* item = items->first(kind, parentItem);
    return item != nullptr ? item->handle() : nullptr;
}

HostItemId itemNext(HostItemId handle)
{
    Item* item = findItem(itemInfoItems, handle, "Item Info next");
    if (item == nullptr) return nullptr;
    // The pointer is not null here: findItem() has just found the item through it, and nothing in
    // this file sets it back to null.
    Item* next = itemInfoItems.load()->next(*item);
    return next != nullptr ? next->handle() : nullptr;
}

const char* itemName(HostItemId handle)
{
    Item* item = findItem(itemInfoItems, handle, "Item Info name");
    return item != nullptr ? item->name.c_str() : nullptr;
}

int32_t itemKind(HostItemId handle)
{
    Item* item = findItem(itemInfoItems, handle, "Item Info kind");
    return item != nullptr ? item->kind : 0;
}

void itemParam(HostItemId handle, int32_t code, double time, double value[3])
{
    // Cleared first, so an unknown handle, an unknown code and the pivot case leave zeros and not
    // the caller's old values.
    value[0] = value[1] = value[2] = 0.0;
    Item* item = findItem(itemInfoItems, handle, "Item Info param");
    if (item == nullptr) return;
    switch (code) {
    // This is the item's own position channel, whereas kItemWorldPosition and the three directions
    // are taken from worldFrame().
    case kItemPosition: write(value, item->position.at(time)); break;
    case kItemRight: write(value, worldFrame(*item, time).right); break;
    case kItemUp: write(value, worldFrame(*item, time).up); break;
    case kItemForward: write(value, worldFrame(*item, time).forward); break;
    case kItemRotation: {
        Vec3 degrees = item->rotation.at(time);
        // Rotation is held in degrees and handed out in radians, so 90 becomes about 1.5708. After
        // this loop the variable holds radians despite its name.
        for (double& angle : degrees) angle *= std::numbers::pi / 180.0;
        write(value, degrees);
        break;
    }
    case kItemScaling: write(value, item->scale.at(time)); break;
    case kItemPivot: break;
    case kItemWorldPosition: write(value, worldFrame(*item, time).position); break;
    default:
        HostRules::instance().violation("Item Info param with unknown code " + std::to_string(code));
    }
}

HostItemId itemParent(HostItemId handle)
{
    Item* item = findItem(itemInfoItems, handle, "Item Info parent");
    return item != nullptr && item->parent != nullptr ? item->parent->handle() : nullptr;
}

HostChannelGroupId itemChannelGroup(HostItemId handle)
{
    Item* item = findItem(itemInfoItems, handle, "Item Info channelGroup");
    return item != nullptr ? item->channelGroup : nullptr;
}

// Filled by position. itemNext and itemParent have the same signature, so swapping them would
// compile and answer wrongly.
const ItemInfoService itemInfoTable = {itemFirst, itemNext, itemName, itemKind,
                                       itemParam, itemParent, itemChannelGroup};

// ---- "LW Light Info 4" ----

double lightRange(HostItemId handle, double time)
{
    Item* light = findLight(handle, "Light Info range");
    return light != nullptr ? light->light.range.at(time) : 0.0;
}

int32_t lightFalloff(HostItemId handle)
{
    Item* light = findLight(handle, "Light Info falloff");
    return light != nullptr ? light->light.falloff : kFalloffNone;
}

void lightColor(HostItemId handle, double time, double rgb[3])
{
    Item* light = findLight(handle, "Light Info color");
    // A handle that is no light gives black, so the output is written either way.
    write(rgb, light != nullptr ? light->light.color.at(time) : Vec3{});
}

double lightIntensity(HostItemId handle, double time)
{
    Item* light = findLight(handle, "Light Info intensity");
    return light != nullptr ? light->light.intensity.at(time) : 0.0;
}

// Also filled by position: lightRange and lightIntensity share a signature, so the compiler would
// not notice them exchanged.
const LightInfoService lightInfoTable = {lightRange, lightFalloff, lightColor, lightIntensity};

// ---- "LW Interface Info 6" ----

void interfaceItemColor(HostItemId handle, float rgba[4])
{
    // Unlike the item and light queries above, this one is restricted to the interface thread.
    HostRules::instance().requireInterfaceThread("Interface Info itemColor");
    Item* item = findItem(interfaceInfoItems, handle, "Interface Info itemColor");
    for (size_t i = 0; i < 4; ++i) rgba[i] = item != nullptr ? item->viewColor[i] : 0.0f;
}

const InterfaceInfoService interfaceInfoTable = {interfaceItemColor};

} // namespace

void provideItemInfo(ServiceRegistry& registry, ItemList& items)
{
    // Stored before the table is registered, so a module that obtains the table finds the list in
    // place.
    itemInfoItems.store(&items);
    // The cast only fits the type the registry takes. The table is a constant object, so writing
    // through this pointer would be undefined behaviour.
    registry.provide(kItemInfoService, const_cast<ItemInfoService*>(&itemInfoTable));
}

void provideLightInfo(ServiceRegistry& registry, ItemList& items)
{
    lightInfoItems.store(&items);
    registry.provide(kLightInfoService, const_cast<LightInfoService*>(&lightInfoTable));
}

void provideInterfaceInfo(ServiceRegistry& registry, ItemList& items)
{
    interfaceInfoItems.store(&items);
    registry.provide(kInterfaceInfoService, const_cast<InterfaceInfoService*>(&interfaceInfoTable));
}

} // namespace sim
