// The Exit Portal's servers ("OrvExitPortalLight"): their tags, the services their activations
// look up, in order, and the callbacks they hand the host.
#pragma once

#include "host/module_descriptor.h"
#include "module/server.h"
#include "portal/gizmo.h"
#include "portal/image_request.h"
#include "portal/images.h"
#include "portal/light.h"
#include "portal/panel.h"
#include "portal/services.h"
#include "light/gizmo.h"

// The entry with a null string ends the table, so new tags go before it.
inline constexpr ServerTag kPortalLightTags[] = {
    {"Exit Portal", kServerTagUserName},
    {nullptr, 0},
};

// Each activation looks every service up again: no slot's earlier value is kept.
inline constexpr ServiceLookup kPortalLightLookups[] = {
    lookUp(kLightInfoService, portalServices.lightInfo),
    lookUp(kItemInfoService, portalServices.itemInfo),
    lookUp(kBackdropInfoService, portalServices.backdrop),
    lookUp(kNodeUtilityService, portalServices.nodeUtility),
    lookUp(kTimeInfoService, portalServices.timeInfo),
    lookUp(kImageListService, portalServices.imageList),
    lookUp(kFileRequestService, portalServices.fileRequest),
    lookUp(kInterfaceInfoService, portalServices.interfaceInfo),
    lookUp(kVParmService, portalServices.vparm),
    lookUp(kEnvelopesService, portalServices.envelopes),
};

// These two slots are filled by the panel's activation, not the light's. Code shared with the
// light, such as setPopup, therefore uses the panel service only when the instance has a panel.
inline constexpr ServiceLookup kPortalPanelLookups[] = {
    lookUp(kInstanceUpdateService, portalServices.instanceUpdate),
    lookUp(kPanelService, portalServices.panel),
};

// Ties the callbacks to the host. The activated hook sets up the image request, so its buffers are
// in place before a popup can ask for a file. In a render, renderInit turns image choices into
// ids, newTime samples the seam angles, and newFrame prepares the sky tables if the sampling needs
// them. renderCleanup frees only those tables; the image ids stay until the next renderInit clears
// them.
inline constexpr LightServers portalLightServers = {
    .name = "OrvExitPortalLight",
    .tags = kPortalLightTags,
    .handler = {
        .lookups = kPortalLightLookups,
        .activated = prepareImageFileRequest,
        .callbacks = {
            .create = createPortalLight,
            .destroy = destroyPortalLight,
            .copy = copyPortalLight,
            .load = loadPortalLight,
            .save = savePortalLight,
            .describe = describePortalLight,
            .renderInit = resolvePortalImages,
            .renderCleanup = releasePortalSkyTables,
            .newTime = portalNewTime,
            .flags = portalLightFlags,
            .newFrame = portalNewFrame,
            .evaluate = evaluatePortalLight,
            .preview = portalPreview,
        },
    },
    .panel = {
        .lookups = kPortalPanelLookups,
        .callbacks = {.buildPanel = buildPortalPanel},
    },
    .gizmo = {
        .callbacks = {.draw = drawPortalLight, .pickItems = itemsShownUnchanged},
    },
};
