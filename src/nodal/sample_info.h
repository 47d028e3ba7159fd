// The sample that each render thread is evaluating, published by the Nodal Area Light for the
// Nodal Area Light Info node in the same thread's network evaluation. The slot of a thread is
// the only link between the light and the node; no lock is needed since no two render threads
// share an index.
#pragma once

#include <cstdint>

#include "sampling/vec3.h"

// One thread's sample. Each slot has a cache line of its own, so threads never share a line.
struct alignas(64) SampleInfoSlot {
    int32_t quality;    // N of this call's grid
    Vec3 lightPosition; // the rectangle's centre at the sample's time fraction
    Vec3 origin;        // the jittered sample point
    Vec3 direction;     // unit, from the sample point to the spot
    Vec3 worldSpot;     // the spot being lit
    double u;           // 0.5 at the edge towards -right, -0.5 at the edge towards +right
    double v;           // -0.5 at the edge towards -up, 0.5 at the edge towards +up
    double distance;    // from the sample point to the spot
    double cosine;      // direction . the light's unit forward axis
    int32_t lightSide;  // 1 front side, 0 back side of a double-sided light
};

static_assert(alignof(SampleInfoSlot) == 64 && sizeof(SampleInfoSlot) % 64 == 0,
              "each slot fills whole cache lines of its own");

inline constexpr int32_t kSampleInfoSlots = 16;

// The slots of render threads 0 to 15, zero-filled at load.
extern SampleInfoSlot sampleInfoTable[kSampleInfoSlots];

// The calling thread's own slot, for a thread index outside the table.
SampleInfoSlot& overflowSampleInfoSlot();

// The slot for a render thread: its table slot, or for an index outside the table a slot of the
// calling thread's own, so that the light and the node still meet on that thread.
inline SampleInfoSlot& sampleInfoSlot(int32_t threadIndex)
{
    if (threadIndex >= 0 && threadIndex < kSampleInfoSlots) return sampleInfoTable[threadIndex];
    return overflowSampleInfoSlot();
}

// Puts a slot back to its rest values; quality and lightPosition keep theirs.
void resetSampleInfoSlot(int32_t threadIndex);
