// The Nodal Area Light's settings in the scene file: its quality, its node network and whether
// it is double-sided.
#include "module/host_services.h"
#include "nodal/light.h"
#include "sampling/settings_io.h"

namespace {

enum NodalBlock : uint32_t {
    kQualityBlock = blockIdentifier("QLTY"),
    kNodeEditorBlock = blockIdentifier("NODE"),
    kBackBlock = blockIdentifier("BACK"),
};

const BlockId nodalBlocks[] = {
    {kQualityBlock, "Quality"},
    {kNodeEditorBlock, "NodeEditor"},
    {kBackBlock, "Back"},
    {0, nullptr},
};

} // namespace

HostError saveNodalLight(void* instance, const SaveState* state)
{
    const NodalLightInstance& light = *static_cast<const NodalLightInstance*>(instance);
    writeShortBlock(*state, nodalBlocks[0], light.quality);
    state->beginBlk(state->writeData, &nodalBlocks[1], 0);
    if (HostError error = hostServices.node.nodeEditor->save(light.nodeEditor, state)) return error;
    state->endBlk(state->writeData);
    writeSwitchBlock(*state, nodalBlocks[2], light.doubleSided);
    return nullptr;
}

HostError loadNodalLight(void* instance, const LoadState* state)
{
    NodalLightInstance& light = *static_cast<NodalLightInstance*>(instance);
    while (uint32_t block = state->findBlk(state->readData, nodalBlocks)) {
        switch (block) {
        case kNodeEditorBlock:
            if (HostError error = hostServices.node.nodeEditor->load(light.nodeEditor, state))
                return error;
            break;
        case kQualityBlock:
            readQuality(*state, light.quality);
            break;
        case kBackBlock:
            readShortValue(*state, light.doubleSided);
            break;
        default:
            break;
        }
        state->endBlk(state->readData);
    }
    return nullptr;
}
