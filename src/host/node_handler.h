// The node handler record and the nodal-access record.
#pragma once

#include <cstdint>

#include "handles.h"
#include "light_handler.h"

// The record handed to node evaluations, describing the point being shaded. Fields in record
// order; a field a caller has no value for stays 0.
struct NodalAccess {
    double worldSpot[3];       // the shaded spot, world coordinates
    double objectSpot[3];      // the spot in the shaded object's coordinates
    double geometricNormal[3]; // the surface's geometric normal
    double smoothNormal[3];    // the interpolated normal
    double worldNormal[3];     // the normal used for shading, world coordinates
    double raySource[3];       // where the ray that reached the spot starts
    double rayLength;          // the ray's length
    double rayCosine;          // cosine between the ray and the normal
    void* datum;               // the light-access datum a light hands on
    HostItemId item;           // the item whose network is evaluated
    double weight;             // evaluation weight; 1.0 for a light sample
    int32_t threadIndex;       // the calling render thread's index
    int32_t lightSample;       // 1 when a light evaluates the network for one of its samples
    HostRandomFunc random;     // the caller's random-number function
    double rayDirection[3];    // the ray's unit direction
};

// Connection type codes of node inputs and outputs.
enum NodeConnectionType : int32_t {
    kNodeColor = 1,   // three doubles
    kNodeScalar = 2,  // one double
    kNodeVector = 3,  // three doubles
    kNodeInteger = 4, // one int32
};

// The record a "NodeHandler" activation fills. Fields in record order.
struct NodeHandlerRecord {
    InstanceFunctions* instance; // the host's table; the module writes its entries
    ItemFunctions* item;         // not touched
    RenderFunctions* render;     // not touched
    // Sets the value of one output for one request: calls the "NodeOutputFuncs" value setting
    // with `value`. [render-thread]
    void (*evaluate)(void* instance, const NodalAccess* access, HostNodeOutputId output,
                     HostNodeValueId value);
    uint32_t (*flags)(void* instance); // not touched
};
