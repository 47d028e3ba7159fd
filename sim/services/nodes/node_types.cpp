/*
 * Defines the built-in node types: their inputs with default values, their output, their setting
 * and the function that computes them. setUpHostNode gives a node the inputs, output and evaluator
 * of its table entry; on evaluation, that function pulls its inputs through
 * NodeNetwork::inputValueRef, which leads on to whatever feeds them, and converts its result to
 * the output's type. Evaluators read inputs by position, so the order in the table and the indices
 * in the functions must agree. Ramp lookups need keys sorted by position, and evaluators keep
 * intermediate values in locals, not in the node.
 */
#include "services/nodes/node_types.h"

#include <algorithm>
#include <cmath>

#include "rules/name_hints.h"
#include "services/images/image_list.h"
#include "services/nodes/node_services.h"

namespace sim {

namespace {

// The ramp's colour at `position` into `result` (see rampColor). The key after `position` is the
// first whose position is greater: found by a walk over a few keys, a binary search over more
// (the same key either way).
inline void rampColorAt(const std::vector<RampKey>& keys, double position, NodeValue& result)
{
    result.type = kNodeColor;
    result.integer = 0;
    const RampKey* const begin = keys.data();
    const RampKey* const end = begin + keys.size();
    if (begin == end) {
        result.components[0] = result.components[1] = result.components[2] = 0.0;
        return;
    }
    const RampKey* after = begin;
    // The negated test makes a NaN position run to the end, as upper_bound does, so both ways give
    // the last key's colour. Written as position >= after->position, the walk would stop at the
    // first key instead.
    if (keys.size() <= 8) {
        while (after != end && !(position < after->position)) ++after;
    } else {
        after = std::upper_bound(begin, end, position,
                                 [](double p, const RampKey& key) { return p < key.position; });
    }
    // Outside the keys the nearest end key's colour holds: the first key's before the first
    // position, the last key's from the last position on.
    if (after == begin || after == end) {
        const RampKey& last = after == end ? *(end - 1) : *after;
        result.components[0] = last.color[0];
        result.components[1] = last.color[1];
        result.components[2] = last.color[2];
        return;
    }
    const RampKey& before = *(after - 1);
    // before.position <= position < after->position holds here for sorted keys, so the divisor is
    // above 0 even when keys share a position. With keys at 0.2 and 0.6 and position 0.3, f is 0.1
    // / 0.4 = 0.25, a quarter of the way to the later colour.
    const double f = (position - before.position) / (after->position - before.position);
    result.components[0] = before.color[0] + (after->color[0] - before.color[0]) * f;
    result.components[1] = before.color[1] + (after->color[1] - before.color[1]) * f;
    result.components[2] = before.color[2] + (after->color[2] - before.color[2]) * f;
}

// `index` is the input's place in the type's entry in hostNodeTypes, the order in which
// setUpHostNode adds them. It is not range-checked.
const NodeInput& inputAt(const Node& node, size_t index) { return *node.inputs()[index]; }

void evaluateConstant(const NodeOutput& output, const NodalAccess&, NodeValue& result)
{
    result = output.node->constant;
    convertNodeValueInPlace(result, output.type);
}

// The two inputs' colours combined component by component by `combine`.
template <typename Combine>
void evaluateComponentwise(const NodeOutput& output, const NodalAccess& access, NodeValue& result,
                           Combine combine)
{
    const Node& node = *output.node;
    // Each input has a scratch value of its own, since the returned reference may point into it;
    // with a shared one, evaluating B could overwrite A.
    NodeValue scratchA, scratchB;
    const NodeValue& a = NodeNetwork::inputValueRef(inputAt(node, 0), access, scratchA);
    const NodeValue& b = NodeNetwork::inputValueRef(inputAt(node, 1), access, scratchB);
    result = NodeValue::color(combine(a.components[0], b.components[0]), combine(a.components[1], b.components[1]),
                              combine(a.components[2], b.components[2]));
    convertNodeValueInPlace(result, output.type);
}

void evaluateMultiply(const NodeOutput& output, const NodalAccess& access, NodeValue& result)
{
    evaluateComponentwise(output, access, result, [](double a, double b) { return a * b; });
}

void evaluateAdd(const NodeOutput& output, const NodalAccess& access, NodeValue& result)
{
    evaluateComponentwise(output, access, result, [](double a, double b) { return a + b; });
}

void evaluateSubtract(const NodeOutput& output, const NodalAccess& access, NodeValue& result)
{
    // Nothing is clamped: 0.2 - 0.5 stays -0.3. A network that needs a bounded result uses a Clamp
    // node.
    evaluateComponentwise(output, access, result, [](double a, double b) { return a - b; });
}

// A result that is no finite number (a division by 0, a negative number to a fractional power,
// 0 to a negative one, an overflow) gives 0.
double finiteOrZero(double value) { return std::isfinite(value) ? value : 0.0; }

void evaluateDivide(const NodeOutput& output, const NodalAccess& access, NodeValue& result)
{
    // Each component is settled alone: (1, 0.5, 0) divided by (2, 0, 4) gives (0.5, 0, 0).
    evaluateComponentwise(output, access, result,
                          [](double a, double b) { return b == 0.0 ? 0.0 : finiteOrZero(a / b); });
}

void evaluatePower(const NodeOutput& output, const NodalAccess& access, NodeValue& result)
{
    evaluateComponentwise(output, access, result,
                          [](double a, double b) { return finiteOrZero(std::pow(a, b)); });
}

void evaluateMin(const NodeOutput& output, const NodalAccess& access, NodeValue& result)
{
    evaluateComponentwise(output, access, result, [](double a, double b) { return std::min(a, b); });
}

void evaluateMax(const NodeOutput& output, const NodalAccess& access, NodeValue& result)
{
    evaluateComponentwise(output, access, result, [](double a, double b) { return std::max(a, b); });
}

// Input held between Low and High, component by component; where Low is above High, High.
void evaluateClamp(const NodeOutput& output, const NodalAccess& access, NodeValue& result)
{
    const Node& node = *output.node;
    NodeValue scratchInput, scratchLow, scratchHigh;
    const NodeValue& input = NodeNetwork::inputValueRef(inputAt(node, 0), access, scratchInput);
    const NodeValue& low = NodeNetwork::inputValueRef(inputAt(node, 1), access, scratchLow);
    const NodeValue& high = NodeNetwork::inputValueRef(inputAt(node, 2), access, scratchHigh);
    result.type = kNodeColor;
    result.integer = 0;
    // The maximum is taken first, so High has the last word: Input 0.5, Low 0.8 and High 0.3 go to
    // 0.8 and then to 0.3.
    for (int c = 0; c < 3; ++c)
        result.components[c] = std::min(std::max(input.components[c], low.components[c]), high.components[c]);
    convertNodeValueInPlace(result, output.type);
}

void evaluateInvert(const NodeOutput& output, const NodalAccess& access, NodeValue& result)
{
    NodeValue scratch;
    const NodeValue& input = NodeNetwork::inputValueRef(inputAt(*output.node, 0), access, scratch);
    result = NodeValue::color(1.0 - input.components[0], 1.0 - input.components[1], 1.0 - input.components[2]);
    convertNodeValueInPlace(result, output.type);
}

void evaluateMix(const NodeOutput& output, const NodalAccess& access, NodeValue& result)
{
    const Node& node = *output.node;
    NodeValue scratchA, scratchB, scratchFactor;
    const NodeValue& a = NodeNetwork::inputValueRef(inputAt(node, 0), access, scratchA);
    const NodeValue& b = NodeNetwork::inputValueRef(inputAt(node, 1), access, scratchB);
    // The factor is not held to 0..1. From A 0.2 to B 0.6, a factor of 0.25 gives 0.3 and one of 2
    // goes past B to 1.0. A and B are both evaluated whatever the factor is.
    const double factor =
        NodeNetwork::inputValueRef(inputAt(node, 2), access, scratchFactor).components[0];
    result.type = kNodeColor;
    result.integer = 0;
    result.components[0] = a.components[0] + (b.components[0] - a.components[0]) * factor;
    result.components[1] = a.components[1] + (b.components[1] - a.components[1]) * factor;
    result.components[2] = a.components[2] + (b.components[2] - a.components[2]) * factor;
    convertNodeValueInPlace(result, output.type);
}

void evaluateRamp(const NodeOutput& output, const NodalAccess& access, NodeValue& result)
{
    const Node& node = *output.node;
    NodeValue scratch;
    const double position =
        NodeNetwork::inputValueRef(inputAt(node, 0), access, scratch).components[0];
    rampColorAt(node.rampKeys, position, result);
    convertNodeValueInPlace(result, output.type);
}

// Where `input` lies from `start` (0) to `end` (1); when the two are the same (or too far apart
// for a number), 0 below `start` and 1 from it on.
double gradientPosition(double input, double start, double end)
{
    // From -0.5 to 0.5, an input of 0.25 lies at 0.75. With the ends swapped the span is -1 and
    // the same input lies at 0.25, so the gradient runs backwards. Ends of -1e308 and 1e308
    // overflow to an infinite span and take the step instead. Results may fall outside 0..1;
    // rampColorAt then holds the end colours.
    const double span = end - start;
    if (span == 0.0 || !std::isfinite(span)) return input < start ? 0.0 : 1.0;
    return (input - start) / span;
}

void evaluateGradient(const NodeOutput& output, const NodalAccess& access, NodeValue& result)
{
    const Node& node = *output.node;
    NodeValue scratchInput, scratchStart, scratchEnd;
    const double input = NodeNetwork::inputValueRef(inputAt(node, 0), access, scratchInput).components[0];
    const double start = NodeNetwork::inputValueRef(inputAt(node, 1), access, scratchStart).components[0];
    const double end = NodeNetwork::inputValueRef(inputAt(node, 2), access, scratchEnd).components[0];
    rampColorAt(node.rampKeys, gradientPosition(input, start, end), result);
    convertNodeValueInPlace(result, output.type);
}

void evaluateImage(const NodeOutput& output, const NodalAccess& access, NodeValue& result)
{
    const Node& node = *output.node;
    NodeValue scratchU, scratchV;
    const double u = NodeNetwork::inputValueRef(inputAt(node, 0), access, scratchU).components[0];
    const double v = NodeNetwork::inputValueRef(inputAt(node, 1), access, scratchV).components[0];
    // Black is set first and stays when there is no image list, the node has no image, or the list
    // does not find it.
    result = NodeValue::color(0.0, 0.0, 0.0);
    const ImageList* list = node.network().services().imageList();
    const Image* image = list != nullptr && node.image != nullptr ? list->find(node.image) : nullptr;
    if (image != nullptr) imageColor(*image, u, v, result.components);
    convertNodeValueInPlace(result, output.type);
}

// The pixel column (or row) a whole index stands for, the image repeating.
int32_t wrapIndex(int64_t index, int32_t size)
{
    // % keeps the sign of the index, so -1 % 4 is -1 and needs size added to give column 3. `size`
    // must be above 0, which imageColor checks beforehand.
    const int64_t wrapped = index % size;
    return int32_t(wrapped < 0 ? wrapped + size : wrapped);
}

// Where `t` (0 at the image's first edge, 1 at its last) falls among `size` pixel centres: the
// centre before it, and the fraction of the way to the next.
void pixelSpan(double t, int32_t size, int32_t& first, int32_t& next, double& fraction)
{
    // An infinite or NaN t would leave a NaN position, whose conversion to an integer below is
    // undefined.
    if (!std::isfinite(t)) t = 0.0;
    // Subtracting 0.5 puts whole numbers on pixel centres. With size 4, t = 0.5 gives 1.5, halfway
    // between pixels 1 and 2; t = 0 gives -0.5, halfway between pixel 3 and pixel 0, so the image
    // repeats without a seam.
    const double position = (t - std::floor(t)) * size - 0.5; // in [-0.5, size - 0.5]
    const double before = std::floor(position);
    fraction = position - before;
    first = wrapIndex(int64_t(before), size);
    next = wrapIndex(int64_t(before) + 1, size);
}

// A number in [0, 1) from the nodal-access record's random function (0 without one): a network
// that draws random numbers.
void evaluateRandom(const NodeOutput& output, const NodalAccess& access, NodeValue& result)
{
    const double value = access.randomFloat != nullptr ? double(access.randomFloat(access.randomData)) : 0.0;
    result = NodeValue::scalar(value);
    convertNodeValueInPlace(result, output.type);
}

const NodeValue kBlack = NodeValue::color(0.0, 0.0, 0.0);
const NodeValue kWhite = NodeValue::color(1.0, 1.0, 1.0);

} // namespace

const std::vector<HostNodeType>& hostNodeTypes()
{
    // Built once, on the first call, and never changed, so nodes may keep pointers to entries.
    // Most defaults let an unconnected input leave the other alone: white for a factor, divisor or
    // exponent, black for a summand. Min's white and Max's black do so for values within 0..1.
    static const std::vector<HostNodeType> types = {
        {"ConstantColor", {}, "Color", kNodeColor, HostNodeSetting::Color, &evaluateConstant},
        {"ConstantScalar", {}, "Value", kNodeScalar, HostNodeSetting::Scalar, &evaluateConstant},
        {"Multiply", {{"A", kWhite}, {"B", kWhite}}, "Result", kNodeColor, HostNodeSetting::None,
         &evaluateMultiply},
        {"Add", {{"A", kBlack}, {"B", kBlack}}, "Result", kNodeColor, HostNodeSetting::None,
         &evaluateAdd},
        {"Mix", {{"A", kBlack}, {"B", kWhite}, {"Factor", NodeValue::scalar(0.5)}}, "Color",
         kNodeColor, HostNodeSetting::None, &evaluateMix},
        {"Subtract", {{"A", kBlack}, {"B", kBlack}}, "Result", kNodeColor, HostNodeSetting::None,
         &evaluateSubtract},
        {"Divide", {{"A", kWhite}, {"B", kWhite}}, "Result", kNodeColor, HostNodeSetting::None,
         &evaluateDivide},
        {"Power", {{"A", kWhite}, {"B", kWhite}}, "Result", kNodeColor, HostNodeSetting::None,
         &evaluatePower},
        {"Min", {{"A", kWhite}, {"B", kWhite}}, "Result", kNodeColor, HostNodeSetting::None,
         &evaluateMin},
        {"Max", {{"A", kBlack}, {"B", kBlack}}, "Result", kNodeColor, HostNodeSetting::None,
         &evaluateMax},
        {"Clamp", {{"Input", kBlack}, {"Low", kBlack}, {"High", kWhite}}, "Result", kNodeColor,
         HostNodeSetting::None, &evaluateClamp},
        {"Invert", {{"Input", kBlack}}, "Result", kNodeColor, HostNodeSetting::None, &evaluateInvert},
        {"ColorRamp", {{"Input", NodeValue::scalar(0.0)}}, "Color", kNodeColor,
         HostNodeSetting::Ramp, &evaluateRamp},
        {"Random", {}, "Value", kNodeScalar, HostNodeSetting::None, &evaluateRandom},
        // The default range is the info node's U and V: a gradient across a light as it stands.
        {"Gradient",
         {{"Input", NodeValue::scalar(0.0)}, {"Start", NodeValue::scalar(-0.5)}, {"End", NodeValue::scalar(0.5)}},
         "Color", kNodeColor, HostNodeSetting::Ramp, &evaluateGradient},
        {"Image", {{"U", NodeValue::scalar(0.0)}, {"V", NodeValue::scalar(0.0)}}, "Color", kNodeColor,
         HostNodeSetting::Image, &evaluateImage},
    };
    return types;
}

const HostNodeType* findHostNodeType(const std::string& name)
{
    // Names must match exactly, case included. Null means only that no built-in type has the name;
    // a module's node server may still have it.
    for (const HostNodeType& type : hostNodeTypes())
        if (name == type.name) return &type;
    return nullptr;
}

std::vector<std::string> nodeTypeNames(const NodeServices& services)
{
    std::vector<std::string> names;
    for (const HostNodeType& type : hostNodeTypes()) names.push_back(type.name);
    // nodeServerNames() returns a fresh vector, so moving its strings out takes nothing from the
    // services.
    for (std::string& name : services.nodeServerNames()) names.push_back(std::move(name));
    return names;
}

std::string unknownNodeTypeText(const std::string& type, const NodeServices& services)
{
    const std::vector<std::string> types = nodeTypeNames(services);
    std::string text = "unknown node type \"" + type + "\"" + nameHint(type, types, "node types:");
    // With exactly one likely match, the full list of types is added after the hint.
    if (likelyMeant(type, types).size() == 1) text += "; the node types are " + listedNames(types);
    return text;
}

void setUpHostNode(Node& node, const HostNodeType& type)
{
    node.hostType = &type;
    node.evaluator = type.evaluate;
    // The input's type is that of its default: Mix's Factor is a scalar because its default is
    // scalar(0.5), while A and B are colours. Inputs are appended, so the node must not have any
    // yet, or the evaluators' indices would be off.
    for (const HostNodeInputDefinition& definition : type.inputs)
        node.addInput(definition.defaultValue.type, definition.name, nullptr).constant = definition.defaultValue;
    node.addOutput(type.outputType, type.outputName);
    switch (type.setting) {
    case HostNodeSetting::Color: node.constant = kWhite; break;
    case HostNodeSetting::Scalar: node.constant = NodeValue::scalar(1.0); break;
    case HostNodeSetting::Ramp:
        // Keys already in order, under which a position of 0.3 gives a grey of 0.3.
        node.rampKeys = {{0.0, {0.0, 0.0, 0.0}}, {1.0, {1.0, 1.0, 1.0}}};
        break;
    case HostNodeSetting::Image:
    case HostNodeSetting::None: break;
    }
}

NodeValue rampColor(const std::vector<RampKey>& keys, double position)
{
    NodeValue result;
    rampColorAt(keys, position, result);
    return result;
}

void rampColor(const std::vector<RampKey>& keys, double position, NodeValue& result)
{
    rampColorAt(keys, position, result);
}

void sortRampKeys(std::vector<RampKey>& keys)
{
    // The sort must be stable because order matters among keys at one position. With red and then
    // blue both at 0.5, the ramp nears red from below and is blue from 0.5 on; swapping them would
    // change the picture.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const RampKey& a, const RampKey& b) { return a.position < b.position; });
}

void imageColor(const Image& image, double u, double v, double rgb[3])
{
    rgb[0] = rgb[1] = rgb[2] = 0.0;
    // Also keeps a size of 0 away from the remainder in wrapIndex.
    if (image.width <= 0 || image.height <= 0) return;
    int32_t x0, x1, y0, y1;
    double fx, fy;
    // u and v are 0 at the image's centre and -0.5 to 0.5 across it. On a 4 by 4 image, u = v = 0
    // gives position 1.5 both ways, so the colour is the average of the four middle pixels.
    pixelSpan(u + 0.5, image.width, x0, x1, fx);
    pixelSpan(0.5 - v, image.height, y0, y1, fy); // rows run from the top
    const float* p00 = image.pixel(x0, y0);
    const float* p10 = image.pixel(x1, y0);
    const float* p01 = image.pixel(x0, y1);
    const float* p11 = image.pixel(x1, y1);
    for (int c = 0; c < 3; ++c) {
        // Blends along the row first, then between the two rows. Each pixel must hold at least
        // three floats.
        const double top = p00[c] + (double(p10[c]) - p00[c]) * fx;
        const double bottom = p01[c] + (double(p11[c]) - p01[c]) * fx;
        rgb[c] = top + (bottom - top) * fy;
    }
}

} // namespace sim
