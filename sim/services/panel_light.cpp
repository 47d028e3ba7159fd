/*
 * Gets a light's settings panel by activating its panel server, then looking up the panel named in
 * the activation record.
 */
#include "services/panel_light.h"

#include "host.h"
#include "host_rules.h"

namespace sim {

Panel& openLightPanel(Host& host, Panels& panels, const LightInstance& light)
{
    const std::string place = "light \"" + light.item->name + "\"";
    LightInterfaceActivation activation = host.activateLightInterface(light.item->light.server, light.instance);
    if (activation.result != kActivationOk)
        throw SimError(place + ": its panel server did not activate (result " + std::to_string(activation.result) + ")");
    // Successful activation is not enough: the record's panel must also be one that `panels`
    // knows.
    Panel* panel = panels.find(activation.record.panel);
    if (panel == nullptr) throw SimError(place + ": its panel server built no panel");
    return *panel;
}

} // namespace sim
