// The sample that each render thread is evaluating, published by the Nodal Area Light for its
// network: the nodal-access record the thread's inputs are evaluated with, and beside it what
// only the Nodal Area Light Info node reads. The slot of a thread is the only link between the
// light and the node; no lock is needed since no two render threads share an index.
#pragma once

#include <cstdint>

#include "host/node_handler.h"
#include "sampling/vec3.h"

// One thread's sample. Each slot has cache lines of its own, so threads never share a line.
//
// The access record has LightWave 9.6's size with everything past 9.5's fields zero, so that
// nodes of either version read what the light wrote or zeros. Every evaluate writes the same
// fields of it (the spot and its normal, and per sample the ray) and nodes only read it, so all
// others stay zero from load on without a fill per call. The info node reads four of its outputs
// from there rather than from copies of its own:
//   "World Spot" access.wPos, the spot being lit
//   "Origin"     access.raySource, the sample point
//   "Direction"  access.rayDir, unit, from the sample point to the spot
//   "Distance"   access.rayLength, from the sample point to the spot
struct alignas(64) SampleInfoSlot {
    NodalAccess access;
    int32_t quality;    // N of this call's grid
    Vec3 lightPosition; // the rectangle's centre at the sample's time fraction
    double u;           // 0.5 at the edge towards -right, -0.5 at the edge towards +right
    double v;           // -0.5 at the edge towards -up, 0.5 at the edge towards +up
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

// Puts the info node's values of a slot back to their rest values; quality and lightPosition
// keep theirs.
void resetSampleInfoSlot(int32_t threadIndex);
