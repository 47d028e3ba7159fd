// The process-wide slots in which the Exit Portal's activations keep the host's service tables
// (portal/servers.h says which activation fills which slot).
//
// All slots are empty when the module is loaded, are written only by activations and are never
// released. Callbacks on any thread read them afterwards.
#pragma once

#include "host/image_services.h"
#include "host/item_services.h"
#include "host/node_services.h"
#include "light/light_core.h"

// The services every light keeps, and the Exit Portal's own.
struct PortalServices : LightServices {
    const BackdropInfoService* backdrop;
    const NodeUtilityService* nodeUtility;
    const TimeInfo* timeInfo; // a record the host keeps current
    const ImageListService* imageList;
    FileRequestFunc fileRequest;
};

extern PortalServices portalServices;
