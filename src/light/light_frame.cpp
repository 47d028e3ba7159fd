/*
 * Samples the item's axes and position at shutter open and close and stores them as open values
 * plus differences, so frameAt can interpolate linearly without querying the host again.
 */
#include "light/light_frame.h"

LightFrame initialLightFrame()
{
    LightFrame frame = {};
    frame.rightOpen = {1.0, 0.0, 0.0};
    frame.upOpen = {0.0, 1.0, 0.0};
    return frame;
}

uint32_t computeNewFrame(const ItemInfoService& items, HostItemId item, int32_t quality,
                        const FrameInfo& info, const LightAccess& access, LightFrame& frame)
{
    const int32_t n = sampleGridSize(access.flags, quality);
    frame.announcedGrid = gridOfSize(n);
    frame.shutterDuration = info.duration;
    double open = info.start;
    frame.rightOpen = itemVector(items, item, kItemRight, open);
    frame.upOpen = itemVector(items, item, kItemUp, open);
    frame.positionOpen = itemVector(items, item, kItemWorldPosition, open);
    double close = open + info.duration;
    // Subtracts the open value stored above, so the open queries must come first; an axis that
    // stays still gives a zero delta.
    frame.rightDelta = itemVector(items, item, kItemRight, close) - frame.rightOpen;
    frame.upDelta = itemVector(items, item, kItemUp, close) - frame.upOpen;
    frame.positionDelta = itemVector(items, item, kItemWorldPosition, close) - frame.positionOpen;
    // With n = 4 this returns 16.
    return uint32_t(n) * uint32_t(n);
}
