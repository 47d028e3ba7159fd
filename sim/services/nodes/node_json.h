// A node network in a scene file:
//   {"nodes": [{"name": "Info", "type": "OrvsAreaLightNode"},
//              {"name": "Ramp", "type": "ColorRamp", "keys": [{"position": 0, "color": [0,0,0]}]}],
//    "connections": [{"from": "Info.U", "to": "Ramp.Input"}, {"from": "Ramp.Color", "to": "Root.Color"}]}
// docs/node-networks.md describes every field.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "services/nodes/node_network.h"

namespace sim {

// Replaces the network's nodes and connections with those of `json`, without telling the update
// notifier. `where` names the JSON's place for errors (e.g. "scene.json: lights[0].network");
// throws SimError with one line naming the field.
void applyNetworkJson(NodeNetwork& network, const nlohmann::json& json, const std::string& where);

nlohmann::json networkToJson(const NodeNetwork& network);

} // namespace sim
