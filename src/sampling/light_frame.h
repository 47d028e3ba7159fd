// The light's rectangle over a frame's shutter, and how many samples a light takes per spot.
//
// Both light types are rectangles carried by their item: centred on the item's world position and
// spanned by its right and up axes, whose lengths are the rectangle's width and height.
#pragma once

#include <cstdint>

#include "host/item_services.h"
#include "host/light_handler.h"
#include "sampling/vec3.h"

// An N x N grid of samples over the rectangle.
struct SampleGrid {
    int32_t size;  // N, samples along each edge
    double step;   // 1 / N
    int32_t count; // N x N, what evaluate returns
    double base;   // 1 / count, each sample's share of the light
};

inline SampleGrid gridOfSize(int32_t size)
{
    SampleGrid grid = {};
    grid.size = size;
    grid.count = size * size;
    grid.step = size > 0 ? 1.0 / size : 0.0;
    grid.base = grid.count > 0 ? 1.0 / grid.count : 0.0;
    return grid;
}

struct LightFrame {
    double shutterDuration; // how long the shutter stays open, seconds
    Vec3 rightOpen;         // right axis at shutter open (its length the width)
    Vec3 upOpen;            // up axis at shutter open (its length the height)
    Vec3 positionOpen;      // world position at shutter open
    Vec3 rightDelta;        // right axis at shutter close minus rightOpen
    Vec3 upDelta;           // up axis at shutter close minus upOpen
    Vec3 positionDelta;     // world position at shutter close minus positionOpen
    // The grid new frame announced (N x N samples at most). Evaluate never walks a larger grid,
    // so a quality or flags changed after new frame cannot overrun the host's array.
    SampleGrid announcedGrid;
};

// A unit square in the x-y plane around the origin, not moving: the frame before any new frame
// (which announced no samples yet).
LightFrame initialLightFrame();

// The largest N a grid may have: 256 x 256 = 65,536 samples per spot, an illumination array of
// 5.8 MB. A higher quality is kept as set but sampled at this N.
inline constexpr int32_t kMaxGridSize = 256;

// N, the samples along each edge: 1 when the host asks for one sample (a sampled ray or a
// preprocess), otherwise the quality, a negative
// quality counting as 0 and one above kMaxGridSize as kMaxGridSize.
inline int32_t sampleGridSize(uint32_t accessFlags, int32_t quality)
{
    if (accessFlags & (kLightAccessSampledRay | kLightAccessPreprocess)) return 1;
    if (quality < 0) return 0;
    return quality > kMaxGridSize ? kMaxGridSize : quality;
}

// The rectangle at a time fraction t (0 shutter open, 1 shutter close).
struct FrameAt {
    Vec3 right;
    Vec3 up;
    Vec3 position;
};
inline FrameAt frameAt(const LightFrame& frame, double fraction)
{
    return {frame.rightOpen + frame.rightDelta * fraction, frame.upOpen + frame.upDelta * fraction,
            frame.positionOpen + frame.positionDelta * fraction};
}

// Fills the frame for the shutter of `info` and the item, and returns the most samples per spot.
uint32_t computeNewFrame(const ItemInfoService& items, HostItemId item, int32_t quality,
                        const FrameInfo& info, const LightAccess& access, LightFrame& frame);

// Queries one item vector.
inline Vec3 itemVector(const ItemInfoService& items, HostItemId item, int32_t code, double time)
{
    double value[3] = {0.0, 0.0, 0.0};
    items.param(item, code, time, value);
    return toVec3(value);
}

// The item's forward axis at the evaluation's time fraction, as queried (not normalised).
inline Vec3 forwardAxisAt(const ItemInfoService& items, HostItemId item, double time,
                          const LightFrame& frame, double fraction)
{
    return itemVector(items, item, kItemForward, time + fraction * frame.shutterDuration);
}
