// Node-network services: a light's node editor, node settings, input evaluation, module node
// outputs, and the utility mappings.
#pragma once

#include <cstdint>

#include "handles.h"
#include "node_handler.h"
#include "scene_io.h"

inline constexpr const char* kNodeEditorService = "NodeEditorFuncs";
inline constexpr const char* kNodeService = "NodeFuncs";
inline constexpr const char* kNodeInputService = "NodeInputFuncs 2";
inline constexpr const char* kNodeOutputService = "NodeOutputFuncs";
inline constexpr const char* kNodeDrawService = "NodeDrawFuncs";
inline constexpr const char* kNodeUtilityService = "NodeUtilityFuncs";

// Node-editor change notifier: called by the editor when its network changes.
typedef void (*NodeEditorUpdateFunc)(HostNodeEditorId editor, int32_t event);
// Writes a box around what the network's owner lights: x min, x max, y min, y max, z min, z max.
typedef void (*NodeEditorBoundsFunc)(HostNodeEditorId editor, void* userData, double box[6]);
// Called when a root-node input is connected or disconnected.
typedef int32_t (*NodeInputEventFunc)(void* userData, HostNodeInputId input, int32_t event);

// "NodeEditorFuncs". [interface-thread, except as marked]
struct NodeEditorService {
    // Makes an empty network with a root node; options points at eight 64-bit words.
    HostNodeEditorId (*create)(const char* title, const char* kind, const uint64_t* options,
                               void* userData);
    void (*destroy)(HostNodeEditorId editor);
    void (*setUpdate)(HostNodeEditorId editor, NodeEditorUpdateFunc update);
    void (*copy)(HostNodeEditorId destination, HostNodeEditorId source); // nodes and connections
    HostError (*renderInit)(HostNodeEditorId editor, int32_t mode);
    HostError (*newTime)(HostNodeEditorId editor, int32_t frame, double time);
    void (*renderCleanup)(HostNodeEditorId editor);
    // Adds an input to the root node; null on failure.
    HostNodeInputId (*addInput)(HostNodeEditorId editor, int32_t type, const char* name,
                                NodeInputEventFunc event);
    void (*setChannelGroup)(HostNodeEditorId editor, HostChannelGroupId group);
    void (*setBounds)(HostNodeEditorId editor, NodeEditorBoundsFunc bounds);
    // The user datum given at creation, found from an update notifier's own arguments.
    void* (*userData)(HostNodeEditorId editor, int32_t event);
    HostNodeId (*rootNode)(HostNodeEditorId editor);
    HostError (*save)(HostNodeEditorId editor, const SaveState* state);
    HostError (*load)(HostNodeEditorId editor, const LoadState* state);
    int32_t (*open)(HostNodeEditorId editor); // shows the network to the user
};

// Preview kinds of NodeService::setPreviewType.
inline constexpr int32_t kNodePreviewNone = 0;
inline constexpr int32_t kNodePreviewColor = 1;
inline constexpr int32_t kNodePreviewValue = 2;

// "NodeFuncs". [interface-thread]
struct NodeService {
    void (*setPreviewType)(HostNodeId node, int32_t type);
    void (*setColor)(HostNodeId node, int32_t red, int32_t green, int32_t blue); // 0..255
    void (*updatePreview)(HostNodeId node);
    const char* (*nodeName)(HostNodeId node);
};

// "NodeInputFuncs 2". [render-thread]
struct NodeInputService {
    // Evaluates whatever is connected to the input and writes it into value (three doubles for a
    // colour or vector input, one double for a scalar, one int32 for an integer). Leaves value
    // untouched when nothing is connected; returns 1 when something was written.
    int32_t (*evaluate)(HostNodeInputId input, const NodalAccess* access, void* value);
    int32_t (*connected)(HostNodeInputId input);
};

// "NodeOutputFuncs".
struct NodeOutputService {
    // Adds an output to a module node; null on failure. [interface-thread]
    HostNodeOutputId (*create)(HostNodeId node, int32_t type, const char* name);
    // Hands the asked output's value over: the host copies it from `source` according to the
    // output's type. [render-thread]
    void (*setValue)(HostNodeValueId value, const void* source);
};

// "NodeDrawFuncs": drawing inside a node's preview box. Required by the nodal light, not used.
struct NodeDrawService {
    void (*drawPixel)(HostNodeId node, int32_t x, int32_t y, float rgb[3]);
    void (*drawRGBBox)(HostNodeId node, int32_t x, int32_t y, int32_t w, int32_t h, float rgb[3]);
};

// "NodeUtilityFuncs". [any-thread]
struct NodeUtilityService {
    // Maps a unit direction onto an equirectangular image: u across (longitude, the seam where u
    // wraps placed by seamAngle, radians), v down (0 straight up, 1 straight down); both in [0, 1].
    void (*sphericalMap)(double seamAngle, const double direction[3], double* u, double* v);
};
