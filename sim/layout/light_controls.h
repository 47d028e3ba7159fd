// A plug-in light's settings by their panel names: a scene's "controls" applied through the
// light's own panel, as a user sets them, and a light's settings saved short, without what holds
// the server's defaults. Neither knows any light's blocks: what differs from the defaults is told
// by a bare instance of the same server, and a form is saved only when a bare instance given it
// saves what the light saves.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace sim {

class Host;
struct LightInstance;

// Applies `controls` ({"Light Quality": 8, "Front/Image Seam Angle": {"keys": [[0, 30]]}}) to the
// light through its panel, in the panel's order, so that a control comes after the one that
// enables it. A control that keeps another value than given is a warning of the host's; with
// `place` null (a bare instance) nothing is told. SimError naming `place` and the control.
void applyControls(Host& host, LightInstance& light, const nlohmann::ordered_json& controls, const char* place);
void applyControls(Host& host, LightInstance& light, const nlohmann::ordered_json& controls, const std::string& place);

// After the light's save: keeps its whole save as its fullSettings, then leaves in the scene only
// what differs from the server's defaults. A light saved as controls keeps the controls the scene
// named (with their values now) and every other control that differs from a bare instance's, and
// of its blocks only those the controls do not give; a light saved as blocks keeps the blocks the
// scene gave and those that differ from a bare instance's (so does a light without a panel). Blocks
// the light does not read stay.
void leaveOutDefaults(Host& host, LightInstance& light);

} // namespace sim
