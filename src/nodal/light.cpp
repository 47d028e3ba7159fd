/*
 * Runs the light's life cycle around one node network: creation builds the instance and its editor
 * and gives the root node three inputs, and the later callbacks pass render, time and copy events
 * on to that editor. The callbacks take the instance as an untyped pointer and reach the host
 * through the shared service tables, which must be filled before a light is created. The instance
 * is also the editor's user data, which is how a change in the network finds its way back to the
 * light.
 */
#include "nodal/light.h"

#include <cmath>

#include "host/module_descriptor.h"
#include "nodal/emission_table.h"
#include "nodal/services.h"
#include "nodal/sample_info.h"
#include "nodal/settings.h"

namespace {

constexpr const char* kNoNodeEditor = "Node editor creation failed!";
constexpr const char* kNodalLightName = "Nodal Area Light";

// The root node's description: all zero, a rendered preview and no root callbacks.
const NodeEditorRoot nodeEditorRoot = {};

// One root input. The handle is a pointer to member, so a single constant table tells
// connectNodeEditor which field of the light at hand receives each new input's id.
struct NodalInput {
    int32_t type;
    const char* name;
    HostNodeInputId NodalLightInstance::*handle;
};

// The root node's inputs, in the order they are added.
const NodalInput nodalInputs[] = {
    {kNodeColor, "Color", &NodalLightInstance::colorInput},
    {kNodeScalar, "Intensity", &NodalLightInstance::intensityInput},
    {kNodeColor, "Attenuation", &NodalLightInstance::attenuationInput},
};

NodalLightInstance* asNodal(void* instance) { return static_cast<NodalLightInstance*>(instance); }

// Leaves the node editor to the caller: createNodalLight gets here without one, and
// destroyNodalLight has destroyed it already.
void releaseNodalLight(NodalLightInstance* light)
{
    releaseLightCore(*light);
    releaseEmissionTable(*light);
    delete light;
}

// Needs the item and a non-null editor in place. The light's own channel group is created from the
// item's group, while the editor is given the item's group itself.
void connectNodeEditor(NodalLightInstance& light)
{
    const NodeEditorService& editors = *nodeServices.nodeEditor;
    HostChannelGroupId itemGroup = nodalServices.itemInfo->chanGroup(light.item);
    light.channelGroup = nodalServices.envelopes->createGroup(itemGroup, kNodalLightName);
    editors.setEnvGroup(light.nodeEditor, itemGroup);
    light.rootNode = editors.getRootNodeID(light.nodeEditor);
    nodeServices.node->setNodePreviewType(light.rootNode, kNodePreviewOff);
    editors.setUpdateFunc(light.nodeEditor, nodalNetworkChanged);
    editors.setAutosize(light.nodeEditor, nodalLightBounds);
    for (const NodalInput& input : nodalInputs)
        light.*input.handle = editors.addInput(light.nodeEditor, input.type, input.name, nullptr);
}

} // namespace

void* createNodalLight(void*, void* item, HostError* errorText)
{
    NodalLightInstance* light = newLight<NodalLightInstance>(item, errorText);
    if (light == nullptr) return nullptr;
    light->nodeEditor = nodeServices.nodeEditor->create(kNodalLightName, "Nodal Light",
                                                        &nodeEditorRoot, light);
    // The caller gets null and so has nothing to destroy later; the instance must be released
    // here.
    if (light->nodeEditor == nullptr) {
        releaseNodalLight(light);
        *errorText = kNoNodeEditor;
        return nullptr;
    }
    connectNodeEditor(*light);
    return light;
}

void destroyNodalLight(void* instance)
{
    NodalLightInstance* light = asNodal(instance);
    if (light == nullptr) return;
    // The network goes first, while the light it holds as user data still exists.
    if (light->nodeEditor != nullptr) nodeServices.nodeEditor->destroy(light->nodeEditor);
    releaseNodalLight(light);
}

HostError copyNodalLight(void* destination, void* source)
{
    NodalLightInstance* to = asNodal(destination);
    const NodalLightInstance* from = asNodal(source);
    // The network's row in the settings has no field to copy, so the editor copies it separately.
    copySettings<kNodalSettings>(*to, *from);
    nodeServices.nodeEditor->copy(to->nodeEditor, from->nodeEditor);
    return nullptr;
}

const char* describeNodalLight(void*) { return kNodalLightName; }

uint32_t nodalLightFlags(void*) { return kLightFlagNoPhotons | kLightFlagNoRayIlluminations; }

HostError nodalRenderInit(void* instance, int32_t mode)
{
    nodeServices.nodeEditor->init(asNodal(instance)->nodeEditor, mode);
    return nullptr;
}

void nodalRenderCleanup(void* instance)
{
    // Only slot 0 returns to its rest values here; the other threads' slots keep their last
    // sample.
    resetSampleInfoSlot(0);
    nodeServices.nodeEditor->cleanup(asNodal(instance)->nodeEditor);
}

HostError nodalNewTime(void* instance, int32_t frame, double time)
{
    NodalLightInstance* light = asNodal(instance);
    setLightTime(*light, *nodalServices.lightInfo, time);
    nodeServices.nodeEditor->newTime(light->nodeEditor, frame, time);
    return nullptr;
}

HostError nodalNewFrame(void* instance, const FrameInfo* frame, uint32_t* maxIlluminations,
                        const LightAccess* access)
{
    NodalLightInstance& light = *asNodal(instance);
    setLightFrame(light, *nodalServices.itemInfo, *frame, *maxIlluminations, *access);
    // What the network emits can differ from frame to frame, so a table built earlier must not
    // pass for current.
    markEmissionTableStale(light);
    return nullptr;
}

PreviewLight* nodalPreview(void* instance)
{
    NodalLightInstance* light = asNodal(instance);
    return previewOfLight(*light, nodalServices, light->doubleSided != 0, PreviewStrength::Item);
}

void nodalNetworkChanged(HostNodeEditorId editor)
{
    void* light = nodeServices.nodeEditor->getUserData(editor);
    // The panel's activation fills this slot, not the light's, so it can still be empty when the
    // network changes; the change then goes unreported.
    const InstanceUpdateFunc update = nodalServices.instanceUpdate;
    if (update != nullptr && light != nullptr) update(kClassLightHandler, light);
}

// Extends half of each axis vector's length to either side of the world position, low end first. A
// right vector of length 2 at x = 5 gives 4 to 6. Without a light or the item service the box
// stays as it came.
void nodalLightBounds(HostNodeEditorId, void* instance, double box[3][2])
{
    const NodalLightInstance* light = asNodal(instance);
    const ItemInfoService* items = nodalServices.itemInfo;
    if (light == nullptr || items == nullptr) return;
    double halfWidth = 0.5 * length(itemVector(*items, light->item, kItemRight, light->time));
    double halfHeight = 0.5 * length(itemVector(*items, light->item, kItemUp, light->time));
    double halfDepth = 0.5 * length(itemVector(*items, light->item, kItemForward, light->time));
    Vec3 position = itemVector(*items, light->item, kItemWorldPosition, light->time);
    const double bounds[3][2] = {{position.x - halfWidth, position.x + halfWidth},
                                 {position.y - halfHeight, position.y + halfHeight},
                                 {position.z - halfDepth, position.z + halfDepth}};
    // Each end is tested by itself: an infinite or NaN end becomes 0 and the other keeps its
    // value.
    for (int axis = 0; axis < 3; ++axis)
        for (int end = 0; end < 2; ++end)
            box[axis][end] = std::isfinite(bounds[axis][end]) ? bounds[axis][end] : 0.0;
}
