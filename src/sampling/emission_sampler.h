// Sampling a rectangular light by what it emits across it times what the spot makes of it.
//
// The table. The light's emission E over the rectangle's unit square (s along right, t along
// up) on a grid of kEmissionColumns x kEmissionRows cells, one value a cell (the light's own
// emission at the cell's centre, nodal/emission_table.h), each lifted to at least
// kEmissionFloor times their mean, so that no part of the light is left without samples. Each
// column keeps the running sums along t of E and of E t_j (t_j the row's centre).
//
// The product. Per unit of area a sample brings E times the part the light's geometry decides,
// g = |cos_l| cos_r+ f(d) (importance_sampler.h). A call takes g at the nine points s, t in
// {0, 1/2, 1}, lifts each to at least kLeastGeometryShare of their largest and interpolates
// them bilinearly on each quarter of the square: along a column g is then linear in t on each
// half, so the mass of any run of a column's cells under it is a difference of the running sums
// (the same fold Sky-Guided makes of the receiver's cosine, rectified_table.h). The call's
// density is E_ij g(s_i, t_j) in cell (i, j), constant over the cell: u picks the column by the
// columns' masses, v the row by the chosen column's running mass, each linear within its cell,
// so both maps keep the order of u and of v and the grid's strata stay strata.
//
// The defensive share. A share kDefensiveShare of u's range draws by solid angle instead (the
// spherical rectangle of solid_angle.h, unwarped; by area where it cannot be formed), and every
// sample is weighted by the mixture of the two densities, w = 1 / ((1 - a) p_table + a p_solid)
// per unit of the square. So w <= 1 / (a p_solid): whatever the light emits, the estimate's
// second moment is at most 1 / a = 4 times that of sampling by solid angle, and a part of the
// light the table misses (a network that changes with the spot or draws random numbers) still
// gets samples. The estimate is unbiased whatever the table holds: each sample's light is the
// network's value for that sample, and the weight is the density it was drawn with.
#pragma once

#include <cstdint>

#include "sampling/importance_sampler.h"
#include "sampling/sample_grid.h"
#include "sampling/sample_placement.h"
#include "sampling/solid_angle.h"
#include "sampling/vec3.h"

// The table's cells along right and along up: 1024 values a light and frame.
inline constexpr int32_t kEmissionColumns = 32;
inline constexpr int32_t kEmissionRows = 32;
static_assert(kEmissionRows % 2 == 0, "the geometry's halves meet at a row edge");

// The least a cell keeps, as a share of the table's mean.
inline constexpr double kEmissionFloor = 0.02;

// A table whose cells all lie within this factor of each other is even: the geometry alone
// decides the noise, and the light samples by Solid Angle.
inline constexpr double kEvenEmissionContrast = 1.1;

// The least the geometry keeps at the nine points, as a share of their largest.
inline constexpr double kLeastGeometryShare = 0.05;

// The share of u's range drawn by solid angle.
inline constexpr double kDefensiveShare = 0.25;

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
    // Column i's geometry along t is a + b t on each half; the mass of its first k cells is
    // then A S_k + B M_k + D (S_k, M_k its running sums), with (A, B, D) = prefix[i][half], the
    // lower half's D 0.
    double prefix[kEmissionColumns][2][3];
    double lowerMass[kEmissionColumns]; // of the column's lower half
    double columnMass[kEmissionColumns];
    double runningMass[kEmissionColumns + 1]; // of the first k columns
    double mass;                              // of them all
    double uToMass;                           // mass / (1 - kDefensiveShare)
    double cellDensity;                       // C R / mass: a cell's density per unit of its mass
    SphericalRectangle spherical;             // the defensive share's, when `bySolidAngle`
    bool bySolidAngle;
    double areaTimesHeight; // A h: the solid angle's density per unit of the square is A h / (d^3 Omega)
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

// The call's density per unit of the square at (s, t), mixed as the samples are drawn.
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
