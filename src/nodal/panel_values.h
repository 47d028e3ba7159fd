// The ids of the Nodal Area Light's panel values, for the panel and for what sets a value through it.
#pragma once

#include <cstdint>

// The panel's value ids; each control has the id of its value.
enum NodalValue : uint32_t {
    kQualityValue = 0x8001,
    kEditNodesValue = 0x8002,
    kDoubleSidedValue = 0x8003,
    kSamplingValue = 0x8004,
};
