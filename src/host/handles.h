// Opaque handles the host gives the module, and the few plain types every table shares.
//
// Every handle is an address that only its owner (the host) interprets; the module stores and
// passes them back unchanged. A null handle means "none" (LightWave's LWITEM_NULL is 0).
// Handles of things the module never touches (envelopes, keys, textures, pixmaps, tool events,
// mutexes, thread groups) are plain `void*`.
#pragma once

#include <cstdint>

typedef struct HostItem* HostItemId;                 // an item of the scene (object, light, camera, bone)
typedef struct HostChannelGroup* HostChannelGroupId; // a named group in the channel tree
typedef struct HostPanel* HostPanelId;               // a panel built by "LWXPanel"
typedef struct HostNodeEditor* HostNodeEditorId;     // a node network owned by a light
typedef struct HostNode* HostNodeId;                 // one node of a network
typedef struct HostNodeInput* HostNodeInputId;       // an input of a node (the root node's, for a light)
typedef struct HostNodeOutput* HostNodeOutputId;     // an output created on a module node
typedef struct HostNodeValue* HostNodeValueId;       // the place an asked output's value goes
typedef struct HostImage* HostImageId;               // an image of the scene's image list
typedef struct HostVParm* HostVParmId;               // an animatable value of "LWVParmFuncs 2"

// The host's random-number function: a float in [0, 1) from the stream that `randomData`
// names. The datum comes with the function in the record that hands both over. [render-thread]
typedef float (*HostRandomFunc)(void* randomData);

// Distance from `position` along the unit `direction` to the nearest surface, or a negative
// value when nothing is hit. [render-thread]
typedef double (*HostRayCastFunc)(const double position[3], const double direction[3]);

// Error text returned by callbacks: null means success, otherwise a static text.
typedef const char* HostError;
