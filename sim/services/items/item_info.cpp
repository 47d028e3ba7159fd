/*
 * Answers a module's questions about scene items, lights and viewport colours through three
 * constant tables of function pointers. Each table has its own process-wide ItemList pointer, set
 * by its bind function, and the entries look up the handle in that list on every call. A failed
 * lookup is reported through HostRules, except for a null handle, and the entry then returns zero,
 * null or no falloff. The entries without a real answer are filled with guards.
 */
#include "services/items/item_info.h"

#include <atomic>
#include <cmath>
#include <numbers>

#include "rules/guards.h"
#include "rules/host_rules.h"

namespace sim {

namespace {

// One pointer per service, so binding one table does not change which list the other two answer
// from.
std::atomic<ItemList*> itemInfoItems{nullptr};
std::atomic<ItemList*> lightInfoItems{nullptr};
std::atomic<ItemList*> interfaceInfoItems{nullptr};

// A null handle gives null without a violation, as does a null handle with no list bound. A handle
// that is not null and cannot be found is reported, also when the reason is that no list is bound.
Item* findItem(const std::atomic<ItemList*>& list, HostItemId handle, const char* operation)
{
    ItemList* items = list.load();
    Item* item = items != nullptr ? items->find(handle) : nullptr;
    if (item == nullptr && handle != nullptr)
        HostRules::instance().violation(std::string(operation) + " with an unknown item handle");
    return item;
}

Item* findLight(HostItemId handle, const char* operation)
{
    Item* item = findItem(lightInfoItems, handle, operation);
    // The light entries read item->light, so an item of another kind is stopped here and its name
    // reported. The caller then sees null, just as for an unknown handle.
    if (item != nullptr && item->type != kItemLight) {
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

void itemParam(HostItemId handle, int32_t code, double time, double value[3])
{
    // Zeroed before anything can fail, so an unknown handle or code leaves three zeros and not the
    // caller's old contents.
    value[0] = value[1] = value[2] = 0.0;
    Item* item = findItem(itemInfoItems, handle, "Item Info param");
    if (item == nullptr) return;
    switch (code) {
    // Position, rotation and scale come straight from the item's own tracks; the axes and the
    // world position go through worldFrame.
    case kItemPosition: write(value, item->position.at(time)); break;
    case kItemRight: write(value, worldFrame(*item, time).right); break;
    case kItemUp: write(value, worldFrame(*item, time).up); break;
    case kItemForward: write(value, worldFrame(*item, time).forward); break;
    case kItemRotation: {
        // The track holds degrees. This is a local copy, so the conversion does not touch the
        // track: 90 degrees goes out as about 1.5708.
        Vec3 degrees = item->rotation.at(time);
        for (double& angle : degrees) angle *= std::numbers::pi / 180.0;
        write(value, degrees);
        break;
    }
    case kItemScaling: write(value, item->scale.at(time)); break;
    // The zeros written at the start are the answer.
    case kItemPivot: break;
    case kItemWorldPosition: write(value, worldFrame(*item, time).position); break;
    default:
        // Reported, but not fatal in this function: value keeps its zeros.
        HostRules::instance().violation("Item Info param with unknown code " + std::to_string(code));
    }
}

HostItemId itemParent(HostItemId handle)
{
    Item* item = findItem(itemInfoItems, handle, "Item Info parent");
    // Null stands both for an item without a parent and for a handle that was not found; only the
    // violation tells them apart.
    return item != nullptr && item->parent != nullptr ? item->parent->handle() : nullptr;
}

HostChannelGroupId itemChannelGroup(HostItemId handle)
{
    Item* item = findItem(itemInfoItems, handle, "Item Info chanGroup");
    return item != nullptr ? item->channelGroup : nullptr;
}

constexpr char kItemInfoName[] = "LW Item Info 5";

// One table shared by all binds. The number given to each guard is the entry's position in the
// record, so the gaps are the real entries: 4 is parent, 9 is param and 13 is chanGroup. An entry
// added or moved in the record shifts the numbers after it.
const ItemInfoService itemInfo = [] {
    ItemInfoService t{};
    guard<kItemInfoName, 0, "first">(t.first);
    guard<kItemInfoName, 1, "next">(t.next);
    guard<kItemInfoName, 2, "firstChild">(t.firstChild);
    guard<kItemInfoName, 3, "nextChild">(t.nextChild);
    t.parent = itemParent;
    guard<kItemInfoName, 5, "target">(t.target);
    guard<kItemInfoName, 6, "goal">(t.goal);
    guard<kItemInfoName, 7, "type">(t.type);
    guard<kItemInfoName, 8, "name">(t.name);
    t.param = itemParam;
    guard<kItemInfoName, 10, "limits">(t.limits);
    guard<kItemInfoName, 11, "getTag">(t.getTag);
    guard<kItemInfoName, 12, "setTag">(t.setTag);
    t.chanGroup = itemChannelGroup;
    guard<kItemInfoName, 14, "server">(t.server);
    guard<kItemInfoName, 15, "serverFlags">(t.serverFlags);
    guard<kItemInfoName, 16, "controller">(t.controller);
    guard<kItemInfoName, 17, "flags">(t.flags);
    guard<kItemInfoName, 18, "lookAhead">(t.lookAhead);
    guard<kItemInfoName, 19, "goalStrength">(t.goalStrength);
    guard<kItemInfoName, 20, "stiffness">(t.stiffness);
    guard<kItemInfoName, 21, "axisLocks">(t.axisLocks);
    guard<kItemInfoName, 22, "maxLookSteps">(t.maxLookSteps);
    guard<kItemInfoName, 23, "reliableDistance">(t.reliableDistance);
    guard<kItemInfoName, 24, "goalObjective">(t.goalObjective);
    guard<kItemInfoName, 25, "ikfkBlending">(t.ikfkBlending);
    guard<kItemInfoName, 26, "ikInitialState">(t.ikInitialState);
    guard<kItemInfoName, 27, "ikInitialStateFrame">(t.ikInitialStateFrame);
    guard<kItemInfoName, 28, "ikSoft">(t.ikSoft);
    guard<kItemInfoName, 29, "pole">(t.pole);
    guard<kItemInfoName, 30, "sameItem">(t.sameItem);
    guard<kItemInfoName, 31, "sameItemBlend">(t.sameItemBlend);
    guard<kItemInfoName, 32, "sameItemBlendMethod">(t.sameItemBlendMethod);
    guard<kItemInfoName, 33, "sameItemFlags">(t.sameItemFlags);
    return t;
}();

// ---- "LW Light Info 4" ----

double lightRange(HostItemId handle, double time)
{
    Item* light = findLight(handle, "Light Info range");
    // A range of 0 is also the answer for a handle that is not a light.
    return light != nullptr ? light->light.range.at(time) : 0.0;
}

int32_t lightFalloff(HostItemId handle)
{
    Item* light = findLight(handle, "Light Info falloff");
    return light != nullptr ? light->light.falloff : kFalloffNone;
}

constexpr char kLightInfoName[] = "LW Light Info 4";

// Numbered by position like the item table; the gap at 6 and 7 is range and falloff.
const LightInfoService lightInfo = [] {
    LightInfoService t{};
    guard<kLightInfoName, 0, "ambient">(t.ambient);
    guard<kLightInfoName, 1, "type">(t.type);
    guard<kLightInfoName, 2, "color">(t.color);
    guard<kLightInfoName, 3, "shadowType">(t.shadowType);
    guard<kLightInfoName, 4, "coneAngles">(t.coneAngles);
    guard<kLightInfoName, 5, "flags">(t.flags);
    t.range = lightRange;
    t.falloff = lightFalloff;
    guard<kLightInfoName, 8, "projImage">(t.projImage);
    guard<kLightInfoName, 9, "shadMapSize">(t.shadMapSize);
    guard<kLightInfoName, 10, "shadMapAngle">(t.shadMapAngle);
    guard<kLightInfoName, 11, "shadMapFuzz">(t.shadMapFuzz);
    guard<kLightInfoName, 12, "quality">(t.quality);
    guard<kLightInfoName, 13, "rawColor">(t.rawColor);
    guard<kLightInfoName, 14, "intensity">(t.intensity);
    guard<kLightInfoName, 15, "shadowColor">(t.shadowColor);
    return t;
}();

// ---- "LW Interface Info 6" ----

void interfaceItemColor(HostItemId handle, float rgba[4])
{
    // The one entry among these that demands the interface thread; the item and light entries make
    // no such check.
    HostRules::instance().requireInterfaceThread("Interface Info itemColorRgba");
    Item* item = findItem(interfaceInfoItems, handle, "Interface Info itemColorRgba");
    // All four components are written even without an item, so the caller gets 0, 0, 0, 0, with
    // the alpha zero too.
    for (size_t i = 0; i < 4; ++i) rgba[i] = item != nullptr ? item->viewColor[i] : 0.0f;
}

constexpr char kInterfaceInfoName[] = "LW Interface Info 6";

// The interface's state is nothing the module reads: every datum holds an unread value.
const InterfaceInfoService interfaceInfo = [] {
    // Data fields take up positions as well, so the guard numbers jump over them: curTime is 0 and
    // selItems 1, which makes itemFlags 2.
    InterfaceInfoService t{};
    t.curTime = kUnreadDouble;
    t.selItems = static_cast<const HostItemId*>(unreadPointer());
    guard<kInterfaceInfoName, 2, "itemFlags">(t.itemFlags);
    // These are positions 3, 4 and 5, and dynaUpdate is 6, so the next guard is 7.
    t.previewStart = t.previewEnd = t.previewStep = kUnreadInt;
    t.dynaUpdate = kUnreadInt;
    guard<kInterfaceInfoName, 7, "schemaPos">(t.schemaPos);
    guard<kInterfaceInfoName, 8, "itemVis">(t.itemVis);
    // The same marker value converted to unsigned, because these two fields are bit sets.
    t.displayFlags = t.generalFlags = uint32_t(kUnreadInt);
    t.boxThreshold = kUnreadInt;
    // A guard, unlike itemColorRgba at position 18, which is the colour query that answers.
    guard<kInterfaceInfoName, 12, "itemColor">(t.itemColor);
    guard<kInterfaceInfoName, 13, "setItemColorIndex">(t.setItemColorIndex);
    guard<kInterfaceInfoName, 14, "setItemColorCustom">(t.setItemColorCustom);
    t.alertLevel = t.autoKeyCreate = kUnreadInt;
    guard<kInterfaceInfoName, 17, "defaultItemTypeColor">(t.defaultItemTypeColor);
    t.itemColorRgba = interfaceItemColor;
    guard<kInterfaceInfoName, 19, "itemIconScale">(t.itemIconScale);
    return t;
}();

} // namespace

// The returned address is the same for every list. A module still holding the table from an
// earlier bind therefore gets its answers from the new list.
const ItemInfoService* bindItemInfo(ItemList& items)
{
    itemInfoItems.store(&items);
    return &itemInfo;
}

// Affects only the light entries; `items` has to outlive their use, since just its address is
// kept.
const LightInfoService* bindLightInfo(ItemList& items)
{
    lightInfoItems.store(&items);
    return &lightInfo;
}

const InterfaceInfoService* bindInterfaceInfo(ItemList& items)
{
    interfaceInfoItems.store(&items);
    return &interfaceInfo;
}

// Offering also binds, so the last provide or bind call decides which list is used, whichever
// registry the table was offered in.
void provideItemInfo(ServiceRegistry& registry, ItemList& items)
{
    registry.offer<ItemInfoService>(bindItemInfo(items));
}

void provideLightInfo(ServiceRegistry& registry, ItemList& items)
{
    registry.offer<LightInfoService>(bindLightInfo(items));
}

void provideInterfaceInfo(ServiceRegistry& registry, ItemList& items)
{
    registry.offer<InterfaceInfoService>(bindInterfaceInfo(items));
}

} // namespace sim
