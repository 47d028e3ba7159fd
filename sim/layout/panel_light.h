// A plug-in light's settings panel, opened as Layout opens it: the light's "LightInterface"
// server activated for the light's instance builds the panel.
#pragma once

#include <string>

#include "services/panels/panel.h"

namespace sim {

class Host;
class ItemList;
struct Item;
struct LightInstance;

// SimError naming the light when the activation fails or builds no panel of the host's.
Panel& openLightPanel(Host& host, const LightInstance& light);

// The scene's item `name`, or its light `name`; SimError naming `place` (the scene file) when
// there is none, with the one it was likely meant to be ("softbox": "Softbox").
Item& namedItem(ItemList& items, const std::string& name, const std::string& place);
Item& namedLight(ItemList& items, const std::string& name, const std::string& place);

// The scene's light item `name` that uses a plug-in server; SimError naming `place` (the scene
// file) when there is none, with the light it was likely meant to be ("softbox": "Softbox").
Item& namedPluginLight(ItemList& items, const std::string& name, const std::string& place);

// The instance of the scene's plug-in light `name`; SimError naming `place` (the scene file)
// when there is no such light or it uses no plug-in server.
LightInstance& pluginLight(Host& host, const std::string& name, const std::string& place);

} // namespace sim
