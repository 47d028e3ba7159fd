// Node-network services: a light's node editor, node settings, input evaluation, module node
// outputs, node drawing and the utility mappings.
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

// Preview kinds of a node (NodeService::setNodePreviewType, NodeEditorRoot::previewType).
inline constexpr int32_t kNodePreviewRender = 0; // a rendered preview
inline constexpr int32_t kNodePreviewCustom = 1; // drawn by the node's customPreview
inline constexpr int32_t kNodePreviewOff = 2;    // no preview

// Input events of a NodeInputEventFunc.
inline constexpr int32_t kNodeInputConnect = 0;
inline constexpr int32_t kNodeInputDisconnect = 1;
inline constexpr int32_t kNodeInputNodeDestroyed = 2;

// Node-editor change notifier: called by the editor when its network changes.
typedef void (*NodeEditorUpdateFunc)(HostNodeEditorId editor);
// Writes a box around what the network's owner lights: per axis x, y, z the minimum, then the
// maximum.
typedef void (*NodeEditorAutosizeFunc)(HostNodeEditorId editor, void* userData, double box[3][2]);
// Called when an input is connected or disconnected (event kNodeInput, type of the connection).
typedef int32_t (*NodeInputEventFunc)(void* userData, HostNodeInputId input, int32_t event,
                                      int32_t type);

// The root node's description given at editor creation. A zero-filled record: a rendered preview
// and no root callbacks.
struct NodeEditorRoot {
    int32_t previewType;                                              // kNodePreview kind
    HostError (*init)(HostNodeEditorId editor, int32_t mode);
    HostError (*newTime)(HostNodeEditorId editor, int32_t frame, double time);
    void (*cleanup)(HostNodeEditorId editor);
    HostPanelId (*rootPanel)(HostNodeEditorId editor);
    HostError (*rootOptions)(HostNodeEditorId editor);
    void (*rootPreview)(HostNodeEditorId editor, const NodalAccess* access, double color[3]);
    void (*rootCustomPreview)(HostNodeEditorId editor, int32_t width, int32_t height);
};

// "NodeEditorFuncs". [interface-thread]
struct NodeEditorService {
    // Makes a network with a root node named rootName, shown in a window titled panelTitle.
    HostNodeEditorId (*create)(const char* rootName, const char* panelTitle,
                               const NodeEditorRoot* root, void* userData);
    void (*destroy)(HostNodeEditorId editor);
    void (*rename)(const char* name, HostNodeEditorId editor);
    void (*setUpdateFunc)(HostNodeEditorId editor, NodeEditorUpdateFunc update);
    HostError (*copy)(HostNodeEditorId to, HostNodeEditorId from); // nodes and connections
    HostError (*save)(HostNodeEditorId editor, const SaveState* state);
    HostError (*load)(HostNodeEditorId editor, const LoadState* state);
    HostError (*init)(HostNodeEditorId editor, int32_t mode);        // render init of every node
    HostError (*newTime)(HostNodeEditorId editor, int32_t frame, double time);
    void (*cleanup)(HostNodeEditorId editor);                       // render cleanup of every node
    // Adds an input to the root node; null on failure.
    HostNodeInputId (*addInput)(HostNodeEditorId editor, int32_t type, const char* name,
                                NodeInputEventFunc event);
    // The channel group under which the network's nodes make theirs.
    void (*setEnvGroup)(HostNodeEditorId editor, HostChannelGroupId group);
    // The box the host's automatic node sizing uses (NodeUtilityService::NodeAutosize).
    void (*setAutosize)(HostNodeEditorId editor, NodeEditorAutosizeFunc autosize);
    void (*setUserData)(HostNodeEditorId editor, void* userData);
    void* (*getUserData)(HostNodeEditorId editor); // the user datum given at creation
    int32_t (*numberOfNodes)(HostNodeEditorId editor);
    HostNodeInputId (*getInputByName)(HostNodeEditorId editor, const char* name);
    HostNodeInputId (*getInputByIndex)(HostNodeEditorId editor, int32_t index);
    uint16_t (*getState)(HostNodeEditorId editor);              // enabled state
    void (*setState)(HostNodeEditorId editor, uint16_t state);
    int32_t (*OpenNodeEditor)(HostNodeEditorId editor);         // shows the network to the user
    int32_t (*isOpenNodeEditor)(HostNodeEditorId editor);
    HostNodeId (*getRootNodeID)(HostNodeEditorId editor);
    HostError (*connect)(HostNodeOutputId output, HostNodeInputId input);
};

// "NodeFuncs". [interface-thread]
struct NodeService {
    const char* (*nodeName)(HostNodeId node);       // the node's name in the editor
    const char* (*serverUserName)(HostNodeId node); // its server's user name
    HostChannelGroupId (*chanGrp)(HostNodeId node); // its channel group
    void (*setNodeColor)(HostNodeId node, const int32_t rgb[3]); // 0..255 each
    void (*setNodeColor3)(HostNodeId node, int32_t red, int32_t green, int32_t blue);
    void (*setNodePreviewType)(HostNodeId node, int32_t type); // kNodePreview kind
    void (*UpdateNodePreview)(HostNodeId node);
};

