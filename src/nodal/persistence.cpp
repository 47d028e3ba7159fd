// The Nodal Area Light's settings in the scene file: its quality, its node network, whether it
// is double-sided and, when not the default, its sampling.
#include "nodal/services.h"
#include "nodal/light.h"
#include "nodal/settings.h"

namespace {

constexpr auto nodalBlocks = settingBlocks<kNodalSettings>();

// The network, the one setting that is not a plain value: the node editor saves and loads it
// inside its block.
HostError saveNetwork(const NodalLightInstance& light, const SaveState& state, const NodalSetting& row)
{
    state.beginBlk(state.writeData, &row.block, 0);
    if (HostError error = nodeServices.nodeEditor->save(light.nodeEditor, &state)) return error;
    state.endBlk(state.writeData);
    return nullptr;
}

HostError loadNetwork(NodalLightInstance& light, const LoadState& state, const NodalSetting&)
{
    return nodeServices.nodeEditor->load(light.nodeEditor, &state);
}

} // namespace

HostError saveNodalLight(void* instance, const SaveState* state)
{
    const NodalLightInstance& light = *static_cast<const NodalLightInstance*>(instance);
    return saveSettings<kNodalSettings>(light, *state, saveNetwork);
}

HostError loadNodalLight(void* instance, const LoadState* state)
{
    NodalLightInstance& light = *static_cast<NodalLightInstance*>(instance);
    return loadSettings<kNodalSettings>(light, *state, nodalBlocks.data(), loadNetwork);
}
