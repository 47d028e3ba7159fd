// The process-wide slots in which the Nodal Area Light's and the info node's activations keep the
// host's service tables (nodal/servers.h says which activation fills which slot).
//
// All slots are empty when the module is loaded, are written only by activations and are never
// released. Callbacks on any thread read them afterwards.
#pragma once

#include "host/node_services.h"
#include "host/value_services.h"
#include "light/light_core.h"

// The Nodal Area Light's own services.
extern LightServices nodalServices;

// Node services, one set shared by the Nodal Area Light and the info node.
struct NodeServices {
    const NodeEditorService* nodeEditor;
    const NodeService* node; // filled by whichever activation finds it empty first
    const NodeInputService* nodeInput;
    const NodeDrawService* nodeDraw;
    const ThreadService* threads;
    const NodeOutputService* nodeOutput; // filled by the info-node activation
};

extern NodeServices nodeServices;