// "NodeInputFuncs 2".
struct NodeInputService {
    HostNodeInputId (*create)(HostNodeId node, int32_t type, const char* name,
                              NodeInputEventFunc event);
    void (*destroy)(HostNodeId node, HostNodeInputId input);
    // Evaluates whatever is connected to the input and writes it into value (three doubles for a
    // colour or vector input, one double for a scalar, one int32 for an integer). Leaves value
    // untouched when nothing is connected. [render-thread]
    int32_t (*evaluate)(HostNodeInputId input, const NodalAccess* access, void* value);
    int32_t (*check)(HostNodeInputId input); // 1 when something is connected
    HostNodeInputId (*first)(HostNodeId node);
    HostNodeInputId (*next)(HostNodeInputId input);
    HostNodeInputId (*previous)(HostNodeInputId input);
    int32_t (*numInputs)(HostNodeId node);
    HostNodeInputId (*byIndex)(HostNodeId node, int32_t index); // index from 1
    int32_t (*getIndex)(HostNodeId node, HostNodeInputId input); // 0: not this node's
    void (*disconnect)(HostNodeId node, HostNodeInputId input);
    HostNodeId (*node)(HostNodeInputId input);
};

// "NodeOutputFuncs".
struct NodeOutputService {
    // Adds an output to a module node; null on failure. [interface-thread]
    HostNodeOutputId (*create)(HostNodeId node, int32_t type, const char* name);
    void (*destroy)(HostNodeId node, HostNodeOutputId output);
    // Hands the asked output's value over: the host copies it from `source` according to the
    // output's type. [render-thread]
    void (*setValue)(HostNodeValueId value, const void* source);
    void* (*getValue)(HostNodeValueId value);   // where the value goes
    int32_t (*getType)(HostNodeValueId value);  // connection type of the asking input
    HostNodeOutputId (*first)(HostNodeId node);
    HostNodeOutputId (*next)(HostNodeOutputId output);
    HostNodeOutputId (*previous)(HostNodeOutputId output);
    int32_t (*numInputs)(HostNodeId node); // (sic) the node's output count
    HostNodeOutputId (*byIndex)(HostNodeId node, int32_t index); // index from 1
    int32_t (*getIndex)(HostNodeId node, HostNodeOutputId output); // 0: not this node's
    HostNodeId (*node)(HostNodeOutputId output);
};

// "NodeDrawFuncs": drawing a node's custom preview. Required by the nodal light, never called.
// [interface-thread]
struct NodeDrawService {
    void (*drawPixel)(HostNodeId node, int32_t colorIndex, int32_t x, int32_t y);
    void (*drawRGBPixel)(HostNodeId node, int32_t r, int32_t g, int32_t b, int32_t x, int32_t y);
    void (*drawLine)(HostNodeId node, int32_t colorIndex, int32_t x, int32_t y, int32_t x2,
                     int32_t y2);
    void (*drawBox)(HostNodeId node, int32_t colorIndex, int32_t x, int32_t y, int32_t w,
                    int32_t h);
    void (*drawRGBBox)(HostNodeId node, int32_t r, int32_t g, int32_t b, int32_t x, int32_t y,
                       int32_t w, int32_t h);
    int32_t (*textWidth)(HostNodeId node, const char* text);
    int32_t (*textHeight)(HostNodeId node, const char* text);
    void (*drawText)(HostNodeId node, const char* text, int32_t colorIndex, int32_t x, int32_t y);
    void (*blitNode)(HostNodeId node);
};

// "NodeUtilityFuncs". [any-thread]
struct NodeUtilityService {
    void (*Blend)(double result[3], const double background[3], const double foreground[3],
                  double alpha, int32_t mode);
    void (*NodeAutosize)(HostNodeId node, double scale[3], double position[3]);
    void (*PlanarMapping)(const double position[3], int32_t axis, double* u, double* v);
    void (*SphericalMapping)(const double position[3], int32_t axis, double* u, double* v);
    void (*CylindricalMapping)(const double position[3], int32_t axis, double* u, double* v);
    void (*CubicMapping)(const double position[3], int32_t axis, double* u, double* v);
    void (*FrontMapping)(const double position[3], double pixelAspect, double* u, double* v,
                         double camera[4][4]);
    // Maps a unit direction onto a spherical (equirectangular) environment: u across (longitude,
    // the seam where u wraps placed by seamAngle, radians), v down (0 straight up, 1 straight
    // down); both in [0, 1].
    void (*ReflectionMapping)(double seamAngle, const double direction[3], double* u, double* v);
    int32_t (*UVMapping)(const char* uvMapName, const NodalAccess* access, double* u, double* v);
    void (*BuildCameraMatrix)(double time, HostItemId camera, double matrix[4][4]);
};
