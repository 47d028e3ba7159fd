// The Exit Portal's "Sky-Guided" sampling: each emitting side takes a rectified table of what it
// shows (sampling/rectified_table.h), shared with every side that sees it alike (sky_tables.h)
// and built at new frame, and a spot draws its samples through the part of the table it sees the
// portal through, in proportion to the light there, and a share of them by solid angle.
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
// What the table follows. Per unit of solid angle a sample brings the source's colour times the
// receiver's cosine (which each call folds into the table's density, rectified_table.h) times
// f(d) d^2, f the falloff over the distance d: with "Automatic Intensity" the portal's own inverse
// square makes that a constant, and so does the light item's inverse square; its inverse distance
// leaves d, which changes little across the portal from most spots. Under those the table follows
// the light, and its defensive share is drawn by solid angle (below). The item's linear falloff
// and no falloff leave d^2, which the table does not follow (measured over the example room's
// floor without automatic intensity, the table alone: 0.39 x to 20 x Area's deviation without
// falloff, 0.73 x to 23 x under the linear one): there the defensive share is drawn by area.
//
// Never worse than Area, under no falloff and the linear one. A share kAreaShare of each call's
// unit square (the cells' u below it) is drawn evenly over the portal's area, the rest through the
// table, and every sample weighted by the mixture of the two densities per unit of area,
// p = s / A + (1 - s) p_table: a sample's weight (1 / A) / p is at most 1 / s, the mean square at
// most 1 / s times Area's, E_mix[X^2] <= E_area[X^2] / s.
//
// Never worse than Solid Angle. A share kSolidAngleShare of each call's unit square (the cells'
// u below it) is drawn by solid angle, evenly over the portal as the spot sees it, the rest through
// the table (u rescaled onto the table's square: both keep the grid's strata), and every sample
// is weighted by the mixture of the two densities, p = s p_solid + (1 - s) p_table (the balance
// heuristic of a one-sample mixture). So a sample's weight is at most 1 / s times the one Solid
// Angle's even density gives the same point, whatever the table holds: the mean of the squared
// estimate is at most 1 / s times that of sampling by solid angle alone, E_mix[X^2] <=
// E_solid[X^2] / s, and the variance at most (sigma_solid^2 + I^2) / s - I^2. Where the table
// reads the light exactly, the share leaves a variance of at most s / (1 - s) I^2 (0.11 I^2).
//
// Within the table's share a sample's contribution is bounded by its texel (rectified_table.h):
// its texel's value holds the mean light over its footprint, at least a quarter of the brightest
// there, and the largest geometry, so the light a sample brings over the table's mass for the
// window is at most kRectifiedContributionBound / (1 - s).
//
// Wherever the table cannot serve a call (not built, the side's light even, the spot not on a
// lit side, the portal turned since new frame, the portal as seen not formable for the solid
// angle's share, numbers that are not finite), the call samples by Solid Angle, which follows
// the falloff (by Area under the falloffs the table does not follow).
#pragma once

#include <algorithm>
#include <cstdint>

#include "host/handles.h"
#include "host/light_handler.h"
#include "portal/side_source.h"
#include "light/light_frame.h"
#include "portal/sky_tables.h"
#include "sampling/rectified_table.h"
#include "sampling/sample_grid.h"
#include "sampling/sample_ray.h"
#include "sampling/sample_placement.h"
#include "sampling/solid_angle.h"
#include "sampling/vec3.h"

struct PortalLightInstance;

// The share of each call's samples drawn by solid angle (measured: docs/performance.md).
inline constexpr double kSolidAngleShare = 0.1;
// The share drawn by area under the falloffs the table does not follow.
inline constexpr double kAreaShare = 0.5;

// A side whose brightest texel is within this factor of the mean is even (an overcast sky, a
// gradient backdrop): there the receiver's cosine alone decides the noise, which Solid Angle's
// smooth warp follows better than the table's cosine, constant within each texel, and the calls
// sample by Solid Angle (measured on an even backdrop, a receiver tilted 60 degrees beside the
// portal: with the table 5.3 x Solid Angle's deviation at 64 texels a side, 2.5 x at 128, 1.4 x
// at 256).
inline constexpr double kEvenSkyContrast = 4.0;

// The shared tables a portal's sides use (sky_tables.h), null where a side has none.
struct SkyTables {
    const SharedSkyTable* front;
    const SharedSkyTable* back;
};

