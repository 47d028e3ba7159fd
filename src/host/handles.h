// Opaque handles the host gives the module, and the module's few plain value types.
//
// Every handle is an address that only its owner (the host) interprets; the module stores and
// passes them back unchanged. A null handle means "none".
#pragma once

#include <cstdint>

typedef struct HostItem* HostItemId;                 // an item of the scene (light, object, null)
typedef struct HostChannelGroup* HostChannelGroupId; // a named group in an item's channel tree
typedef struct HostPanel* HostPanelId;               // a settings panel built by "LWXPanel"
typedef struct HostNodeEditor* HostNodeEditorId;     // a node network owned by a light
typedef struct HostNode* HostNodeId;                 // one node of a network
typedef struct HostNodeInput* HostNodeInputId;       // an input added to a network's root node
typedef struct HostNodeOutput* HostNodeOutputId;     // an output created on a module node
typedef struct HostNodeValue* HostNodeValueId;       // the place an output's value goes, per request
typedef struct HostImage* HostImageId;               // an image of the scene's image list
typedef struct HostVParm* HostVParmId;               // an animatable value of "LWVParmFuncs 2"

// Random-number function the host hands to evaluations. Called with a null context; returns a
// float in [0, 1). [render-thread]
typedef float (*HostRandomFunc)(void* context);

// Error text returned by callbacks: null means success, otherwise a static text.
typedef const char* HostError;
