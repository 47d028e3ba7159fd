// The preview description each light hands the host: the rectangle as one simple light at the
// item, in a pair of records (the light, then the end of the list) owned by the instance.
#pragma once

#include "host/item_services.h"
#include "host/light_handler.h"

inline constexpr double kPreviewConeAngle = 1.5707963267948966; // pi / 2
inline constexpr double kPreviewConeEdge = 0.7853981633974483;  // pi / 4

// A new zero-filled pair with its initial contents, or null when memory is short.
PreviewLight* createPreviewPair();
void destroyPreviewPair(PreviewLight* pair);

// The item's placement at `time`: position, the three unit axes, and the right and up axes'
// lengths (the rectangle's width and height). An axis without a length is replaced by the one
// the light starts with, so no field is ever left not a number.
struct PreviewPlacement {
    double width;
    double height;
};
PreviewPlacement placePreview(PreviewLight& light, const ItemInfoService& items, HostItemId item,
                              double time);

// The kind code: a spot light for a light that emits from its front only, a point light for one
// that emits from both sides.
int32_t previewType(bool backEmits);
