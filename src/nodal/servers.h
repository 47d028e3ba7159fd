// The Nodal Area Light's servers ("OrvNodalAreaLight") and the info node's ("OrvsAreaLightNode"):
// their tags, the services their activations look up, in order, and the callbacks they hand the
// host.
#pragma once

#include "host/module_descriptor.h"
#include "module/server.h"
#include "nodal/gizmo.h"
#include "nodal/info_node.h"
#include "nodal/light.h"
#include "nodal/panel.h"
#include "nodal/services.h"
#include "light/gizmo.h"

// The null row closes the list, so a new tag goes before it.
inline constexpr ServerTag kNodalLightTags[] = {
    {"Nodal Area Light", kServerTagUserName},
    {nullptr, 0},
};

// "NodeDrawFuncs" and "LWVParmFuncs 2" are required although the light uses no operation of
// either.
inline constexpr ServiceLookup kNodalLightLookups[] = {
    lookUp(kLightInfoService, nodalServices.lightInfo),
    lookUp(kItemInfoService, nodalServices.itemInfo),
    lookUp(kNodeEditorService, nodeServices.nodeEditor),
    lookUp(kNodeService, nodeServices.node, SlotFill::WhileEmpty),
    lookUp(kNodeInputService, nodeServices.nodeInput),
    lookUp(kNodeDrawService, nodeServices.nodeDraw),
    lookUp(kThreadService, nodeServices.threads),
    lookUp(kInterfaceInfoService, nodalServices.interfaceInfo),
    lookUp(kVParmService, nodalServices.vparm),
    lookUp(kEnvelopesService, nodalServices.envelopes),
};

// The network's update callback may already use these when the panel is activated again.
inline constexpr ServiceLookup kNodalPanelLookups[] = {
    lookUp(kInstanceUpdateService, nodalServices.instanceUpdate, SlotFill::WhileEmpty),
    lookUp(kPanelService, nodalServices.panel, SlotFill::WhileEmpty),
};

// Groups the light's handler, panel and gizmo under one server name. The handler's lookups fill
// slots that its callbacks mostly read without a test, so they have to be done before a light is
// created. The panel looks up two more services, and buildNodalPanel uses the panel service
// untested. Designated initialisers must follow the order in which the members are declared, so a
// new callback goes in at its declared place.
inline constexpr LightServers nodalLightServers = {
    .name = "OrvNodalAreaLight",
    .tags = kNodalLightTags,
    .handler = {
        .lookups = kNodalLightLookups,
        .activated = nullptr,
        .callbacks = {
            .create = createNodalLight,
            .destroy = destroyNodalLight,
            .copy = copyNodalLight,
            .load = loadNodalLight,
            .save = saveNodalLight,
            .describe = describeNodalLight,
            .renderInit = nodalRenderInit,
            .renderCleanup = nodalRenderCleanup,
            .newTime = nodalNewTime,
            .flags = nodalLightFlags,
            .newFrame = nodalNewFrame,
            .evaluate = evaluateNodalLight,
            .preview = nodalPreview,
        },
    },
    .panel = {
        .lookups = kNodalPanelLookups,
        .callbacks = {.buildPanel = buildNodalPanel},
    },
    .gizmo = {
        .callbacks = {.draw = drawNodalLight, .pickItems = itemsShownUnchanged},
    },
};

// Besides its user name the node carries a group tag, which the light's list lacks.
inline constexpr ServerTag kInfoNodeTags[] = {
    {"Nodal Area Light Info", kServerTagUserName},
    {"Orv's Lights", kServerTagNodeGroup},
    {nullptr, 0},
};

// The node slot is shared with the light and filled only while empty, so the later activation
// leaves in place a pointer that callbacks may be using. The output service is in no other list of
// this header.
inline constexpr ServiceLookup kInfoNodeLookups[] = {
    lookUp(kNodeService, nodeServices.node, SlotFill::WhileEmpty),
    lookUp(kNodeOutputService, nodeServices.nodeOutput),
};

// The node has a handler alone, with neither panel nor gizmo. Copy, load and save are still
// supplied although there are no settings to handle.
inline constexpr NodeServers infoNodeServers = {
    .name = "OrvsAreaLightNode",
    .tags = kInfoNodeTags,
    .handler = {
        .lookups = kInfoNodeLookups,
        .callbacks = {
            .create = createInfoNode,
            .destroy = destroyInfoNode,
            .copy = copyInfoNode,
            .load = loadInfoNode,
            .save = saveInfoNode,
            .evaluate = evaluateInfoNode,
        },
    },
};
