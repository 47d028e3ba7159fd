#include "portal/panel.h"
#include "portal/panel_values.h"

#include "host/module_descriptor.h"
#include "portal/services.h"
#include "portal/images.h"
#include "portal/light.h"
#include "sampling/sampling_setting.h"

namespace {

const PanelControl portalControls[] = {
    {kQualityValue, "Light Quality", "integer"},
    {kSamplingValue, "Sampling", "iPopChoice"},
    {kAutomaticValue, "Automatic Intensity", "iBoolean"},
    {kModeFrontValue, "Mode", "iPopChoice"},
    {kRayFrontValue, "Ray Direction", "iPopChoice"},
    {kImageFrontValue, "Image", "iPopChoice"},
    {kAngleFrontValue, "Image Seam Angle", "angle-env"},
    {kBackValue, "Enable", "iBoolean"},
    {kModeBackValue, "Mode", "iPopChoice"},
    {kRayBackValue, "Ray Direction", "iPopChoice"},
    {kImageBackValue, "Image", "iPopChoice"},
    {kAngleBackValue, "Image Seam Angle", "angle-env"},
    {0, nullptr, nullptr},
};

const PanelDataDesc portalData[] = {
    {kQualityValue, "", "integer"},
    {kSamplingValue, "", "integer"},
    {kAutomaticValue, "", "integer"},
    {kModeFrontValue, "", "integer"},
    {kRayFrontValue, "", "integer"},
    {kImageFrontValue, "Image", "integer"},
    {kAngleFrontValue, "Image Seam Angle", "angle-env"},
    {kBackValue, "", "integer"},
    {kModeBackValue, "", "integer"},
    {kRayBackValue, "", "integer"},
    {kImageBackValue, "Image", "integer"},
    {kAngleBackValue, "Image Seam Angle", "angle-env"},
    {0, nullptr, nullptr},
};

const char* const modeStrings[] = {"Backdrop", "Spherical Map", nullptr};
const char* const rayDirectionStrings[] = {"Spot -> Light", "Light -> Spot", nullptr};
// Per mode: 0 "Backdrop" disables the image controls, 1 "Spherical Map" enables them.
const int32_t modeEnableMap[] = {0, 1};

int32_t portalPanelChanged(HostPanelId panel, uint32_t controlId, uint32_t valueId, int32_t event);

const PanelHints portalHints =
    PanelHints()
        .changeNotify(portalPanelChanged)
        .minimum(kQualityValue, 1)
        .hardMinMax(kQualityValue, true, false)
        .strings(kSamplingValue, kPortalSamplingNames.data())
        .strings(kModeFrontValue, modeStrings)
        .strings(kRayFrontValue, rayDirectionStrings)
        .popFunctions(kImageFrontValue, imagePopupCount, frontImageName)
        .strings(kModeBackValue, modeStrings)
        .strings(kRayBackValue, rayDirectionStrings)
        .popFunctions(kImageBackValue, imagePopupCount, backImageName)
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

int32_t* portalValue(PortalLightInstance& portal, uint32_t id)
{
    switch (id) {
    case kQualityValue: return &portal.quality;
    case kSamplingValue: return &portal.sampling;
    case kAutomaticValue: return &portal.automaticIntensity;
    case kModeFrontValue: return &portal.modeFront;
    case kRayFrontValue: return &portal.rayDirectionFront;
    case kImageFrontValue: return &portal.imageFront;
    case kBackValue: return &portal.backEnabled;
    case kModeBackValue: return &portal.modeBack;
    case kRayBackValue: return &portal.rayDirectionBack;
    case kImageBackValue: return &portal.imageBack;
    default: return nullptr;
    }
}

void* getPortalValue(void* instance, uint32_t id)
{
    PortalLightInstance& portal = *static_cast<PortalLightInstance*>(instance);
    if (id == kAngleFrontValue) return portal.seamAngleParamFront;
    if (id == kAngleBackValue) return portal.seamAngleParamBack;
    return portalValue(portal, id);
}

int32_t setPortalValue(void* instance, uint32_t id, void* value)
{
    // The seam angles are animatable values the host edits itself.
    if (id == kAngleFrontValue || id == kAngleBackValue) return kPanelRefreshDefault;
    int32_t* field = portalValue(*static_cast<PortalLightInstance*>(instance), id);
    if (field == nullptr) return kPanelRefreshNone;
    *field = *static_cast<const int32_t*>(value);
    return kPanelRefreshDefault;
}

int32_t portalPanelChanged(HostPanelId panel, uint32_t controlId, uint32_t, int32_t event)
{
    auto* portal = static_cast<PortalLightInstance*>(portalServices.panel->getData(panel, 0));
    if (event != kPanelEventValue || portal == nullptr) return kPanelRefreshNone;
    portalServices.instanceUpdate(kClassLightHandler, portal);
    if (controlId == kImageFrontValue) requestImage(*portal, ImageSide::Front);
    if (controlId == kImageBackValue) requestImage(*portal, ImageSide::Back);
    return kPanelRefreshDraw;
}

} // namespace

HostPanelId buildPortalPanel(void* instance)
{
    if (instance == nullptr) return nullptr; // no light to show
    const PanelService& panels = *portalServices.panel;
    HostPanelId panel = panels.create(kPanelView, portalControls);
    if (panel == nullptr) return nullptr;
    static_cast<PortalLightInstance*>(instance)->panel = panel;
    panels.hint(panel, 0, portalHints.list());
    panels.describe(panel, portalData, getPortalValue, setPortalValue);
    panels.viewInst(panel, instance);
    panels.setData(panel, 0, instance);
    panels.setData(panel, kImageFrontValue, instance);
    panels.setData(panel, kImageBackValue, instance);
    return panel;
}

