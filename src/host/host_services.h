// Every service a host offers the module, by name: one row each, the name's constant declared
// beside its table. layout-sim's host offers each of them (its tests walk this list), and the
// benchmark's thin host answers a part of them, each of its rows checked against this list.
#pragma once

#include <string_view>

#include "image_services.h"
#include "item_services.h"
#include "node_services.h"
#include "panel.h"
#include "value_services.h"

inline constexpr const char* kHostServices[] = {
    kItemInfoService,    kLightInfoService,      kInterfaceInfoService, kEnvelopesService,
    kVParmService,       kInstanceUpdateService, kPanelService,         kNodeEditorService,
    kNodeService,        kNodeInputService,      kNodeOutputService,    kNodeDrawService,
    kThreadService,      kBackdropInfoService,   kTimeInfoService,      kNodeUtilityService,
    kImageListService,   kFileRequestService,
};

// Whether `name` is one of kHostServices (usable at compile time).
constexpr bool isHostService(std::string_view name)
{
    for (const char* service : kHostServices)
        if (name == service) return true;
    return false;
}
