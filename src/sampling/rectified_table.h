// A table of what a portal's side brings in, over the directions through the portal, from which
// each spot inside draws its samples in proportion to the light it receives.
//
// The directions are laid out in the portal's rectified coordinates: in the side's frame (x along
// the portal's right axis, y along its up axis, z along the side's outward normal), a direction w
// with w.z > 0 is (a, b) = (atan(w.x / w.z), atan(w.y / w.z)), in (-pi/2, pi/2)^2. Seen from a
// spot on the inner side, the portal covers an axis-aligned rectangle of (a, b), its window: the
// x and y of its edges, relative to the spot, over its distance from the spot.
//
// What a spot receives from a direction is the source's brightness L times the cosine at the
// receiver, n.w for a spot on a surface of normal n (0 below its horizon), per unit of solid
// angle. Per unit of (a, b) that is L J (n.w), J the solid angle per unit of (a, b), and
// n.w = n.(tan a, tan b, 1) w.z: the cosine is linear in (tan a, tan b) once w.z is taken into the
// table. So each texel holds T = L J w.z at its centre direction, and each column keeps, along b,
// the running sums of T and of T tan b: the light of any part of a column under any such linear
// factor is a difference of those sums, exact to the texel (tan a being the column's own).
//
// A texel's value. T is the side's brightness over the texel's whole footprint, not at its centre
// alone: the builder is handed the texel (its corners, edge middles and centre) and gives its
// light over all of it (an image side: the mean of the pixels the footprint overlaps, each by its
// overlap, and at least the brightest of them over kRectifiedTexelContrast), times the largest
// J w.z at those nine points (within 0.7 % of the largest anywhere in a texel of a table of 16
// texels a side, 0.01 % at 512). So a sun narrower than a texel, or off its centre, gets its
// texel's share, and no sample brings more than kRectifiedContributionBound times the window's
// mass.
//
// A call's factor is m.(tan a, tan b, 1) + lift: m the receiver's normal (and the window cut to
// the bounding rectangle of its part above the horizon, where everything lies), or, for a spot on
// no surface, the unit direction to the portal's centre as seen (about 1 / w.z over the window,
// so that the density is about L J). `lift` keeps the factor at least kLeastFactorShare of its largest
// over the window (so no direction that brings light is left without samples, and the estimate
// stays unbiased).
//
// A sample: u picks the column by the visible columns' masses (within a column the density does
// not change along a, so a is linear in u there), then v picks b by the chosen column's running
// sums (linear within a texel). The columns are also summed in blocks of kRectifiedBlockColumns:
// a call of few samples over a wide window takes the window's mass through the blocks (the two end
// blocks, which the window may cover in part, column by column), and u first picks a block, whose
// columns the call sums when a sample first lands in it, then a column within it: such a call
// reads a few blocks' sums and its samples' blocks, not every column the window touches. A call
// of more samples sums every column at once, as one block. Both maps keep the order of u and of v, so the grid's strata stay
// strata. The sample is given as (tan a, tan b), where its direction meets the portal's plane,
// each found from its texel edge's tangent without a tangent of its own; its density, exactly the
// one sampled, per unit of (a, b): the texel's T times the factor at its centre, over the window's
// mass (per unit of (tan a, tan b): that over d(tan a, tan b) / d(a, b)).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

// At most this many texels along each axis, and this many bytes of sums per table (the widest
// table keeps 487 rows with its blocks' sums).
inline constexpr int32_t kMaxRectifiedTexels = 512;
inline constexpr size_t kMaxRectifiedTableBytes = 4750000;

// The columns summed together in a block (the last block may hold fewer).
inline constexpr int32_t kRectifiedBlockColumns = 8;
// A call of at most this many samples, over a window of more than two blocks' columns, samples by
// the blocks (measured: docs/performance.md).
inline constexpr int32_t kRectifiedFewSamples = 4;
inline constexpr int32_t kMaxRectifiedBlocks = (kMaxRectifiedTexels + kRectifiedBlockColumns - 1) / kRectifiedBlockColumns;

// The least a call's factor keeps, as a share of its largest over the window.
inline constexpr double kLeastFactorShare = 0.05;

// A texel's light, as its builder gives it, is at least the mean over its footprint and at least
// the brightest light there over this: no direction within a texel is brighter than this many
// times the light its texel holds.
inline constexpr double kRectifiedTexelContrast = 4.0;

// What a sample brings (the light per unit of (a, b), the receiver's cosine taken, over its
// density) is at most this many times the window's mass: the light over its texel's by
// kRectifiedTexelContrast, the geometry by the texel's largest (to 0.7 %), and the receiver's
// cosine across the texel over the factor the texel is drawn by, at most 1.5 (tested on a compact
// sun, a receiver facing the portal, one whose horizon cuts the window and a spot on no surface).
inline constexpr double kRectifiedContributionBound = 1.5 * kRectifiedTexelContrast;

