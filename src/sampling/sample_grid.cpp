/*
 * Gathers what one evaluate call needs: the rectangle, the unit forward axis and the grid.
 */
#include "sampling/sample_grid.h"

#include <algorithm>

#include "sampling/light_frame.h"

float cellCentre(void*) { return 0.5f; }

SampleGrid sampleGrid(uint32_t accessFlags, int32_t quality, int32_t announcedSize)
{
    SampleGrid grid = {};
    // If quality rises from 4 to 8 after new frame announced 4, N stays 4.
    grid.size = std::min(sampleGridSize(accessFlags, quality), announcedSize);
    grid.count = grid.size * grid.size;
    // N = 4 gives step 0.25 and base 0.0625; N = 0 gives 0 for both, avoiding a division by zero.
    grid.step = grid.size > 0 ? 1.0 / grid.size : 0.0;
    grid.base = grid.count > 0 ? 1.0 / grid.count : 0.0;
    return grid;
}

ForwardAxis unitForwardAxis(Vec3 queried)
{
    Vec3 unit = unitOr(queried, {0.0, 0.0, 0.0});
    return {unit, dot(unit, unit) > 0.0};
}

EvaluationFrame evaluationFrame(const ItemInfoService& items, HostItemId item, double time,
                                const LightFrame& frame, double fraction, uint32_t accessFlags,
                                int32_t quality)
{
    return {frameAt(frame, fraction),
            unitForwardAxis(forwardAxisAt(items, item, time, frame, fraction)),
            sampleGrid(accessFlags, quality, frame.announcedGridSize)};
}
