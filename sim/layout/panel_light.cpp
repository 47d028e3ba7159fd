/*
 * Finds the scene objects a settings panel belongs to, and opens that panel. The lookups build on
 * one another: a light is found by name, then checked for a plug-in server, then its instance is
 * created and fetched. A step that fails throws a SimError.
 */
#include "layout/panel_light.h"

#include "layout/host.h"
#include "rules/host_rules.h"
#include "scene/scene_file.h"
#include "rules/name_hints.h"

namespace sim {

Panel& openLightPanel(Host& host, const LightInstance& light)
{
    const std::string place = "light \"" + light.item->name + "\"";
    // The server is activated anew on each call; no panel opened before is remembered here.
    LightInterfaceActivation activation = host.activateLightInterface(light.item->light.server, light.instance);
    if (activation.result != kActivationOk)
        throw SimError(place + ": its panel server did not activate (result " + std::to_string(activation.result) + ")");
    // The panel is looked up among the host's own, so a record without one the host knows ends in
    // the error below.
    Panel* panel = host.panels().find(activation.record.panel);
    if (panel == nullptr) throw SimError(place + ": its panel server built no panel");
    return *panel;
}

Item& namedItem(ItemList& items, const std::string& name, const std::string& place)
{
    if (Item* item = items.find(name)) return *item;
    std::vector<std::string> names;
    for (const auto& candidate : items.items()) names.push_back(candidate->name);
    throw SimError(place + ": no item named \"" + name + "\"" + nameHint(name, names, "items:"));
}

Item& namedLight(ItemList& items, const std::string& name, const std::string& place)
{
    Item* item = items.find(name);
    // An item of that name that is not a light counts as missing, and the hint offers lights only.
    if (item != nullptr && item->type == kItemLight) return *item;
    std::vector<std::string> lights;
    for (const auto& candidate : items.items())
        if (candidate->type == kItemLight) lights.push_back(candidate->name);
    throw SimError(place + ": no light named \"" + name + "\"" + nameHint(name, lights, "lights:"));
}

Item& namedPluginLight(ItemList& items, const std::string& name, const std::string& place)
{
    Item& item = namedLight(items, name, place);
    if (item.light.server.empty()) throw SimError(place + ": light \"" + name + "\" uses no plug-in server");
    return item;
}

LightInstance& pluginLight(Host& host, const std::string& name, const std::string& place)
{
    // Called for its checks alone: a wrong name throws before instances are created.
    namedPluginLight(host.scene().items, name, place);
    host.createLightInstances();
    LightInstance* light = host.lightInstance(name);
    if (light == nullptr) throw SimError(place + ": light \"" + name + "\" has no instance");
    return *light;
}

} // namespace sim
