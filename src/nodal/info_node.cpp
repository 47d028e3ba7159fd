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
    size_t slotOffset; // where in a SampleInfoSlot the value lies
};

// The outputs, in the order they are created; InfoNodeInstance::outputs holds their handles in
// the same order.
const InfoOutput infoOutputs[kInfoOutputCount] = {
    {kNodeInteger, "Quality", offsetof(SampleInfoSlot, quality)},
    {kNodeVector, "Light Position", offsetof(SampleInfoSlot, lightPosition)},
    {kNodeVector, "Origin", offsetof(SampleInfoSlot, origin)},
    {kNodeVector, "Direction", offsetof(SampleInfoSlot, direction)},
    {kNodeVector, "World Spot", offsetof(SampleInfoSlot, worldSpot)},
    {kNodeScalar, "U", offsetof(SampleInfoSlot, u)},
    {kNodeScalar, "V", offsetof(SampleInfoSlot, v)},
    {kNodeScalar, "Distance", offsetof(SampleInfoSlot, distance)},
    {kNodeScalar, "Cosine", offsetof(SampleInfoSlot, cosine)},
    {kNodeInteger, "Light Side", offsetof(SampleInfoSlot, lightSide)},
};

// Which output a handle names: its index, or kInfoOutputCount for none of the node's.
int outputIndex(const InfoNodeInstance& info, HostNodeOutputId output)
{
    int index = 0;
    while (index < kInfoOutputCount && info.outputs[index] != output) ++index;
    return index;
}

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
    for (int index = 0; index < kInfoOutputCount; ++index)
        info->outputs[index] = hostServices.node.nodeOutput->create(
            info->node, infoOutputs[index].type, infoOutputs[index].name);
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
    const int index = outputIndex(*static_cast<const InfoNodeInstance*>(instance), output);
    if (index == kInfoOutputCount) return;
    const char* field = reinterpret_cast<const char*>(&slot) + infoOutputs[index].slotOffset;
    hostServices.node.nodeOutput->setValue(value, field);
}

const NodeHandlerCallbacks infoNodeCallbacks = {
    createInfoNode, destroyInfoNode, doNothing, loadNothing, saveNothing, evaluateInfoNode,
};
