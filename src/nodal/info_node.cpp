#include "nodal/info_node.h"

#include <cstddef>
#include <new>

#include "module/host_services.h"
#include "module/server_callbacks.h"
#include "nodal/sample_info.h"

namespace {

constexpr const char* kNoMemory = "Couldn't allocate memory for instance.";

struct InfoOutput {
    int32_t type;
    const char* name;
    HostNodeOutputId InfoNodeInstance::*handle;
    size_t slotOffset; // where in a SampleInfoSlot the value lies
};

// The outputs, in the order they are created and matched.
const InfoOutput infoOutputs[] = {
    {kNodeInteger, "Quality", &InfoNodeInstance::qualityOutput, offsetof(SampleInfoSlot, quality)},
    {kNodeVector, "Light Position", &InfoNodeInstance::lightPositionOutput,
     offsetof(SampleInfoSlot, lightPosition)},
    {kNodeVector, "Origin", &InfoNodeInstance::originOutput, offsetof(SampleInfoSlot, origin)},
    {kNodeVector, "Direction", &InfoNodeInstance::directionOutput,
     offsetof(SampleInfoSlot, direction)},
    {kNodeVector, "World Spot", &InfoNodeInstance::worldSpotOutput,
     offsetof(SampleInfoSlot, worldSpot)},
    {kNodeScalar, "U", &InfoNodeInstance::uOutput, offsetof(SampleInfoSlot, u)},
    {kNodeScalar, "V", &InfoNodeInstance::vOutput, offsetof(SampleInfoSlot, v)},
    {kNodeScalar, "Distance", &InfoNodeInstance::distanceOutput, offsetof(SampleInfoSlot, distance)},
    {kNodeScalar, "Cosine", &InfoNodeInstance::cosineOutput, offsetof(SampleInfoSlot, cosine)},
    {kNodeInteger, "Light Side", &InfoNodeInstance::lightSideOutput,
     offsetof(SampleInfoSlot, lightSide)},
};

// The node's colour in the editor, on the 0..255 scale.
constexpr int32_t kInfoNodeColor[3] = {255, 152, 0};

HostError doNothing(void*, void*) { return nullptr; }
HostError loadNothing(void*, const LoadState*) { return nullptr; }
HostError saveNothing(void*, const SaveState*) { return nullptr; }

} // namespace

void* createInfoNode(void*, void* node, HostError* errorText)
{
    InfoNodeInstance* info = new (std::nothrow) InfoNodeInstance();
    if (info == nullptr) {
        *errorText = kNoMemory;
        return nullptr;
    }
    info->node = static_cast<HostNodeId>(node);
    const NodeService& nodes = *hostServices.node.node;
    nodes.setNodePreviewType(info->node, kNodePreviewOff);
    nodes.setNodeColor3(info->node, kInfoNodeColor[0], kInfoNodeColor[1], kInfoNodeColor[2]);
    for (const InfoOutput& output : infoOutputs)
        info->*output.handle =
            hostServices.node.nodeOutput->create(info->node, output.type, output.name);
    return info;
}

void destroyInfoNode(void* instance) { delete static_cast<InfoNodeInstance*>(instance); }

void evaluateInfoNode(void* instance, const NodalAccess*, HostNodeOutputId output,
                      HostNodeValueId value)
{
    // Without the thread service there is no way to know the calling thread's sample.
    const ThreadService* threads = hostServices.node.threads;
    if (threads == nullptr) return;
    const SampleInfoSlot& slot = sampleInfoSlot(threads->threadGetIndex());
    const InfoNodeInstance& info = *static_cast<const InfoNodeInstance*>(instance);
    for (const InfoOutput& candidate : infoOutputs) {
        if (info.*candidate.handle != output) continue;
        const char* field = reinterpret_cast<const char*>(&slot) + candidate.slotOffset;
        hostServices.node.nodeOutput->setValue(value, field);
        return;
    }
}

const NodeHandlerCallbacks infoNodeCallbacks = {
    createInfoNode, destroyInfoNode, doNothing, loadNothing, saveNothing, evaluateInfoNode,
};
