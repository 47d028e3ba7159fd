// The Nodal Area Light's settings in the scene file: its quality, its node network, whether it
// is double-sided and, when not the default, its sampling.
#include "nodal/services.h"
#include "nodal/light.h"
#include "light/settings_io.h"
#include "sampling/sampling_setting.h"

namespace {

enum NodalBlock : uint32_t {
    kQualityBlock = blockIdentifier("QLTY"),
    kNodeEditorBlock = blockIdentifier("NODE"),
    kBackBlock = blockIdentifier("BACK"),
    kSamplingBlock = blockIdentifier("SMPL"),
};

const BlockId nodalBlocks[] = {
    {kQualityBlock, "Quality"},
    {kNodeEditorBlock, "NodeEditor"},
    {kBackBlock, "Back"},
    {kSamplingBlock, "Sampling"},
    {0, nullptr},
};

const BlockId& blockFor(uint32_t id) { return blockWithId(nodalBlocks, id); }

} // namespace

HostError saveNodalLight(void* instance, const SaveState* state)
{
    const NodalLightInstance& light = *static_cast<const NodalLightInstance*>(instance);
    writeShortBlock(*state, blockFor(kQualityBlock), light.quality);
    state->beginBlk(state->writeData, &blockFor(kNodeEditorBlock), 0);
    if (HostError error = nodeServices.nodeEditor->save(light.nodeEditor, state)) return error;
    state->endBlk(state->writeData);
    writeSwitchBlock(*state, blockFor(kBackBlock), light.doubleSided);
    writeChoiceUnlessFirst(*state, blockFor(kSamplingBlock), light.sampling);
    return nullptr;
}

HostError loadNodalLight(void* instance, const LoadState* state)
{
    NodalLightInstance& light = *static_cast<NodalLightInstance*>(instance);
    while (uint32_t block = state->findBlk(state->readData, nodalBlocks)) {
        switch (block) {
        case kNodeEditorBlock:
            if (HostError error = nodeServices.nodeEditor->load(light.nodeEditor, state))
                return error;
            break;
        case kQualityBlock:
            readQuality(*state, light.quality);
            break;
        case kBackBlock:
            readShortValue(*state, light.doubleSided);
            break;
        case kSamplingBlock:
            readChoice(*state, kSamplingChoices, light.sampling);
            break;
        default:
            break;
        }
        state->endBlk(state->readData);
    }
    return nullptr;
}
