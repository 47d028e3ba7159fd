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
// mass (within the part, below the knot or beyond it, its mass falls in), each linear within its
// cell, so both maps keep the order of u and of v and the grid's strata stay strata. A sample's
// weight is the inverse of that density, per unit of the square. Both searches are five
// branch-free halvings, taken step by step for eight samples side by side, so that their chains
// of dependent loads overlap (alone, one sample's searches wait on every load).
//
// Where the geometry is flat. From a spot that sees the nine points' geometry within
// kFlatProductContrast of each other (a light small or far from it) the call draws by E alone:
// the columns' sums of the table, summed once a frame, serve every such call, and a call's set-up
// is the nine points alone. An even table (the geometry decides the noise) samples by Solid
// Angle, or by area where the geometry is within flatGeometryContrast.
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
// the light.) By the table alone the same lift makes a quarter of the density even over the
// square, so the second moment is at most 4 x that of sampling by area. The estimate is unbiased
// whatever the table holds: each sample's light is the
// network's value for that sample, and its weight the density it was drawn with.
#pragma once

#include <algorithm>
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

// Where the table is even, a spot whose geometry at the nine points lies within this factor of
// its largest all over samples by area (the plain grid), any other by Solid Angle: where the
// geometry varies little, Solid Angle's warp lessens the noise less than it costs time and
// stretches the grid's strata across a light whose colour changes along it. The fewer the
// samples, the less there is of the strata and the more the warp pays, so the factor grows with
// the grid's size N (measured on a ramp from blue to red across a 3 x 1 light, even in luminance,
// under the four falloffs: at N = 4 factors of 1 to 16 tried, 6 and 8 the best; at N = 1 and 2,
// 2, 4 and 8).
inline constexpr double kFlatGeometryContrastByGrid[] = {2.0, 4.0, 4.0, 8.0}; // N = 1, 2, 3, 4 and more

inline double flatGeometryContrast(int32_t gridSize)
{
    return kFlatGeometryContrastByGrid[std::clamp(gridSize, 1, 4) - 1];
}

// Where the table is not even, a spot whose geometry at the nine points lies within this factor
// of its largest all over samples by the table alone (E, summed once a frame), without the
// geometry folded in: the fold would change the density by less than the grid's own strata do,
// and costs most of a call's set-up (a light small from the spot: there a sample costs about 0.6
// of one with the fold, its set-up a third). Measured on the window-pane example at quality 4:
// within 2 x the same noise as with the fold everywhere; within 4 x 3 % more.
inline constexpr double kFlatProductContrast = 2.0;

// From a grid of this many samples a side, a call that folds the geometry in also sums each
// column's cells under it once, a table of the call's own (1056 sums, about 310 ns in the thin
// host): a sample's row is then found among plain sums, as by the table alone, about 3.6 ns a
// sample less; below it the running sums serve the fewer samples without that set-up (measured
// at 64 and 256 samples a call, the break-even between 9 x 9 and 10 x 10).
inline constexpr int32_t kCallTableGrid = 10;

// The least the geometry keeps at the nine points, as a share of their largest.
inline constexpr double kLeastGeometryShare = 0.05;

// The largest weight: a cell keeps at least the lift's share of the table's mean and the
// geometry kLeastGeometryShare of its largest, so a weight is at most
// (1 + kDefensiveLift) / (kDefensiveLift kLeastGeometryShare) = 80; the clamp only catches
// rounding.
inline constexpr double kMaxEmissionWeight = (1.0 + kDefensiveLift) / (kDefensiveLift * kLeastGeometryShare);

struct EmissionTable {
    double cell[kEmissionColumns][kEmissionRows]; // E of column i, row j (raw, then lifted)
    // Column i's running sums over its first k cells (k = 0 .. R), of E and of E t_j, at
    // emissionSumAt(i, k): one index reaches both, and the columns' sums over as many cells lie
    // side by side.
    double sumE[(kEmissionRows + 1) * kEmissionColumns];
    double sumEt[(kEmissionRows + 1) * kEmissionColumns];
    // The columns' running sums of E (of their first k columns, k = 0 .. C), each column's
    // inverse sum and the whole table's sum: what a spot that sees the geometry flat samples by.
    double runningE[kEmissionColumns + 1];
    double inverseColumnE[kEmissionColumns];
    double totalE;
    bool ready; // summarized, with light in it
    bool even;  // within kEvenEmissionContrast all over
};

// Where column i's running sums over its first k cells lie in the table.
inline constexpr int32_t emissionSumAt(int32_t i, int32_t k) { return k * kEmissionColumns + i; }

// The centre of cell `index` of `count` along its axis, in [0, 1].
inline double emissionCellCentre(int32_t index, int32_t count) { return (index + 0.5) / count; }

// Turns the raw values in `cell` (any value that is not finite or is negative counts as 0) into
// the table: lifted, summed, judged even or not. False (not ready) when every cell is dark or the
// sums are not finite.
bool summarizeEmission(EmissionTable& table);

