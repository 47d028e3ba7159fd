// The process-wide slots in which activations keep the host's service tables.
//
// All slots are empty when the module is loaded, are written only by activations and are never
// released. Callbacks on any thread read them afterwards. Most services are tables of functions;
// "Instance Update" and "File Request 2" are functions, "LW Time Info" a record of values.
#pragma once

#include "host/image_services.h"
#include "host/item_services.h"
#include "host/node_services.h"
#include "host/panel.h"
#include "host/value_services.h"

// The Nodal Area Light's own services.
struct NodalServices {
    const LightInfoService* lightInfo;
    const ItemInfoService* itemInfo;
    const VParmService* vparm;
    const EnvelopesService* envelopes;
    const InterfaceInfoService* interfaceInfo;
    InstanceUpdateFunc instanceUpdate; // filled by the panel activation
    const PanelService* panel;         // filled by the panel activation
};

// Node services, one set shared by the Nodal Area Light and the info node.
struct NodeServices {
    const NodeEditorService* nodeEditor;
    const NodeService* node; // filled by whichever activation finds it empty first
    const NodeInputService* nodeInput;
    const NodeDrawService* nodeDraw;
    const ThreadService* threads;
    const NodeOutputService* nodeOutput; // filled by the info-node activation
};

// The Exit Portal's own services.
struct PortalServices {
    const LightInfoService* lightInfo;
    const ItemInfoService* itemInfo;
    const BackdropInfoService* backdrop;
    const NodeUtilityService* nodeUtility;
    const TimeInfo* timeInfo; // a record the host keeps current
    const ImageListService* imageList;
    FileRequestFunc fileRequest;
    const InterfaceInfoService* interfaceInfo;
    const VParmService* vparm;
    const EnvelopesService* envelopes;
    InstanceUpdateFunc instanceUpdate; // filled by the panel activation
    const PanelService* panel;         // filled by the panel activation
};

struct HostServices {
    NodalServices nodal;
    NodeServices node;
    PortalServices portal;
};

extern HostServices hostServices;
