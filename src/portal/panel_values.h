// The ids of the Exit Portal's panel values, for the panel and for what sets a value through it.
#pragma once

#include <cstdint>

// The panel's value ids (each control has the id of its value), then the ids of its groups.
enum PortalValue : uint32_t {
    kQualityValue = 0x8001,
    kAutomaticValue = 0x8002,
    kModeFrontValue = 0x8003,
    kRayFrontValue = 0x8004,
    kImageFrontValue = 0x8005,
    kAngleFrontValue = 0x8006,
    kBackValue = 0x8007,
    kModeBackValue = 0x8008,
    kRayBackValue = 0x8009,
    kImageBackValue = 0x800a,
    kAngleBackValue = 0x800b,
    kTabsId = 0x800c,
    kFrontGroupId = 0x800d,
    kBackGroupId = 0x800e,
    kSamplingValue = 0x800f,
};