// True when the table follows the light's falloff (see above): its defensive share is then drawn
// by solid angle, else by area.
bool skyTableFollowsFalloff(const PortalLightInstance& portal);

// How a call the table does not serve samples: Solid Angle, or Area under the falloffs the table
// does not follow.
int32_t skyGuidedFallback(const PortalLightInstance& portal);

// Takes (or keeps) the shared tables of the emitting sides for the portal's sampling and frame, at
// new frame. Without memory, or beyond the tables' memory bound, a side has none, and its calls
// sample by Solid Angle.
void prepareSkyTables(PortalLightInstance& portal, double time, Vec3 forward);

// Releases the tables (render cleanup, destroy).
void releaseSkyTables(PortalLightInstance& portal);

// What one evaluate prepares.
struct SkyGuidedCall {
    const RectifiedTable* table;
    RectifiedCall window;
    SphericalRectangle seen; // the portal as the spot sees it, for the solid angle's share,
    bool seenReady;          // prepared at the first sample of that share
    Vec3 centre, right, up;  // the portal at the call's time fraction
    Vec3 spot;
    Vec3 x, y, z;         // the side's frame
    Vec3 corner;          // the portal's -right/-up corner at the call's time fraction
    double width;         // |right|
    double height;        // |up|
    double planeDistance; // h: from the spot to the portal's plane, along z
    double inverseAreaTimesH2; // h^2 / (width height)
    double acrossWidth, acrossHeight; // h / width, h / height: a tangent's step to a step in s, in t
    double cornerA, cornerB; // the corner's tangents from the spot: (corner - spot).x / h, .y / h
    double solidShare;       // kSolidAngleShare / Omega: the solid angle's density per sr, in the mixture
    bool byArea;             // the defensive share drawn by area (kAreaShare), else by solid angle
    double share;            // kAreaShare or kSolidAngleShare
};

// Prepares the call of `samples` samples, or false where the table cannot serve it (see above). For a spot on a
// surface the receiver's cosine is folded into the table's density (rectified_table.h).
bool prepareSkyGuidedCall(SkyGuidedCall& call, const PortalLightInstance& portal, Vec3 spot,
                          const FrameAt& at, Vec3 centre, const ForwardAxis& forward,
                          const LightAccess& access, int32_t samples);

// The sample for the cell's (u, v) in [0, 1]^2: the point on the portal, its place and weight.
SamplePlacement skyGuidedSample(SkyGuidedCall& call, double u, double v);

// Cells sampled together: a chunk's samples are drawn with no host call between them, the
// table's share's searches a step at a time for all of them (sampleRectifiedTogether), so that one
// sample's loads and divisions overlap the others'.
inline constexpr uint32_t kSkyGuidedChunk = 16;

// placed[i] = skyGuidedSample(call, u[i], v[i]) for i < count.
void skyGuidedSamples(SkyGuidedCall& call, const double* u, const double* v, uint32_t count, SamplePlacement* placed);

// Walks the grid as walkSampleGrid does (the same random numbers in the same order), calling
// perSample(entry, const SamplePlacement&) with each cell's sample, a chunk of cells at a time:
// the chunk's random numbers, its samples, then perSample for each (the portal's host calls draw
// no random numbers, so each sample is the same as walked one by one).
template <typename PerSample>
void walkSkyGuidedSamples(SkyGuidedCall& call, const SampleGrid& grid, RandomSource source,
                          PerSample&& perSample)
{
    const HostRandomFunc random = source.randomFloat != nullptr ? source.randomFloat : cellCentre;
    const uint32_t n = uint32_t(grid.size), count = n * n;
    double u[kSkyGuidedChunk], v[kSkyGuidedChunk];
    SamplePlacement placed[kSkyGuidedChunk];
    uint32_t i = 0, j = 0;
    for (uint32_t first = 0; first < count; first += kSkyGuidedChunk) {
        const uint32_t cells = std::min(kSkyGuidedChunk, count - first);
        for (uint32_t k = 0; k < cells; ++k) {
            const double r1 = double(random(source.randomData));
            const double r2 = double(random(source.randomData));
            u[k] = i * grid.step + r1 * grid.step;
            v[k] = j * grid.step + r2 * grid.step;
            if (++i == n) {
                i = 0;
                ++j;
            }
        }
        skyGuidedSamples(call, u, v, cells, placed);
        for (uint32_t k = 0; k < cells; ++k) perSample(int32_t(first + k), placed[k]);
    }
}
