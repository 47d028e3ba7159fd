// The Nodal Area Light's "Emission-Guided" sampling: a table of what its network emits across
// the light (sampling/emission_sampler.h), built once a frame, from which each spot draws its
// samples in proportion to the emission times what the spot makes of it.
//
// What the table holds. The luminance of "Color" x "Intensity" (0.2126 R + 0.7152 G + 0.0722 B,
// its magnitude) at the centres of kEmissionColumns x kEmissionRows cells of the rectangle, at the
// frame's start: two input evaluations a cell, 2048 a light and frame. Each is evaluated as a
// sample would be, with the light's own nodal-access record and the info node's slot filled for
// the cell's centre, from a fixed reference spot: in front of the light's centre along its
// forward axis, one diagonal of the rectangle away, on a surface facing the light. Nodes that
// draw random numbers draw them from a stream of the table's own, seeded the same every frame;
// nothing in the table depends on the render thread that builds it, so images are the same
// whatever the thread count.
//
// When it is built. Node inputs are evaluated only inside the light's evaluate, on the render
// thread that calls it; the host gives new frame no spot to evaluate them for. So new frame
// only marks the table out of date (allocating it the first time), and the first evaluate of the
// frame builds it while any other render thread's evaluate waits for it; the evaluates after it
// read it without a lock. Each frame builds it again, so it follows the time and any change of
// the network. What the nodes give for the reference spot is what the table holds: a node that
// traces rays or depends on the spot (the info node's "Distance", "Cosine", "World Spot") reads
// the reference spot's values, so the table guides less; the samples' light is still the
// network's own for each sample, so the estimate stays unbiased.
//
// Without memory for the table, or when it holds no light, the light samples by Solid Angle; an
// even light by area or Solid Angle, by what each spot makes of its geometry
// (sampling/emission_sampler.h).
#pragma once

#include <atomic>
#include <mutex>

#include "host/light_handler.h"
#include "sampling/emission_sampler.h"

struct NodalLightInstance;
struct SampleInfoSlot;

// A light's table and its once-a-frame guard; owned by the instance.
struct EmissionTableHolder {
    std::mutex buildLock;
    std::atomic<bool> current{false}; // built for this frame
    EmissionTable table{};
};

// New frame: marks the light's table out of date, allocating it the first time (Emission-Guided
// lights only). [interface-thread]
void markEmissionTableStale(NodalLightInstance& light);

// Releases the light's table (destroy).
void releaseEmissionTable(NodalLightInstance& light);

// The light's table for this frame, built now if it is not yet, through the calling thread's
// slot and index (nodes that trace rays get the call's ray cast); null when the light has none or
// it holds no light. [render-thread]
const EmissionTable* currentEmissionTable(const NodalLightInstance& light, SampleInfoSlot& slot,
                                          const LightAccess& access, int32_t threadIndex);
