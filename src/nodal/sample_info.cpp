/*
 * Defines the storage behind the per-thread sample slots and resets a slot's info-node values.
 */
#include "nodal/sample_info.h"

SampleInfoSlot sampleInfoTable[kSampleInfoSlots] = {};

namespace {
thread_local SampleInfoSlot overflowSlot = {};
}

SampleInfoSlot& overflowSampleInfoSlot() { return overflowSlot; }

void resetSampleInfoSlot(int32_t threadIndex)
{
    SampleInfoSlot& slot = sampleInfoSlot(threadIndex);
    store({0.0, 0.0, 0.0}, slot.access.raySource);
    // At rest the ray is a unit vector of length 1, not a zero direction.
    store({0.0, 0.0, 1.0}, slot.access.rayDir);
    store({0.0, 0.0, 0.0}, slot.access.wPos);
    slot.access.rayLength = 1.0;
    slot.u = 0.0;
    slot.v = 0.0;
    slot.cosine = 0.0;
    slot.lightSide = 1;
}
