// The Nodal Area Light: a rectangular light whose every sample's colour, intensity and
// attenuation come from the light's own node network.
#pragma once

#include <cstdint>

#include "host/handles.h"
#include "host/light_handler.h"
#include "host/node_handler.h"
#include "light/light_core.h"

struct EmissionTableHolder;

// One per light item, zero-filled when allocated: the fields every light begins with, then the
// light's own.
struct NodalLightInstance : LightCore {
    HostNodeEditorId nodeEditor;      // the light's network; owned
    int32_t doubleSided;              // nonzero: the back side emits too
    HostNodeId rootNode;              // the network's root node, carrying the three inputs
    HostNodeInputId colorInput;       // "Color", a colour
    HostNodeInputId intensityInput;   // "Intensity", a scalar
    HostNodeInputId attenuationInput; // "Attenuation", a colour
    EmissionTableHolder* emission;    // what the network emits, for Emission-Guided; owned
};

void* createNodalLight(void* privateData, void* item, HostError* errorText);
void destroyNodalLight(void* instance);
HostError copyNodalLight(void* destination, void* source);
const char* describeNodalLight(void* instance);
uint32_t nodalLightFlags(void* instance);
HostError nodalRenderInit(void* instance, int32_t mode);
void nodalRenderCleanup(void* instance);
HostError nodalNewTime(void* instance, int32_t frame, double time);
HostError nodalNewFrame(void* instance, const FrameInfo* frame, uint32_t* maxIlluminations,
                        const LightAccess* access);
PreviewLight* nodalPreview(void* instance);
HostError loadNodalLight(void* instance, const LoadState* state);
HostError saveNodalLight(void* instance, const SaveState* state);
int32_t evaluateNodalLight(void* instance, const double spot[3], double fraction,
                           IlluminationSample* samples, const LightAccess* access);

// Callbacks handed to the node editor.
void nodalNetworkChanged(HostNodeEditorId editor);
void nodalLightBounds(HostNodeEditorId editor, void* instance, double box[3][2]);