// A column's running sums up to a texel corner along b.
struct RectifiedSums {
    double value;        // of T
    double valueTimesTanB; // of T tan b (b at each texel's centre)
};

// A block's sums over its columns up to a row corner: of T, of T tan a (a at each column's
// centre) and of T tan b.
struct RectifiedBlockSums {
    double value;
    double valueTimesTanA;
    double valueTimesTanB;
};

struct RectifiedTable {
    int32_t columns = 0; // C, texels along a
    int32_t rows = 0;    // R, texels along b
    int32_t blocks = 0;  // ceil(C / kRectifiedBlockColumns)
    double halfTexelTangentA = 0.0, halfTexelTangentB = 0.0; // tan of half a texel along a and along b
    // Column i's sums over its first j texels (j = 0 .. R), at rectified_detail::sumsIndex: a
    // column's together, for the search along it (a row corner's together, for the call's pass
    // over the columns, measured no faster in the call and slower in the search).
    std::unique_ptr<RectifiedSums[]> sums;
    // Block k's sums at row corner j at [j * blocks + k]: a row corner's blocks together, for the
    // call's pass over them.
    std::unique_ptr<RectifiedBlockSums[]> blockSums;
    std::unique_ptr<double[]> columnTangents; // tan a at each column's centre
    std::unique_ptr<double[]> rowTangents;    // tan b at each row's centre
    std::unique_ptr<double[]> columnEdgeTangents; // tan a at the columns' edges (C + 1)
    std::unique_ptr<double[]> rowEdgeTangents;    // tan b at the rows' edges (R + 1)

    bool ready() const { return sums != nullptr; }
};

// The rows a table of this many columns may have within kMaxRectifiedTableBytes (at most `rows`).
int32_t rectifiedRowsWithinBound(int32_t columns, int32_t rows);

// The solid angle per unit of (a, b) at (a, b): sec^2 a sec^2 b / (1 + tan^2 a + tan^2 b)^(3/2).
double rectifiedSolidAngle(double a, double b);

// The unit direction, in the side's frame, of (a, b).
struct RectifiedDirection {
    double x, y, z;
};
RectifiedDirection rectifiedDirection(double a, double b);

// A texel as the builder is handed it: the unit directions of its corners, edge middles and
// centre, at[i][j] with i along a and j along b (0 the lower edge, 1 the middle, 2 the upper).
struct RectifiedTexel {
    RectifiedDirection at[3][3];
    int32_t column, row; // its place in the table: texels are handed row by row, column by column
    const RectifiedDirection& centre() const { return at[1][1]; }
};

// Builds the table from each texel's brightness (`brightness` is called once a texel, with the
// RectifiedTexel, and gives the brightest light over its footprint; one that takes a
// RectifiedDirection is handed the centre's; a value that is not finite or below 0 counts as 0).
// Every texel's value gets at least `floor` times the mean value, so that no direction is left
// without samples. False (and the table left empty) when the size is out of
// [1, kMaxRectifiedTexels] or beyond kMaxRectifiedTableBytes, the memory cannot be had or every
// texel is dark.
template <typename Brightness>
bool buildRectifiedTable(RectifiedTable& table, int32_t columns, int32_t rows, double floor,
                         Brightness&& brightness);

// The part of (a, b) a spot sees the portal through.
struct RectifiedWindow {
    double a0, a1; // a0 < a1
    double b0, b1; // b0 < b1
};

// The same window as the tangents of its edges (tan a0, tan a1, tan b0, tan b1): the portal's
// edges relative to the spot, over the spot's distance from the portal's plane. Infinite tangents
// reach the edge of the half-sphere.
struct RectifiedTangents {
    double x0, x1; // x0 < x1
    double y0, y1; // y0 < y1
};

// What one evaluate prepares: the window, the factor, its mass and the running mass of its blocks
// (one block of all its columns, or blocks of kRectifiedBlockColumns); a block's columns are summed
// when a sample first lands in it.
struct RectifiedCall {
    RectifiedWindow window; // what is sampled: the spot's window, cut to its horizon
    double mx, my, mz, lift; // the factor m.(tan a, tan b, 1) + lift
    int32_t firstColumn;     // the first texel column the window touches
    int32_t columnCount;     // how many it touches
    double mass;             // the weighted mass over the window; 0: nothing to sample
    double perTexelMass;     // 1 / (mass x a texel's extent in (a, b)): a texel's weighted value to its density
    int32_t lowRow, highRow;          // the texel rows holding b0 and b1
    double lowFraction, highFraction; // where b0 and b1 lie within them
    double tanA0, tanA1, tanB0, tanB1; // the window's edges' tangents
    int32_t blockCount;  // how many blocks the window touches
    int32_t blockStart[kMaxRectifiedBlocks + 1];  // [m]: block m's first touched column; [blockCount]: columnCount
    double blockRunning[kMaxRectifiedBlocks + 1]; // [m]: the mass of the first m touched blocks
    bool blockSummed[kMaxRectifiedBlocks];        // [m]: its columns' sums below are there
    // For touched column k of a summed block m: [k + 1] the running mass to its end, counted from
    // blockRunning[m] at the block's first column.
    double runningMass[kMaxRectifiedTexels + 1];
    double lowSum[kMaxRectifiedTexels];  // [k]: touched column k's weighted running sum at b0
    double highSum[kMaxRectifiedTexels]; // and at b1
};

