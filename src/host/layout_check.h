// What the host layouts' checks share: a field's offset and size against LightWave's Win64
// layout in one line.
#pragma once

#include <cstddef>

#define LAYOUT(Type, field, offset, size)                                                     \
    static_assert(offsetof(Type, field) == (offset), #Type "::" #field " offset");            \
    static_assert(sizeof(Type::field) == (size), #Type "::" #field " size")
