#include "nodal/info_node.h"

#include <iterator>
#include <type_traits>

#include "nodal/services.h"
#include "light/instance.h"
#include "nodal/sample_info.h"

namespace {

// The value type of each output type, as the host reads it from the node's value.
template <int32_t OutputType> struct OutputValue;
template <> struct OutputValue<kNodeInteger> { using Type = int32_t; };
template <> struct OutputValue<kNodeScalar> { using Type = double; };
template <> struct OutputValue<kNodeVector> { using Type = Vec3; };

// A field of the slot, or of the nodal-access record within it: its type and where it lies.
template <typename Field> struct FieldOf;
template <typename Value> struct FieldOf<Value SampleInfoSlot::*> {
    using Type = Value;
    static const void* in(const SampleInfoSlot& slot, Value SampleInfoSlot::*field) { return &(slot.*field); }
};
template <typename Value> struct FieldOf<Value NodalAccess::*> {
    using Type = Value;
    static const void* in(const SampleInfoSlot& slot, Value NodalAccess::*field)
    {
        return &(slot.access.*field);
    }
};

// Whether a field holds an output type's value: a vector output takes three doubles either way.
template <int32_t OutputType, typename Value>
inline constexpr bool holdsValueOf = std::is_same_v<Value, typename OutputValue<OutputType>::Type> ||
                                     (OutputType == kNodeVector && std::is_same_v<Value, double[3]>);

// Where a slot's value of one output lies.
template <auto Field>
const void* slotValue(const SampleInfoSlot& slot)
{
    return FieldOf<decltype(Field)>::in(slot, Field);
}

struct InfoOutput {
    int32_t type;
    const char* name;
    const void* (*value)(const SampleInfoSlot& slot);
};

// An output of the given type, reading the slot's field; the field must hold that type's value.
template <int32_t OutputType, auto Field>
constexpr InfoOutput infoOutput(const char* name)
{
    static_assert(holdsValueOf<OutputType, typename FieldOf<decltype(Field)>::Type>,
                  "an output's type must match the slot field it reads");
    return {OutputType, name, slotValue<Field>};
}

// The outputs, in the order they are created.
constexpr InfoOutput infoOutputs[] = {
    infoOutput<kNodeInteger, &SampleInfoSlot::quality>("Quality"),
    infoOutput<kNodeVector, &SampleInfoSlot::lightPosition>("Light Position"),
    infoOutput<kNodeVector, &NodalAccess::raySource>("Origin"),
    infoOutput<kNodeVector, &NodalAccess::rayDir>("Direction"),
    infoOutput<kNodeVector, &NodalAccess::wPos>("World Spot"),
    infoOutput<kNodeScalar, &SampleInfoSlot::u>("U"),
    infoOutput<kNodeScalar, &SampleInfoSlot::v>("V"),
    infoOutput<kNodeScalar, &NodalAccess::rayLength>("Distance"),
    infoOutput<kNodeScalar, &SampleInfoSlot::cosine>("Cosine"),
    infoOutput<kNodeInteger, &SampleInfoSlot::lightSide>("Light Side"),
};
constexpr int kInfoOutputCount = int(std::size(infoOutputs));

struct InfoNodeInstance {
    HostNodeId node;                            // the node this instance belongs to
    HostNodeOutputId outputs[kInfoOutputCount]; // the host's handle of each output, in order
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

} // namespace

void* createInfoNode(void*, void* node, HostError* errorText)
{
    InfoNodeInstance* info = newInstance<InfoNodeInstance>(errorText);
    if (info == nullptr) return nullptr;
    info->node = static_cast<HostNodeId>(node);
    const NodeService& nodes = *nodeServices.node;
    nodes.setNodePreviewType(info->node, kNodePreviewOff);
    nodes.setNodeColor3(info->node, kInfoNodeColor[0], kInfoNodeColor[1], kInfoNodeColor[2]);
    for (int index = 0; index < kInfoOutputCount; ++index)
        info->outputs[index] = nodeServices.nodeOutput->create(
            info->node, infoOutputs[index].type, infoOutputs[index].name);
    return info;
}

void destroyInfoNode(void* instance) { delete static_cast<InfoNodeInstance*>(instance); }

void evaluateInfoNode(void* instance, const NodalAccess*, HostNodeOutputId output,
                      HostNodeValueId value)
{
    // Without the thread service there is no way to know the calling thread's sample.
    const ThreadService* threads = nodeServices.threads;
    if (threads == nullptr) return;
    const SampleInfoSlot& slot = sampleInfoSlot(threads->threadGetIndex());
    const int index = outputIndex(*static_cast<const InfoNodeInstance*>(instance), output);
    if (index == kInfoOutputCount) return;
    nodeServices.nodeOutput->setValue(value, infoOutputs[index].value(slot));
}

HostError copyInfoNode(void*, void*) { return nullptr; }
HostError loadInfoNode(void*, const LoadState*) { return nullptr; }
HostError saveInfoNode(void*, const SaveState*) { return nullptr; }
