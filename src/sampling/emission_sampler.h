// Sampling a rectangular light by what it emits across it times what the spot makes of it.
//
// The table. The light's emission E over the rectangle's unit square (s along right, t along
// up) on a grid of kEmissionColumns x kEmissionRows cells, one value a cell (the light's own
// emission at the cell's centre, nodal/emission_table.h), each raised by kDefensiveLift times
// their mean. Each column keeps the running sums along t of E and of E t_j (t_j the row's
// centre).
//
// The product. Per unit of area a sample brings E times the part the light's geometry decides,
// g = |cos_l| cos_r+ f(d) (importance_sampler.h). A call takes g at nine points, s in {0, k_s, 1}
// and t in {0, k_t, 1}, the knots through the spot's foot on the light's plane as the nine-point
// warp places them (k_t on a row edge), lifts each to at least kLeastGeometryShare of their
// largest and interpolates them bilinearly on each of the four patches: along a column g is
// then linear in t below and above k_t, so the mass of any run of a column's cells under it is a
// difference of the running sums (the same fold Sky-Guided makes of the receiver's cosine,
// rectified_table.h). The call's density is E_ij g(s_i, t_j) in cell (i, j), constant over the
// cell: u picks the column by the columns' masses, v the row by the chosen column's running
// mass, each linear within its cell, so both maps keep the order of u and of v and the grid's
// strata stay strata. A sample's weight is the inverse of that density, per unit of the square.
//
// The defensive share. Raising every cell by the lift, a share lambda = kDefensiveLift of the
// table's mean Em, makes the density a mixture: (1 - beta) that of E g alone and beta that of the
// nine-point geometry alone (Solid Angle's own fit wherever it samples by area), with
// beta = lambda Em M_g / (M_Eg + lambda Em M_g) (M the masses of g and of E g). Where the emission
// does not follow the geometry beta is lambda / (1 + lambda) = 1/4; it is never below
// lambda k / (1 + lambda k) = 1/61, k = kLeastGeometryShare. So the estimate's second moment is at
// most 1 / beta times that of sampling by the geometry alone (4 x where the emission does not
// follow it), and a part of the light the table misses (a network that changes with the spot or
// draws random numbers) still gets samples. (A share drawn by solid angle instead, a quarter of
// u's range, broke the grid's strata: measured 1.5 x Area's RMS in the example with a ramp across
// the light.) The estimate is unbiased whatever the table holds: each sample's light is the
// network's value for that sample, and its weight the density it was drawn with.
#pragma once

#include <cstdint>

#include "sampling/importance_sampler.h"
#include "sampling/nine_point_warp.h"
#include "sampling/sample_grid.h"
#include "sampling/sample_placement.h"
#include "sampling/vec3.h"

// The table's cells along right and along up: 1024 values a light and frame.
inline constexpr int32_t kEmissionColumns = 32;
inline constexpr int32_t kEmissionRows = 32;

// What every cell is raised by, as a share of the table's mean: the defensive share.
inline constexpr double kDefensiveLift = 1.0 / 3.0;

// A table whose cells all lie within this factor of each other is even: the geometry decides
// the noise, and the light samples by Solid Angle (measured on a ramp from blue to red across the
// light, its luminance within 1.32 x: through the table as little noise as Solid Angle, at 1.2 x
// its time a pixel).
inline constexpr double kEvenEmissionContrast = 2.0;

// The least the geometry keeps at the nine points, as a share of their largest.
inline constexpr double kLeastGeometryShare = 0.05;

// The largest weight: a cell keeps at least the lift's share of the table's mean and the
// geometry kLeastGeometryShare of its largest, so a weight is at most
// (1 + kDefensiveLift) / (kDefensiveLift kLeastGeometryShare) = 80; the clamp only catches
// rounding.
inline constexpr double kMaxEmissionWeight = (1.0 + kDefensiveLift) / (kDefensiveLift * kLeastGeometryShare);

