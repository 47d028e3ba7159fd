#include "services/node_types.h"

#include <algorithm>

namespace sim {

namespace {

NodeValue inputAt(const Node& node, size_t index, const NodalAccess& access)
{
    return node.network().inputValue(*node.inputs()[index], access);
}

NodeValue evaluateConstant(const Node& node, const NodalAccess&) { return node.constant; }

NodeValue evaluateMultiply(const Node& node, const NodalAccess& access)
{
    NodeValue a = inputAt(node, 0, access), b = inputAt(node, 1, access);
    return NodeValue::color(a.components[0] * b.components[0], a.components[1] * b.components[1],
                            a.components[2] * b.components[2]);
}

NodeValue evaluateAdd(const Node& node, const NodalAccess& access)
{
    NodeValue a = inputAt(node, 0, access), b = inputAt(node, 1, access);
    return NodeValue::color(a.components[0] + b.components[0], a.components[1] + b.components[1],
                            a.components[2] + b.components[2]);
}

NodeValue evaluateMix(const Node& node, const NodalAccess& access)
{
    NodeValue a = inputAt(node, 0, access), b = inputAt(node, 1, access);
    double factor = inputAt(node, 2, access).components[0];
    NodeValue result = NodeValue::color(0.0, 0.0, 0.0);
    for (int c = 0; c < 3; ++c)
        result.components[c] = a.components[c] + (b.components[c] - a.components[c]) * factor;
    return result;
}

NodeValue evaluateRamp(const Node& node, const NodalAccess& access)
{
    return rampColor(node.rampKeys, inputAt(node, 0, access).components[0]);
}

const NodeValue kBlack = NodeValue::color(0.0, 0.0, 0.0);
const NodeValue kWhite = NodeValue::color(1.0, 1.0, 1.0);

} // namespace

const std::vector<HostNodeType>& hostNodeTypes()
{
    // Built once, on the first call. Nodes keep pointers to these records, so the list must not
    // change afterwards. The defaults are neutral where they can be: white for Multiply and black
    // for Add leave the other input's colour as it is.
    static const std::vector<HostNodeType> types = {
        {"ConstantColor", {}, "Color", kNodeColor, HostNodeSetting::Color, &evaluateConstant},
        {"ConstantScalar", {}, "Value", kNodeScalar, HostNodeSetting::Scalar, &evaluateConstant},
        {"Multiply", {{"A", kWhite}, {"B", kWhite}}, "Result", kNodeColor, HostNodeSetting::None,
         &evaluateMultiply},
        {"Add", {{"A", kBlack}, {"B", kBlack}}, "Result", kNodeColor, HostNodeSetting::None,
         &evaluateAdd},
        {"Mix", {{"A", kBlack}, {"B", kWhite}, {"Factor", NodeValue::scalar(0.5)}}, "Color",
         kNodeColor, HostNodeSetting::None, &evaluateMix},
        {"ColorRamp", {{"Input", NodeValue::scalar(0.0)}}, "Color", kNodeColor,
         HostNodeSetting::Ramp, &evaluateRamp},
    };
    return types;
}

const HostNodeType* findHostNodeType(const std::string& name)
{
    for (const HostNodeType& type : hostNodeTypes())
        if (name == type.name) return &type;
    return nullptr;
}

void setUpHostNode(Node& node, const HostNodeType& type)
{
    node.hostType = &type;
    for (const HostNodeInputDefinition& definition : type.inputs)
        node.addInput(definition.defaultValue.type, definition.name, nullptr).constant = definition.defaultValue;
    node.addOutput(type.outputType, type.outputName);
    switch (type.setting) {
    case HostNodeSetting::Color: node.constant = kWhite; break;
    case HostNodeSetting::Scalar: node.constant = NodeValue::scalar(1.0); break;
    case HostNodeSetting::Ramp:
        node.rampKeys = {{0.0, {0.0, 0.0, 0.0}}, {1.0, {1.0, 1.0, 1.0}}};
        break;
    case HostNodeSetting::None: break;
    }
}

NodeValue rampColor(const std::vector<RampKey>& keys, double position)
{
    if (keys.empty()) return kBlack;
    auto after = std::upper_bound(keys.begin(), keys.end(), position,
                                  [](double p, const RampKey& key) { return p < key.position; });
    const RampKey& last = after == keys.end() ? keys.back() : *after;
    if (after == keys.begin() || after == keys.end())
        return NodeValue::color(last.color[0], last.color[1], last.color[2]);
    const RampKey& before = *(after - 1);
    double f = (position - before.position) / (after->position - before.position);
    NodeValue result = kBlack;
    for (int c = 0; c < 3; ++c)
        result.components[c] = before.color[c] + (after->color[c] - before.color[c]) * f;
    return result;
}

void sortRampKeys(std::vector<RampKey>& keys)
{
    // Stable, because the order of keys at one position matters. With black then white at 0.5,
    // colours just below 0.5 run towards black, while 0.5 itself takes white, which makes a hard
    // step; swapping the two would change the ramp.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const RampKey& a, const RampKey& b) { return a.position < b.position; });
}

} // namespace sim
