#include "nodal/sample_info.h"

SampleInfoSlot sampleInfoTable[kSampleInfoSlots] = {};

namespace {
thread_local SampleInfoSlot overflowSlot = {};
}

SampleInfoSlot& overflowSampleInfoSlot() { return overflowSlot; }

void resetSampleInfoSlot(int32_t threadIndex)
{
    SampleInfoSlot& slot = sampleInfoSlot(threadIndex);
    slot.origin = {0.0, 0.0, 0.0};
    slot.direction = {0.0, 0.0, 1.0};
    slot.worldSpot = {0.0, 0.0, 0.0};
    slot.u = 0.0;
    slot.v = 0.0;
    slot.distance = 1.0;
    slot.cosine = 0.0;
    slot.lightSide = 1;
}
