// A value travelling along a node connection, and the conversions between connection types.
#pragma once

#include <cstdint>
#include <cstring>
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

// Converts `value` to `type`:
//   colour <-> vector: component for component
//   colour or vector -> scalar: the mean of the three components
//   scalar -> colour or vector: the scalar in all three components (grey)
//   scalar -> integer: rounded to nearest, halves away from zero, clamped to the int32 range
//     (NaN gives 0)
//   integer -> scalar: the same number; integer -> colour or vector: it in all three components
//   colour or vector -> integer: the mean, then as scalar -> integer
// A value already of `type` is handed on as it is, without a conversion.
inline NodeValue convertNodeValue(const NodeValue& value, int32_t type);

// The zero of a type: what an output that sets no value gives (the same as converting the scalar
// 0 to that type).
inline NodeValue zeroNodeValue(int32_t type)
{
    NodeValue value;
    value.type = type;
    return value;
}

// The value as the host's value place holds it: three doubles (colour, vector), one double
// (scalar) or one int32 (integer).
inline void writeNodeValue(const NodeValue& value, void* place);
inline NodeValue readNodeValue(int32_t type, const void* place);

// ---- inline definitions: these run for every value a node network hands on ----

NodeValue convertedNodeValue(const NodeValue& value, int32_t type); // types differ

inline NodeValue convertNodeValue(const NodeValue& value, int32_t type)
{
    return value.type == type ? value : convertedNodeValue(value, type);
}

inline bool hasThreeComponents(int32_t type) { return type == kNodeColor || type == kNodeVector; }

inline void writeNodeValue(const NodeValue& value, void* place)
{
    if (hasThreeComponents(value.type))
        std::memcpy(place, value.components, sizeof value.components);
    else if (value.type == kNodeInteger)
        std::memcpy(place, &value.integer, sizeof value.integer);
    else
        std::memcpy(place, &value.components[0], sizeof(double));
}

// Converts `value` to `type` where it stands; nothing happens when it already is of `type`. The
// same values as convertNodeValue, field for field; the conversions a network makes all the time
// (integer or scalar to scalar, colour or vector) without a call.
inline void convertNodeValueInPlace(NodeValue& value, int32_t type)
{
    if (value.type == type) return;
    const bool fromThree = hasThreeComponents(value.type);
    if (type == kNodeScalar && !fromThree) {
        // integer -> scalar (a scalar is already one)
        const double number = value.type == kNodeInteger ? double(value.integer) : value.components[0];
        value.type = kNodeScalar;
        value.components[0] = number;
        value.components[1] = value.components[2] = 0.0;
        value.integer = 0;
        return;
    }
    if (hasThreeComponents(type)) {
        if (!fromThree) {
            const double grey =
                value.type == kNodeInteger ? double(value.integer) : value.components[0];
            value.components[0] = value.components[1] = value.components[2] = grey;
        }
        value.type = type;
        value.integer = 0;
        return;
    }
    value = convertedNodeValue(value, type);
}

// Reads the field of `value`'s type from the value place; the other fields stay as they are (so
// a zero of the type gets exactly readNodeValue's value).
inline void readNodeValueField(NodeValue& value, const void* place)
{
    if (hasThreeComponents(value.type))
        std::memcpy(value.components, place, sizeof value.components);
    else if (value.type == kNodeInteger)
        std::memcpy(&value.integer, place, sizeof value.integer);
    else
        std::memcpy(&value.components[0], place, sizeof(double));
}

inline NodeValue readNodeValue(int32_t type, const void* place)
{
    NodeValue value;
    value.type = type;
    if (hasThreeComponents(type))
        std::memcpy(value.components, place, sizeof value.components);
    else if (type == kNodeInteger)
        std::memcpy(&value.integer, place, sizeof value.integer);
    else
        std::memcpy(&value.components[0], place, sizeof(double));
    return value;
}

} // namespace sim