// What one evaluate call prepares.
struct EmissionCall {
    const EmissionTable* table;
    bool byTableAlone; // the geometry flat from the spot: drawn by E alone, the fields below unused
    bool byCallTable;  // the geometry folded into runningCell, which the rows are found by
    Vec3 corner, right, up; // corner: the rectangle's (s, t) = (0, 0)
    int32_t knotRow;        // the geometry's knot along t, a row edge in [1, R - 1]
    // Column i's geometry along t is a + b t below (part 0) and above (part 1) the knot; the mass
    // of its first k cells is then a S_k + b M_k + d (S_k, M_k its running sums), with
    // (a, b, d) = (a[p][i], b[p][i], d[p][i]) for k up to the knot row in part 0 (d 0), beyond
    // it in part 1.
    double a[2][kEmissionColumns], b[2][kEmissionColumns], d[2][kEmissionColumns];
    int32_t firstRow[2], lastRow[2]; // the rows a search of each part ends on: 0 to the knot, the knot to R - 1
    double lowerMass[kEmissionColumns]; // of the column's cells below the knot
    double columnMass[kEmissionColumns];
    double inverseColumnMass[kEmissionColumns];
    double runningMass[kEmissionColumns + 1]; // of the first k columns
    double mass;                              // of them all
    // With byCallTable, column i's mass over its first k cells at emissionSumAt(i, k).
    double runningCell[(kEmissionRows + 1) * kEmissionColumns];
    double cellDensity;                       // C R / mass: a cell's density per unit of its mass
    double massPerCell;                       // its inverse, mass / (C R)
};

// How a call samples the light: through the table, or, where the table cannot serve it, by
// Solid Angle or by area (the plain grid).
enum class EmissionDraw { ByTable, BySolidAngle, ByArea };

// Prepares the call for the spot (its unit surface normal, or null off a surface), the falloff
// and the rectangle centre +- right/2 +- up/2 with its unit forward axis, for a grid of
// gridSize x gridSize samples. By Solid Angle when the
// table cannot serve it (not ready, the spot behind a light that does not emit from its back, or
// numbers that are not finite) or when it is even and the geometry is not flat; by area when it
// is even and the geometry flat.
EmissionDraw prepareEmissionCall(EmissionCall& call, const EmissionTable& table, const SampledSpot& spot,
                                 Vec3 centre, Vec3 right, Vec3 up, Vec3 forward, bool backEmits, int32_t gridSize);

// A sample: its point, place (s, t) and weight (finite, >= 0).
using EmissionSample = SamplePlacement;

// The samples for `count` points (u, v) of [0, 1]^2 (clamped into it), mapped together: each
// search goes one step for every point before the next, so that the points' chains of
// dependent loads overlap instead of waiting on each other.
void emissionSamples(const EmissionCall& call, const double (*uv)[2], int32_t count, EmissionSample* samples);

// The sample for one point (u, v).
EmissionSample emissionSample(const EmissionCall& call, double u, double v);

// The call's density per unit of the square at (s, t).
double emissionDensity(const EmissionCall& call, double s, double t);

// How many samples a walk maps together at the least (whole rows of the grid): the searches of
// each sample wait on their own loads, and side by side they overlap.
inline constexpr int32_t kEmissionSamplesMappedTogether = 32;

// Walks the grid as walkPlacedSamples does (the same random numbers in the same order, all of a
// row's drawn before any of its cells is lit), calling perSample(entry, const SamplePlacement&)
// with each cell's sample drawn through the call. Rows are mapped together, as many as make
// kEmissionSamplesMappedTogether samples, before their cells are lit.
template <typename PerSample>
void walkEmissionSamples(const EmissionCall& call, const SampleGrid& grid, RandomSource source,
                         PerSample&& perSample)
{
    const HostRandomFunc random = source.randomFloat != nullptr ? source.randomFloat : cellCentre;
    const uint32_t n = uint32_t(grid.size);
    const uint32_t rowsTogether = n < uint32_t(kEmissionSamplesMappedTogether) ? kEmissionSamplesMappedTogether / n : 1;
    double uv[kMaxGridSize][2];
    EmissionSample mapped[kMaxGridSize];
    int32_t entry = 0;
    for (uint32_t first = 0; first < n; first += rowsTogether) {
        const uint32_t rows = std::min(rowsTogether, n - first);
        uint32_t count = 0;
        for (uint32_t j = first; j < first + rows; ++j)
            for (uint32_t i = 0; i < n; ++i, ++count) {
                uv[count][0] = i * grid.step + double(random(source.randomData)) * grid.step;
                uv[count][1] = j * grid.step + double(random(source.randomData)) * grid.step;
            }
        emissionSamples(call, uv, int32_t(count), mapped);
        for (uint32_t k = 0; k < count; ++k) perSample(entry++, static_cast<const SamplePlacement&>(mapped[k]));
    }
}
