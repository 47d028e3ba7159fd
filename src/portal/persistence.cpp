// The Exit Portal's settings in the scene file: eleven blocks at one level, the front side's
// then the back side's, and after them the sampling when it is not the default. Images are
// stored as the host's image references, the seam angles by the host's animatable values.
#include "portal/services.h"
#include "portal/images.h"
#include "portal/light.h"
#include "light/settings_io.h"
#include "sampling/sampling_setting.h"

namespace {

enum PortalBlock : uint32_t {
    kQualityBlock = blockIdentifier("QLTY"),
    kAutomaticBlock = blockIdentifier("AUTO"),
    kModeFrontBlock = blockIdentifier("MODF"),
    kRayFrontBlock = blockIdentifier("RAYF"),
    kImageFrontBlock = blockIdentifier("IMGF"),
    kAngleFrontBlock = blockIdentifier("ANGF"),
    kBackBlock = blockIdentifier("BACK"),
    kModeBackBlock = blockIdentifier("MODB"),
    kRayBackBlock = blockIdentifier("RAYB"),
    kImageBackBlock = blockIdentifier("IMGB"),
    kAngleBackBlock = blockIdentifier("ANGB"),
    kSamplingBlock = blockIdentifier("SMPL"),
};

const BlockId portalBlocks[] = {
    {kQualityBlock, "Quality"},
    {kAutomaticBlock, "AutomaticIntensity"},
    {kModeFrontBlock, "ModeFront"},
    {kRayFrontBlock, "RayDirectionFront"},
    {kImageFrontBlock, "ImageFront"},
    {kAngleFrontBlock, "ImageSeamAngleFront"},
    {kBackBlock, "Back"},
    {kModeBackBlock, "ModeBack"},
    {kRayBackBlock, "RayDirectionBack"},
    {kImageBackBlock, "ImageBack"},
    {kAngleBackBlock, "ImageSeamAngleBack"},
    {kSamplingBlock, "Sampling"},
    {0, nullptr},
};

const BlockId& blockFor(uint32_t id) { return blockWithId(portalBlocks, id); }

// One side's settings and where they are stored.
struct SideBlocks {
    uint32_t mode, ray, image, angle;
    int32_t PortalLightInstance::*modeField;
    int32_t PortalLightInstance::*rayField;
    int32_t PortalLightInstance::*imageField;
    HostVParmId PortalLightInstance::*angleParm;
};

const SideBlocks frontBlocks = {kModeFrontBlock, kRayFrontBlock, kImageFrontBlock,
                                kAngleFrontBlock, &PortalLightInstance::modeFront,
                                &PortalLightInstance::rayDirectionFront,
                                &PortalLightInstance::imageFront,
                                &PortalLightInstance::seamAngleParamFront};
const SideBlocks backBlocks = {kModeBackBlock, kRayBackBlock, kImageBackBlock, kAngleBackBlock,
                               &PortalLightInstance::modeBack,
                               &PortalLightInstance::rayDirectionBack,
                               &PortalLightInstance::imageBack,
                               &PortalLightInstance::seamAngleParamBack};

void saveImage(const SaveState& state, uint32_t block, int32_t choice)
{
    if (choice <= 0) return;
    state.beginBlk(state.writeData, &blockFor(block), 0);
    portalServices.imageList->sceneSave(&state, imageByChoice(choice));
    state.endBlk(state.writeData);
}

HostError saveSeamAngle(const SaveState& state, uint32_t block, HostVParmId parm)
{
    state.beginBlk(state.writeData, &blockFor(block), 0);
    if (parm != nullptr)
        if (HostError error = portalServices.vparm->save(parm, &state)) return error;
    state.endBlk(state.writeData);
    return nullptr;
}

HostError saveSide(const PortalLightInstance& portal, const SaveState& state,
                   const SideBlocks& side)
{
    writeShortBlock(state, blockFor(side.mode), portal.*side.modeField);
    writeShortBlock(state, blockFor(side.ray), portal.*side.rayField);
    saveImage(state, side.image, portal.*side.imageField);
    return saveSeamAngle(state, side.angle, portal.*side.angleParm);
}

// Modes and ray directions beyond the ones the panel offers read as its first entry
// ("Backdrop", "Spot -> Light").
constexpr int32_t kModeChoices = 2;
constexpr int32_t kRayDirectionChoices = 2;

HostError loadSideBlock(PortalLightInstance& portal, const LoadState& state, uint32_t block,
                        const SideBlocks& side)
{
    if (block == side.mode) {
        readChoice(state, kModeChoices, portal.*side.modeField);
    } else if (block == side.ray) {
        readChoice(state, kRayDirectionChoices, portal.*side.rayField);
    } else if (block == side.image) {
        portal.*side.imageField = choiceOfImage(portalServices.imageList->sceneLoad(&state));
    } else if (block == side.angle) {
        HostVParmId parm = portal.*side.angleParm;
        if (parm != nullptr)
            if (HostError error = portalServices.vparm->load(parm, &state)) return error;
    }
    return nullptr;
}

} // namespace

HostError savePortalLight(void* instance, const SaveState* state)
{
    const PortalLightInstance& portal = *static_cast<const PortalLightInstance*>(instance);
    writeShortBlock(*state, blockFor(kQualityBlock), portal.quality);
    writeSwitchBlock(*state, blockFor(kAutomaticBlock), portal.automaticIntensity);
    if (HostError error = saveSide(portal, *state, frontBlocks)) return error;
    writeSwitchBlock(*state, blockFor(kBackBlock), portal.backEnabled);
    if (HostError error = saveSide(portal, *state, backBlocks)) return error;
    writeChoiceUnlessFirst(*state, blockFor(kSamplingBlock), portal.sampling);
    return nullptr;
}

HostError loadPortalLight(void* instance, const LoadState* state)
{
    PortalLightInstance& portal = *static_cast<PortalLightInstance*>(instance);
    while (uint32_t block = state->findBlk(state->readData, portalBlocks)) {
        if (block == kQualityBlock) {
            readQuality(*state, portal.quality);
        } else if (block == kAutomaticBlock) {
            readShortValue(*state, portal.automaticIntensity);
        } else if (block == kBackBlock) {
            readShortValue(*state, portal.backEnabled);
        } else if (block == kSamplingBlock) {
            readChoice(*state, kPortalSamplingChoices, portal.sampling);
        } else if (HostError error = loadSideBlock(portal, *state, block, frontBlocks)) {
            return error;
        } else if (HostError error = loadSideBlock(portal, *state, block, backBlocks)) {
            return error;
        }
        state->endBlk(state->readData);
    }
    refreshSeamAngles(portal, 0.0);
    return nullptr;
}
