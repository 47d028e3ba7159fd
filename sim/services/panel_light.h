// A plug-in light's settings panel, opened as Layout opens it: the light's "LightInterface"
// server activated for the light's instance builds the panel.
#pragma once

#include <string>

#include "services/panel.h"

namespace sim {

class Host;
struct LightInstance;

// SimError naming the light when the activation fails or builds no panel of the host's.
Panel& openLightPanel(Host& host, const LightInstance& light);

// The instance of the scene's plug-in light `name`; SimError naming `place` (the scene file)
// when there is no such light or it uses no plug-in server.
LightInstance& pluginLight(Host& host, const std::string& name, const std::string& place);

} // namespace sim
