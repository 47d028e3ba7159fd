#include "portal/light.h"
#include "portal/sky_guided.h"
#include "sampling/sampling_setting.h"

#include <cmath>
#include <new>

#include "module/host_services.h"
#include "module/server_callbacks.h"
#include "portal/images.h"
#include "sampling/preview.h"
#include "sampling/sample_placement.h"

namespace {

constexpr const char* kNoMemory = "Couldn't allocate memory for instance.";

PortalLightInstance* asPortal(void* instance) { return static_cast<PortalLightInstance*>(instance); }

HostVParmId createSeamAngle(const char* channelName, HostChannelGroupId group, double value)
{
    const VParmService& parms = *hostServices.portal.vparm;
    HostVParmId parm = parms.create(kVParmAngle, kVParmNoTexture);
    if (parm == nullptr) return nullptr;
    parms.setup(parm, channelName, group, nullptr, nullptr, nullptr, nullptr);
    parms.setVal(parm, &value);
    return parm;
}

// An empty parameter (the host could not make it) is never handed back to the host.
double seamAngleAt(HostVParmId parm, double time, double current)
{
    if (parm == nullptr) return current;
    double value[3] = {current, 0.0, 0.0};
    hostServices.portal.vparm->getVal(parm, time, nullptr, value);
    return std::isfinite(value[0]) ? value[0] : 0.0;
}

void copySeamAngle(HostVParmId destination, HostVParmId source)
{
    if (destination != nullptr && source != nullptr)
        hostServices.portal.vparm->copy(destination, source);
}

} // namespace

void* createPortalLight(void*, void* item, HostError* errorText)
{
    PortalLightInstance* portal = new (std::nothrow) PortalLightInstance();
    if (portal == nullptr) {
        *errorText = kNoMemory;
        return nullptr;
    }
    portal->item = static_cast<HostItemId>(item);
    portal->preview = createPreviewPair();
    if (portal->preview == nullptr) {
        delete portal;
        *errorText = kNoMemory;
        return nullptr;
    }
    portal->frame = initialLightFrame();
    portal->quality = 4;
    HostChannelGroupId itemGroup = hostServices.portal.itemInfo->chanGroup(portal->item);
    portal->channelGroup = hostServices.portal.envelopes->createGroup(itemGroup, "Exit Portal Light");
    portal->seamAngleParamFront =
        createSeamAngle("Image Seam Angle Front", portal->channelGroup, portal->seamAngleFront);
    portal->seamAngleParamBack =
        createSeamAngle("Image Seam Angle Back", portal->channelGroup, portal->seamAngleBack);
    return portal;
}

void destroyPortalLight(void* instance)
{
    PortalLightInstance* portal = asPortal(instance);
    if (portal == nullptr) return;
    if (portal->seamAngleParamFront != nullptr)
        hostServices.portal.vparm->destroy(portal->seamAngleParamFront);
    if (portal->seamAngleParamBack != nullptr)
        hostServices.portal.vparm->destroy(portal->seamAngleParamBack);
    destroyPreviewPair(portal->preview);
    releaseSkyTables(*portal);
    delete portal;
}

HostError copyPortalLight(void* destination, void* source)
{
    PortalLightInstance* to = asPortal(destination);
    const PortalLightInstance* from = asPortal(source);
    to->quality = from->quality;
    to->automaticIntensity = from->automaticIntensity;
    to->backEnabled = from->backEnabled;
    to->modeFront = from->modeFront;
    to->modeBack = from->modeBack;
    to->rayDirectionFront = from->rayDirectionFront;
    to->rayDirectionBack = from->rayDirectionBack;
    to->imageFront = from->imageFront;
    to->imageBack = from->imageBack;
    to->sampling = from->sampling;
    copySeamAngle(to->seamAngleParamFront, from->seamAngleParamFront);
    copySeamAngle(to->seamAngleParamBack, from->seamAngleParamBack);
    return nullptr;
}

const char* describePortalLight(void*) { return "Exit Portal"; }

uint32_t portalLightFlags(void* instance)
{
    const uint32_t flags = kLightFlagNoPhotons | kLightFlagNoRayIlluminations;
    return asPortal(instance)->automaticIntensity != 0 ? flags | kLightFlagOwnFalloff : flags;
}

void refreshSeamAngles(PortalLightInstance& portal, double time)
{
    portal.seamAngleFront = seamAngleAt(portal.seamAngleParamFront, time, portal.seamAngleFront);
    portal.seamAngleBack = seamAngleAt(portal.seamAngleParamBack, time, portal.seamAngleBack);
}

HostError portalNewTime(void* instance, int32_t, double time)
{
    PortalLightInstance* portal = asPortal(instance);
    portal->time = time;
    portal->falloff = itemFalloff(*hostServices.portal.lightInfo, portal->item, time);
    refreshSeamAngles(*portal, time);
    return nullptr;
}

HostError portalNewFrame(void* instance, const FrameInfo* frame, uint32_t* maxIlluminations,
                         const LightAccess* access)
{
    PortalLightInstance* portal = asPortal(instance);
    *maxIlluminations = computeNewFrame(*hostServices.portal.itemInfo, portal->item,
                                        portal->quality, *frame, *access, portal->frame);
    if (portal->sampling == kSamplingSkyGuided) {
        const Vec3 forward =
            forwardAxisAt(*hostServices.portal.itemInfo, portal->item, portal->time, portal->frame, 0.0);
        prepareSkyTables(*portal, portal->time, forward);
    } else {
        releaseSkyTables(*portal);
    }
    return nullptr;
}

void portalRenderCleanup(void* instance) { releaseSkyTables(*asPortal(instance)); }

PreviewLight* portalPreview(void* instance)
{
    PortalLightInstance* portal = asPortal(instance);
    PreviewLight& preview = portal->preview[0];
    const PreviewPlacement placement =
        placePreview(preview, *hostServices.portal.itemInfo, portal->item, portal->time);
    preview.color[0] = preview.color[1] = preview.color[2] = 1.0;
    if (portal->automaticIntensity != 0) {
        const double area = placement.width * placement.height;
        preview.intensity = std::isfinite(area) ? area : 0.0;
        preview.range = kAutomaticReferenceDistance;
        preview.falloff = kFalloffInverseSquare;
    } else {
        preview.intensity = 1.0;
        double range = hostServices.portal.lightInfo->range(portal->item, portal->time);
        preview.range = std::isfinite(range) ? range : 0.0;
        preview.falloff = hostServices.portal.lightInfo->falloff(portal->item);
    }
    preview.type = previewType(portal->backEnabled != 0);
    return portal->preview;
}

const LightHandlerCallbacks portalLightCallbacks = {
    createPortalLight, destroyPortalLight, copyPortalLight, loadPortalLight, savePortalLight,
    describePortalLight, resolvePortalImages, portalRenderCleanup, portalNewTime, portalLightFlags,
    portalNewFrame,    evaluatePortalLight, portalPreview,
};


