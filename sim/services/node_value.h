// A value travelling along a node connection, and the conversions between connection types.
#pragma once

#include <cstdint>
#include <string>

#include "host/node_handler.h"

namespace sim {

// One value of a connection type: colour and vector use all three components, a scalar uses
// components[0], an integer uses `integer`.
struct NodeValue {
    int32_t type = kNodeScalar;
    double components[3] = {0.0, 0.0, 0.0};
    int32_t integer = 0;

    static NodeValue color(double red, double green, double blue);
    static NodeValue vector(double x, double y, double z);
    static NodeValue scalar(double value);
    static NodeValue integerValue(int32_t value);
};

bool isNodeType(int32_t type);
// "Color", "Scalar", "Vector", "Integer"; "?" for an unknown code.
const char* nodeTypeName(int32_t type);
// The code for a name of nodeTypeName, 0 when there is none.
int32_t nodeTypeFromName(const std::string& name);

// Converts `value` to `type`:
//   colour <-> vector: component for component
//   colour or vector -> scalar: the mean of the three components
//   scalar -> colour or vector: the scalar in all three components (grey)
//   scalar -> integer: rounded to nearest, halves away from zero, clamped to the int32 range
//     (NaN gives 0)
//   integer -> scalar: the same number; integer -> colour or vector: it in all three components
//   colour or vector -> integer: the mean, then as scalar -> integer
NodeValue convertNodeValue(const NodeValue& value, int32_t type);

// The value as the host's value place holds it: three doubles (colour, vector), one double
// (scalar) or one int32 (integer).
void writeNodeValue(const NodeValue& value, void* place);
NodeValue readNodeValue(int32_t type, const void* place);

} // namespace sim
