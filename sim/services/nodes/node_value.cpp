/*
 * Builds typed node values and converts them between connection types. Colour and vector hand
 * their components over directly. Other changes of type go through one number: asScalar reduces
 * the source to it, and it then fills three components, stands alone or is rounded to an integer.
 */
#include "services/nodes/node_value.h"

#include <cmath>
#include <limits>

namespace sim {

namespace {

double asScalar(const NodeValue& value)
{
    if (hasThreeComponents(value.type))
        return (value.components[0] + value.components[1] + value.components[2]) / 3.0;
    if (value.type == kNodeInteger) return value.integer;
    return value.components[0];
}

int32_t roundToInteger(double value)
{
    // NaN fails both comparisons below and would reach lround, whose result for it is unspecified.
    if (std::isnan(value)) return 0;
    constexpr double low = std::numeric_limits<int32_t>::min();
    constexpr double high = std::numeric_limits<int32_t>::max();
    // Clamping first keeps lround's result in range: 3e9 gives 2147483647, while 2147483646.5
    // passes and rounds up to that same limit.
    if (value <= low) return std::numeric_limits<int32_t>::min();
    if (value >= high) return std::numeric_limits<int32_t>::max();
    return int32_t(std::lround(value));
}

} // namespace

NodeValue NodeValue::color(double red, double green, double blue)
{
    NodeValue value;
    value.type = kNodeColor;
    value.components[0] = red;
    value.components[1] = green;
    value.components[2] = blue;
    return value;
}

NodeValue NodeValue::vector(double x, double y, double z)
{
    NodeValue value = color(x, y, z);
    value.type = kNodeVector;
    return value;
}

NodeValue NodeValue::scalar(double number)
{
    NodeValue value;
    value.type = kNodeScalar;
    value.components[0] = number;
    return value;
}

NodeValue NodeValue::integerValue(int32_t number)
{
    NodeValue value;
    value.type = kNodeInteger;
    value.integer = number;
    return value;
}

bool isNodeType(int32_t type) { return type >= kNodeColor && type <= kNodeInteger; }

const char* nodeTypeName(int32_t type)
{
    switch (type) {
    case kNodeColor: return "Color";
    case kNodeScalar: return "Scalar";
    case kNodeVector: return "Vector";
    case kNodeInteger: return "Integer";
    default: return "?";
    }
}

NodeValue convertedNodeValue(const NodeValue& value, int32_t type)
{
    if (hasThreeComponents(type)) {
        NodeValue result = value;
        result.type = type;
        if (!hasThreeComponents(value.type)) {
            double grey = asScalar(value);
            result.components[0] = result.components[1] = result.components[2] = grey;
        }
        // Clears what an integer source left in the copy, so the result matches
        // convertNodeValueInPlace field for field.
        result.integer = 0;
        return result;
    }
    if (type == kNodeScalar) return NodeValue::scalar(asScalar(value));
    // Type codes other than colour, vector and scalar end here; a colour (1, 2, 5) has the mean
    // 8/3 and gives 3.
    return NodeValue::integerValue(roundToInteger(asScalar(value)));
}

} // namespace sim
