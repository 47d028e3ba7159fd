/*
 * Creates, fills and frees the pair of records that shows a light as a simple preview, with every
 * vector and length made finite before it is stored or returned.
 */
#include "light/preview.h"

#include <new>

#include "light/light_frame.h"

PreviewLight* createPreviewPair()
{
    // The trailing parentheses zero every field, so the end record needs only its type set.
    PreviewLight* pair = new (std::nothrow) PreviewLight[2]();
    if (pair == nullptr) return nullptr;
    pair[0].type = kPreviewSpot;
    pair[0].coneAngle = kPreviewConeAngle;
    pair[0].coneEdge = kPreviewConeEdge;
    pair[1].type = kPreviewEnd;
    return pair;
}

void destroyPreviewPair(PreviewLight* pair) { delete[] pair; }

namespace {
double finiteLength(Vec3 v)
{
    // An infinite or not-a-number length becomes 0, so the returned width and height are finite.
    double len = length(v);
    return std::isfinite(len) ? len : 0.0;
}
} // namespace

PreviewPlacement placePreview(PreviewLight& light, const ItemInfoService& items, HostItemId item,
                              double time)
{
    Vec3 position = itemVector(items, item, kItemWorldPosition, time);
    Vec3 right = itemVector(items, item, kItemRight, time);
    Vec3 up = itemVector(items, item, kItemUp, time);
    Vec3 forward = itemVector(items, item, kItemForward, time);
    store(isFinite(position) ? position : Vec3{0.0, 0.0, 0.0}, light.position);
    store(unitOr(right, {1.0, 0.0, 0.0}), light.right);
    store(unitOr(up, {0.0, 1.0, 0.0}), light.up);
    store(unitOr(forward, {0.0, 0.0, 1.0}), light.forward);
    // Measured from the queried axes, since those stored in the light are already unit length and
    // no longer carry the size.
    return {finiteLength(right), finiteLength(up)};
}

int32_t previewType(bool backEmits) { return backEmits ? kPreviewPoint : kPreviewSpot; }
