/*
 * Carries a portal light through its life: creation with two animatable seam angles, copying,
 * updates for each time and frame of a render, and destruction. A seam angle exists twice, as a
 * host parameter that holds the animation and as a plain double that refreshSeamAngles samples
 * from it. Sky tables belong to sky-guided sampling and are prepared or dropped at each new frame.
 * The host services come from portalServices, whose slots must be filled before a light is
 * created.
 */
#include "portal/light.h"
#include "portal/sky_guided.h"
#include "sampling/sampling_setting.h"

#include <cmath>

#include "portal/services.h"
#include "portal/images.h"
#include "portal/settings.h"

namespace {

PortalLightInstance* asPortal(void* instance) { return static_cast<PortalLightInstance*>(instance); }

// Makes the parameter, attaches its channel to the light's group and gives it the starting value.
// Null when the host makes none; the light then works on with its plain angle.
HostVParmId createSeamAngle(const char* channelName, HostChannelGroupId group, double value)
{
    const VParmService& parms = *portalServices.vparm;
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
    // Seeded with the current angle, so that stays the result if getVal writes nothing.
    double value[3] = {current, 0.0, 0.0};
    portalServices.vparm->getVal(parm, time, nullptr, value);
    // An infinite or NaN angle becomes 0 here, before it can reach the image lookup.
    return std::isfinite(value[0]) ? value[0] : 0.0;
}

void copySeamAngle(HostVParmId destination, HostVParmId source)
{
    if (destination != nullptr && source != nullptr)
        portalServices.vparm->copy(destination, source);
}

} // namespace

void* createPortalLight(void*, void* item, HostError* errorText)
{
    PortalLightInstance* portal = newLight<PortalLightInstance>(item, errorText);
    if (portal == nullptr) return nullptr;
    // The portal's group is made under the item's own channel group, and must exist before the two
    // seam angles, whose channels go into it.
    HostChannelGroupId itemGroup = portalServices.itemInfo->chanGroup(portal->item);
    portal->channelGroup = portalServices.envelopes->createGroup(itemGroup, "Exit Portal Light");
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
    // Either parameter may be null if its creation failed, so each is tested before it goes back
    // to the host.
    if (portal->seamAngleParamFront != nullptr)
        portalServices.vparm->destroy(portal->seamAngleParamFront);
    if (portal->seamAngleParamBack != nullptr)
        portalServices.vparm->destroy(portal->seamAngleParamBack);
    // What the instance owns is released while its fields can still be read; the delete comes
    // last.
    releaseLightCore(*portal);
    releaseSkyTables(*portal);
    delete portal;
}

HostError copyPortalLight(void* destination, void* source)
{
    PortalLightInstance* to = asPortal(destination);
    const PortalLightInstance* from = asPortal(source);
    copySettings<kPortalSettings>(*to, *from);
    // Rows with a parm have no plain field, so their values are copied between host parameters.
    // Each light keeps its own parameters; the pointers are not shared.
    for (const PortalSetting& setting : kPortalSettings)
        if (setting.parm != nullptr) copySeamAngle(to->*setting.parm, from->*setting.parm);
    return nullptr;
}

const char* describePortalLight(void*) { return "Exit Portal"; }

uint32_t portalLightFlags(void* instance)
{
    const uint32_t flags = kLightFlagNoPhotons | kLightFlagNoRayIlluminations;
    // With automatic intensity the light computes its own falloff with distance, and this flag
    // tells the host so. portalPreview tests the same switch, to keep the preview's strength in
    // step.
    return asPortal(instance)->automaticIntensity != 0 ? flags | kLightFlagOwnFalloff : flags;
}

void refreshSeamAngles(PortalLightInstance& portal, double time)
{
    // The old value is passed in as the fallback: a side without a parameter keeps the angle it
    // has.
    portal.seamAngleFront = seamAngleAt(portal.seamAngleParamFront, time, portal.seamAngleFront);
    portal.seamAngleBack = seamAngleAt(portal.seamAngleParamBack, time, portal.seamAngleBack);
}

HostError portalNewTime(void* instance, int32_t, double time)
{
    PortalLightInstance* portal = asPortal(instance);
    setLightTime(*portal, *portalServices.lightInfo, time);
    refreshSeamAngles(*portal, time);
    return nullptr;
}

HostError portalNewFrame(void* instance, const FrameInfo* frame, uint32_t* maxIlluminations,
                         const LightAccess* access)
{
    PortalLightInstance* portal = asPortal(instance);
    setLightFrame(*portal, *portalServices.itemInfo, *frame, *maxIlluminations, *access);
    if (portal->sampling == kSamplingSkyGuided) {
        const Vec3 forward =
            forwardAxisAt(*portalServices.itemInfo, portal->item, portal->time, portal->frame, 0.0);
        prepareSkyTables(*portal, portal->time, forward);
    } else {
        // Another sampling mode needs no tables, so those left from an earlier sky-guided frame
        // are freed.
        releaseSkyTables(*portal);
    }
    return nullptr;
}

void releasePortalSkyTables(void* instance) { releaseSkyTables(*asPortal(instance)); }

PreviewLight* portalPreview(void* instance)
{
    PortalLightInstance* portal = asPortal(instance);
    const PreviewStrength strength =
        portal->automaticIntensity != 0 ? PreviewStrength::Area : PreviewStrength::Item;
    return previewOfLight(*portal, portalServices, portal->backEnabled != 0, strength);
}
