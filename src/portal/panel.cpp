/*
 * Builds the settings panel from the rows of kPortalSettings and answers its callbacks. Edits
 * reach the instance through setPortalValue; portalPanelChanged then reports the change to the
 * host and passes image picks to requestImage. Panel and instance refer to each other: the panel
 * carries the instance as data 0, and the instance keeps the panel so that the image code can set
 * a popup.
 */
#include "portal/panel.h"
#include "portal/panel_values.h"

#include "host/module_descriptor.h"
#include "portal/services.h"
#include "portal/images.h"
#include "portal/light.h"
#include "portal/settings.h"

namespace {

constexpr auto portalControls = settingControls<kPortalSettings>();
constexpr auto portalData = settingData<kPortalSettings>();

// Per mode: 0 "Backdrop" disables the image controls, 1 "Spherical Map" enables them.
const int32_t modeEnableMap[] = {0, 1};

// Declared ahead because the hints below take its address.
int32_t portalPanelChanged(HostPanelId panel, uint32_t controlId, uint32_t valueId, int32_t event);

// The controls' own hints from the rows, then the panel's layout.
const PanelHints portalHints =
    settingHints<kPortalSettings>(portalPanelChanged)
        .left({kBackValue})        // "Enable" left-aligned
        .narrow({kModeBackValue})  // the back "Mode" narrow
        .enable(kModeFrontValue, modeEnableMap, {kImageFrontValue, kAngleFrontValue})
        .enable(kModeBackValue, modeEnableMap, {kImageBackValue, kAngleBackValue})
        .enable(kBackValue, nullptr, {kModeBackValue, kRayBackValue, kImageBackValue, kAngleBackValue})
        .group(kFrontGroupId, {kModeFrontValue, kRayFrontValue, kImageFrontValue, kAngleFrontValue})
        .label(kFrontGroupId, "Front")
        .group(kBackGroupId, {kBackValue, kModeBackValue, kRayBackValue, kImageBackValue, kAngleBackValue})
        .label(kBackGroupId, "Back")
        .tabs(kTabsId, {kFrontGroupId, kBackGroupId});

void* getPortalValue(void* instance, uint32_t id)
{
    return settingValue<kPortalSettings>(*static_cast<PortalLightInstance*>(instance), id);
}

int32_t setPortalValue(void* instance, uint32_t id, void* value)
{
    return setSettingValue<kPortalSettings>(*static_cast<PortalLightInstance*>(instance), id, value);
}

int32_t portalPanelChanged(HostPanelId panel, uint32_t controlId, uint32_t, int32_t event)
{
    auto* portal = static_cast<PortalLightInstance*>(portalServices.panel->getData(panel, 0));
    // Other events change no setting. The instance is null until buildPortalPanel has stored it
    // with setData.
    if (event != kPanelEventValue || portal == nullptr) return kPanelRefreshNone;
    portalServices.instanceUpdate(kClassLightHandler, portal);
    // Controls share the ids of their values, so a value id can be compared with controlId.
    // requestImage does nothing unless the side's choice is the load entry.
    if (controlId == kImageFrontValue) requestImage(*portal, ImageSide::Front);
    if (controlId == kImageBackValue) requestImage(*portal, ImageSide::Back);
    // The redraw also shows a choice that requestImage reset directly in the instance after a
    // cancelled file request.
    return kPanelRefreshDraw;
}

} // namespace

HostPanelId buildPortalPanel(void* instance)
{
    if (instance == nullptr) return nullptr; // no light to show
    const PanelService& panels = *portalServices.panel;
    HostPanelId panel = panels.create(kPanelView, portalControls.data());
    if (panel == nullptr) return nullptr;
    // setPopup in the image code does nothing while this pointer is null, so without it a stale
    // choice could not be reset through the panel.
    static_cast<PortalLightInstance*>(instance)->panel = panel;
    panels.hint(panel, 0, portalHints.list());
    panels.describe(panel, portalData.data(), getPortalValue, setPortalValue);
    panels.viewInst(panel, instance);
    // Slot 0 must match the getData call in portalPanelChanged.
    panels.setData(panel, 0, instance);
    setPopupData<kPortalSettings>(panels, panel, instance);
    return panel;
}

