// The Nodal Area Light Info node: outputs the geometry of the sample that a Nodal Area Light is
// evaluating on the calling render thread. It keeps no settings of its own.
#pragma once

#include "host/handles.h"
#include "host/node_handler.h"

struct InfoNodeInstance {
    HostNodeId node;                       // the node this instance belongs to
    HostNodeOutputId lightPositionOutput;  // "Light Position"
    HostNodeOutputId originOutput;         // "Origin"
    HostNodeOutputId directionOutput;      // "Direction"
    HostNodeOutputId worldSpotOutput;      // "World Spot"
    HostNodeOutputId qualityOutput;        // "Quality"
    HostNodeOutputId uOutput;              // "U"
    HostNodeOutputId vOutput;              // "V"
    HostNodeOutputId distanceOutput;       // "Distance"
    HostNodeOutputId cosineOutput;         // "Cosine"
    HostNodeOutputId lightSideOutput;      // "Light Side"
};

void* createInfoNode(void* privateData, void* node, HostError* errorText);
void destroyInfoNode(void* instance);
void evaluateInfoNode(void* instance, const NodalAccess* access, HostNodeOutputId output,
                      HostNodeValueId value);