struct EmissionTable {
    double cell[kEmissionColumns][kEmissionRows]; // E of column i, row j (raw, then lifted)
    // Column i's running sums over its first k cells (k = 0 .. R): [0] of E, [1] of E t_j.
    double running[kEmissionColumns][kEmissionRows + 1][2];
    bool ready; // summarized, with light in it
    bool even;  // within kEvenEmissionContrast all over
};

// The centre of cell `index` of `count` along its axis, in [0, 1].
inline double emissionCellCentre(int32_t index, int32_t count) { return (index + 0.5) / count; }

// Turns the raw values in `cell` (any value that is not finite or is negative counts as 0) into
// the table: lifted, summed, judged even or not. False (not ready) when every cell is dark.
bool summarizeEmission(EmissionTable& table);

// What one evaluate call prepares.
struct EmissionCall {
    const EmissionTable* table;
    Vec3 spot, corner, right, up; // corner: the rectangle's (s, t) = (0, 0)
    double knotS;    // the geometry's knot along s
    int32_t knotRow; // its knot along t, a row edge in [1, R - 1]
    // Column i's geometry along t is a + b t below and above the knot; the mass of its first k
    // cells is then A S_k + B M_k + D (S_k, M_k its running sums), with (A, B, D) = prefix[i][0]
    // for k up to the knot row (D 0), prefix[i][1] beyond.
    double prefix[kEmissionColumns][2][3];
    double lowerMass[kEmissionColumns]; // of the column's cells below the knot
    double columnMass[kEmissionColumns];
    double runningMass[kEmissionColumns + 1]; // of the first k columns
    double mass;                              // of them all
    double cellDensity;                       // C R / mass: a cell's density per unit of its mass
    double guideScale;                        // C / mass
    int32_t guide[kEmissionColumns];          // the column where each C-th of the mass begins
};

// Prepares the call for the spot (its unit surface normal, or null off a surface), the falloff
// and the rectangle centre +- right/2 +- up/2 with its unit forward axis; false when the table
// cannot serve it (not ready, even, the spot behind a light that does not emit from its back,
// or numbers that are not finite).
bool prepareEmissionCall(EmissionCall& call, const EmissionTable& table, const SampledSpot& spot,
                         Vec3 centre, Vec3 right, Vec3 up, Vec3 forward, bool backEmits);

// One sample for (u, v) in [0, 1]^2 (clamped into it): its point, place and weight.
struct EmissionSample {
    Vec3 point;
    double s, t;
    double weight; // finite, >= 0
};
EmissionSample emissionSample(const EmissionCall& call, double u, double v);

// The call's density per unit of the square at (s, t).
double emissionDensity(const EmissionCall& call, double s, double t);

// Walks the grid as walkPlacedSamples does (the same random numbers in the same order, a row's
// drawn before any of its cells is lit), calling perSample(entry, const SamplePlacement&) with
// each cell's sample drawn through the call. A row's cells are mapped together: each mapping is a
// chain of searches and divisions, and side by side they overlap.
template <typename PerSample>
void walkEmissionSamples(const EmissionCall& call, const SampleGrid& grid, RandomSource source,
                         PerSample&& perSample)
{
    const HostRandomFunc random = source.randomFloat != nullptr ? source.randomFloat : cellCentre;
    const uint32_t n = uint32_t(grid.size);
    double jitter[kMaxGridSize][2];
    SamplePlacement row[kMaxGridSize];
    int32_t entry = 0;
    for (uint32_t j = 0; j < n; ++j) {
        for (uint32_t i = 0; i < n; ++i) {
            jitter[i][0] = double(random(source.randomData));
            jitter[i][1] = double(random(source.randomData));
        }
        for (uint32_t i = 0; i < n; ++i) {
            const EmissionSample drawn =
                emissionSample(call, i * grid.step + jitter[i][0] * grid.step, j * grid.step + jitter[i][1] * grid.step);
            row[i] = {drawn.point, drawn.s, drawn.t, drawn.weight};
        }
        for (uint32_t i = 0; i < n; ++i) perSample(entry++, static_cast<const SamplePlacement&>(row[i]));
    }
}
