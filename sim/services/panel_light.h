// A plug-in light's settings panel, opened as Layout opens it: the light's "LightInterface"
// server activated for the light's instance builds the panel.
#pragma once

#include "services/panel.h"

namespace sim {

class Host;
struct LightInstance;

// SimError naming the light when the activation fails or builds no panel of `panels`.
Panel& openLightPanel(Host& host, Panels& panels, const LightInstance& light);

} // namespace sim
