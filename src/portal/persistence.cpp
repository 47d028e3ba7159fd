// The Exit Portal's settings in the scene file: eleven blocks at one level, the front side's
// then the back side's, and after them the sampling when it is not the default. Images are
// stored as the host's image references, the seam angles by the host's animatable values.
#include "portal/services.h"
#include "portal/images.h"
#include "portal/light.h"
#include "portal/settings.h"

namespace {

constexpr auto portalBlocks = settingBlocks<kPortalSettings>();

// The settings that are not plain values: an image as the host's image reference (none for no
// image), a seam angle by the host's animatable value, each inside its block.
HostError saveImageOrAngle(const PortalLightInstance& portal, const SaveState& state, const PortalSetting& row)
{
    if (row.kind == SettingKind::Image) {
        const int32_t choice = portal.*row.field;
        if (choice <= 0) return nullptr;
        state.beginBlk(state.writeData, &row.block, 0);
        portalServices.imageList->sceneSave(&state, imageByChoice(choice));
        state.endBlk(state.writeData);
        return nullptr;
    }
    state.beginBlk(state.writeData, &row.block, 0);
    if (HostVParmId parm = portal.*row.parm)
        if (HostError error = portalServices.vparm->save(parm, &state)) return error;
    state.endBlk(state.writeData);
    return nullptr;
}

HostError loadImageOrAngle(PortalLightInstance& portal, const LoadState& state, const PortalSetting& row)
{
    if (row.kind == SettingKind::Image) {
        portal.*row.field = choiceOfImage(portalServices.imageList->sceneLoad(&state));
        return nullptr;
    }
    if (HostVParmId parm = portal.*row.parm) return portalServices.vparm->load(parm, &state);
    return nullptr;
}

} // namespace

HostError savePortalLight(void* instance, const SaveState* state)
{
    const PortalLightInstance& portal = *static_cast<const PortalLightInstance*>(instance);
    return saveSettings<kPortalSettings>(portal, *state, saveImageOrAngle);
}

HostError loadPortalLight(void* instance, const LoadState* state)
{
    PortalLightInstance& portal = *static_cast<PortalLightInstance*>(instance);
    if (HostError error = loadSettings<kPortalSettings>(portal, *state, portalBlocks.data(), loadImageOrAngle))
        return error;
    refreshSeamAngles(portal, 0.0);
    return nullptr;
}
