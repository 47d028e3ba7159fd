// The Exit Portal's "Sky-Guided" sampling: each emitting side keeps a rectified table of what it
// shows (sampling/rectified_table.h), built at new frame, and a spot draws its samples through the
// part of the table it sees the portal through, in proportion to the light there.
//
// The side's frame: x along the portal's unit right axis, y along its unit up axis, z from a spot
// on the side's lit half-space out through the portal (the front side lights the spots in front
// of the portal, so its z is the portal's backward axis; the back side's is its forward axis).
//
// A sample's weight. The grid walk's point is uniform over the area A: a point drawn with the area
// density p_A gets w = (1 / A) / p_A. A direction drawn with the table's density q per unit of
// (a, b) has the solid-angle density q / J(a, b) (J the solid angle per unit of (a, b)), and the
// point where it meets the portal, d away at the cosine c = w.z, the area density
// p_A = q c / (J d^2) = q / ((1 + tan^2 a)(1 + tan^2 b) h^2), h the spot's distance from the plane.
//
// The table follows the light itself: with "Automatic Intensity" the portal's own inverse square
// and its attenuation (1 - cos at the portal) make each sample's light, per unit of solid angle,
// the source's colour (times the receiver's cosine); so the table is used only then. Otherwise,
// and wherever the table cannot serve a call (not built, the side's light even, the spot not on a
// lit side, the portal turned since new frame, numbers that are not finite), the call samples by
// Solid Angle.
#pragma once

#include <cstdint>

#include "host/handles.h"
#include "portal/side_source.h"
#include "sampling/light_frame.h"
#include "sampling/rectified_table.h"
#include "sampling/sample_grid.h"
#include "sampling/sample_placement.h"
#include "sampling/vec3.h"

struct PortalLightInstance;

// One side's table and what it was built from: a change of any of these builds it again.
struct SkySideTable {
    RectifiedTable table;
    int32_t mode;         // PortalMode
    int32_t rayDirection; // PortalRayDirection
    HostImageId image;
    double seamAngle;
    double backdropTime; // the backdrop may change with time: its table is built again
    Vec3 x, y, z;        // the side's frame
    bool even;           // its brightest texel within kEvenSkyContrast of its mean: Solid Angle serves
};

// A side whose brightest texel is within this factor of the mean is even (an overcast sky, a
// gradient backdrop): there the receiver's cosine, which Solid Angle follows and the table does not,
// decides the noise, and the calls sample by Solid Angle (measured in the example room: on an even
// sky the table alone was 6 to 11 x noisier than Solid Angle on the floor; under the gradient
// backdrop it needed 1.2 to 1.4 x Solid Angle's time for equal noise).
inline constexpr double kEvenSkyContrast = 4.0;

struct SkyTables {
    SkySideTable front, back;
};

// Builds (or keeps) the tables of the emitting sides for the portal's sampling and frame, at new
// frame. Without memory the tables stay empty, and the calls sample by Solid Angle.
void prepareSkyTables(PortalLightInstance& portal, double time, Vec3 forward);

// Releases the tables (render cleanup, destroy).
void releaseSkyTables(PortalLightInstance& portal);

// What one evaluate prepares.
struct SkyGuidedCall {
    const RectifiedTable* table;
    RectifiedCall window;
    Vec3 spot;
    Vec3 x, y, z;      // the side's frame
    Vec3 corner;       // the portal's -right/-up corner at the call's time fraction
    double width;      // |right|
    double height;     // |up|
    double planeDistance; // h: from the spot to the portal's plane, along z
    double inverseArea;   // 1 / (width height)
};

// Prepares the call, or false where the table cannot serve it (see above).
bool prepareSkyGuidedCall(SkyGuidedCall& call, const PortalLightInstance& portal, Vec3 spot,
                          const FrameAt& at, Vec3 centre, const ForwardAxis& forward);

// The sample for the cell's (u, v) in [0, 1]^2: the point on the portal, its place and weight.
SamplePlacement skyGuidedSample(const SkyGuidedCall& call, double u, double v);

// Walks the grid as walkSampleGrid does (the same random numbers in the same order), calling
// perSample(entry, const SamplePlacement&) with each cell's sample drawn through the table.
template <typename PerSample>
void walkSkyGuidedSamples(const SkyGuidedCall& call, const SampleGrid& grid, RandomSource source,
                          PerSample&& perSample)
{
    const HostRandomFunc random = source.randomFloat != nullptr ? source.randomFloat : cellCentre;
    const uint32_t n = uint32_t(grid.size);
    int32_t entry = 0;
    for (uint32_t j = 0; j < n; ++j)
        for (uint32_t i = 0; i < n; ++i) {
            const double r1 = double(random(source.randomData));
            const double r2 = double(random(source.randomData));
            const SamplePlacement placed =
                skyGuidedSample(call, i * grid.step + r1 * grid.step, j * grid.step + r2 * grid.step);
            perSample(entry++, placed);
        }
}
