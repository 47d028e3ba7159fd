// Saving and loading a node network through the scene file's save and load states.
//
// The network writes its own blocks inside the block its owner opened (doubles through the states'
// writeDP and readDP, texts through writeStr and readStr):
//   "NODS" (Nodes) holding one "NDEF" (NodeDefinition) per node but the root, each with
//     "NTYP" (NodeType, text), "NNAM" (NodeName, text), then for host nodes one "NINP"
//     (NodeInput: the input's name, then its constant as 1 or 3 doubles) per input, "NCON"
//     (NodeConstant: 1 or 3 doubles) for constants and one "NKEY" (RampKey: position, red, green,
//     blue) per ramp key; for module nodes "NMOD" (ModuleData), a block of blocks in which the
//     module's own save writes;
//   "CONS" (Connections) holding one "CONN" (Connection: four texts: source node, output,
//     destination node, input) per connection; the root is the node "Root".
#pragma once

#include "host/scene_io.h"
#include "services/nodes/node_network.h"

namespace sim {

// Returns the module's error text unchanged if a module node's save fails.
HostError saveNetwork(const NodeNetwork& network, const SaveState& state);
// Replaces the network's nodes and connections with those read. On failure returns a static
// text; the network's services keep the full reason (NodeServices::lastError).
HostError loadNetwork(NodeNetwork& network, const LoadState& state);

} // namespace sim