// Prepares the sampling of the window seen through the tangents for about `samples` samples;
// false (mass 0) when it cannot be formed or holds nothing (all of it below the horizon).
// `receiverNormal` is the unit normal of the spot's surface in the side's frame, or null for a
// spot on no surface.
bool prepareRectifiedCall(RectifiedCall& call, const RectifiedTable& table, const RectifiedTangents& seen,
                          const RectifiedDirection* receiverNormal = nullptr, int32_t samples = kMaxRectifiedTexels);

// A direction of the window for (u, v) in [0, 1]^2 (clamped into it): (tan a, tan b), with its
// density per unit of (a, b); density() gives it per unit of (tan a, tan b).
struct RectifiedSample {
    double tanA, tanB;
    double perAngle;
    double density() const { return perAngle / ((1.0 + tanA * tanA) * (1.0 + tanB * tanB)); }
};
// The call sums the columns of the blocks its samples land in, once.
RectifiedSample sampleRectified(RectifiedCall& call, const RectifiedTable& table, double u, double v);

// Samples drawn together: their searches are taken a step at a time for all of them in turn.
inline constexpr int32_t kRectifiedSamplesTogether = 16;

// samples[i] = sampleRectified(call, table, u[i], v[i]) for i < count, drawn
// kRectifiedSamplesTogether at a time.
void sampleRectifiedTogether(RectifiedCall& call, const RectifiedTable& table, const double* u, const double* v,
                             int32_t count, RectifiedSample* samples);

// The density per unit of (tan a, tan b) with which sampleRectified draws the direction
// (tan a, tan b, 1): 0 outside the call's window.
double rectifiedDensityAt(const RectifiedCall& call, const RectifiedTable& table, double tanA, double tanB);

// The bytes a table of this size holds.
size_t rectifiedTableBytes(int32_t columns, int32_t rows);

// ---- the build, as a template: the brightness is the caller's ----

namespace rectified_detail {
bool allocate(RectifiedTable& table, int32_t columns, int32_t rows);
inline size_t sumsIndex(int32_t columns, int32_t rows, int32_t column, int32_t rowCorner)
{
    (void)columns;
    return size_t(column) * size_t(rows + 1) + size_t(rowCorner);
}
// Turns the values in place (texel (i, j)'s at sumsIndex(C, R, i, j + 1)) into the running sums,
// lifting each to at least floor x their mean first; false when they sum to nothing.
bool summarize(RectifiedTable& table, double floor);
double texelCentre(int32_t index, int32_t count);
// The unit direction of (tan a, tan b, 1).
RectifiedDirection directionOfTangents(double ta, double tb);
// The largest J w.z at a texel's nine points, whose tangents are ta[0..2] x tb[0..2].
double texelGeometry(const double ta[3], const double tb[3]);
// What a texel holds for its brightest light: L times its geometry, 0 for what cannot count.
double texelValue(double brightness, double geometry);
// The texel's nine points.
RectifiedTexel texelOf(const double ta[3], const double tb[3]);
} // namespace rectified_detail

template <typename Brightness>
bool buildRectifiedTable(RectifiedTable& table, int32_t columns, int32_t rows, double floor,
                         Brightness&& brightness)
{
    if (!rectified_detail::allocate(table, columns, rows)) return false;
    for (int32_t j = 0; j < rows; ++j) {
        const double tb[3] = {table.rowEdgeTangents[j], table.rowTangents[j], table.rowEdgeTangents[j + 1]};
        for (int32_t i = 0; i < columns; ++i) {
            const double ta[3] = {table.columnEdgeTangents[i], table.columnTangents[i], table.columnEdgeTangents[i + 1]};
            RectifiedTexel texel = rectified_detail::texelOf(ta, tb);
            texel.column = i;
            texel.row = j;
            double light = 0.0;
            if constexpr (std::is_invocable_v<Brightness, const RectifiedTexel&>)
                light = brightness(texel);
            else
                light = brightness(texel.centre());
            table.sums[rectified_detail::sumsIndex(columns, rows, i, j + 1)].value =
                rectified_detail::texelValue(light, rectified_detail::texelGeometry(ta, tb));
        }
    }
    if (!rectified_detail::summarize(table, floor)) {
        table = RectifiedTable{};
        return false;
    }
    return true;
}
