// The callbacks each server's activation writes into the host's handler record.
//
// Each light type and the info node define their own table next to their code; the activations
// copy every entry that is set and leave the host's entry in place where a table has none.
#pragma once

#include "host/light_handler.h"
#include "host/light_interface.h"
#include "host/node_handler.h"

struct LightHandlerCallbacks {
    // Instance functions.
    void* (*create)(void* privateData, void* context, HostError* errorText);
    void (*destroy)(void* instance);
    HostError (*copy)(void* to, void* from);
    HostError (*load)(void* instance, const LoadState* state);
    HostError (*save)(void* instance, const SaveState* state);
    const char* (*describe)(void* instance);
    // Render functions.
    HostError (*renderInit)(void* instance, int32_t mode);
    void (*renderCleanup)(void* instance);
    HostError (*newTime)(void* instance, int32_t frame, double time);
    // The record's own callbacks.
    uint32_t (*flags)(void* instance);
    HostError (*newFrame)(void* instance, const FrameInfo* frame, uint32_t* maxIlluminations,
                          const LightAccess* access);
    int32_t (*evaluate)(void* instance, const double spot[3], double fraction,
                        IlluminationSample* samples, const LightAccess* access);
    PreviewLight* (*preview)(void* instance);
};

struct LightPanelCallbacks {
    HostPanelId (*buildPanel)(void* instance); // the panel for the instance, or none
};

struct LightGizmoCallbacks {
    void (*draw)(void* instance, const CustomDrawAccess* access);
    const HostItemId* (*pickItems)(void* instance, const HostItemId* drawItems);
};

struct NodeHandlerCallbacks {
    void* (*create)(void* privateData, void* context, HostError* errorText);
    void (*destroy)(void* instance);
    HostError (*copy)(void* to, void* from);
    HostError (*load)(void* instance, const LoadState* state);
    HostError (*save)(void* instance, const SaveState* state);
    void (*evaluate)(void* instance, const NodalAccess* access, HostNodeOutputId output,
                     HostNodeValueId value);
};

extern const LightHandlerCallbacks nodalLightCallbacks;
extern const LightPanelCallbacks nodalPanelCallbacks;
extern const LightGizmoCallbacks nodalGizmoCallbacks;
extern const NodeHandlerCallbacks infoNodeCallbacks;
extern const LightHandlerCallbacks portalLightCallbacks;
extern const LightPanelCallbacks portalPanelCallbacks;
extern const LightGizmoCallbacks portalGizmoCallbacks;
