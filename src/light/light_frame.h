// The light's rectangle over a frame's shutter, and what one evaluate call takes of it.
//
// Both light types are rectangles carried by their item: centred on the item's world position and
// spanned by its right and up axes, whose lengths are the rectangle's width and height.
#pragma once

#include <cstdint>

#include "host/item_services.h"
#include "host/light_handler.h"
#include "sampling/sample_grid.h"
#include "sampling/sample_ray.h"
#include "sampling/vec3.h"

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

// What one evaluate call takes of its light: the rectangle and the unit forward axis at the
// time fraction, and the grid for the call's flags.
struct EvaluationFrame {
    FrameAt at;
    ForwardAxis forward;
    SampleGrid grid;
};
[[gnu::always_inline]] inline EvaluationFrame evaluationFrame(const ItemInfoService& items, HostItemId item,
                                                              double time, const LightFrame& frame,
                                                              double fraction, uint32_t accessFlags,
                                                              int32_t quality)
{
    return {frameAt(frame, fraction),
            unitForwardAxis(forwardAxisAt(items, item, time, frame, fraction)),
            sampleGrid(accessFlags, quality, frame.announcedGrid)};
}
