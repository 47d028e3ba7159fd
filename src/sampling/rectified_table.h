// A table of what a portal's side brings in, over the directions through the portal, from which
// each spot inside draws its samples in proportion to the light it sees.
//
// The directions are laid out in the portal's rectified coordinates: in the side's frame (x along
// the portal's right axis, y along its up axis, z along the side's outward normal), a direction w
// with w.z > 0 is (a, b) = (atan(w.x / w.z), atan(w.y / w.z)), in (-pi/2, pi/2)^2. Seen from a
// spot on the inner side, the portal covers an axis-aligned rectangle of (a, b), its window: the
// x and y of its edges, relative to the spot, over its distance from the spot.
//
// The table holds C x R texels, even in (a, b). Each texel's value is the source's brightness
// along the texel's centre direction times the solid angle per unit of (a, b) there, so that the
// table's mass over a window is (about) the light the window lets in. It is kept as its summed-area
// table: the integral F(a, b) of the values from the corner (-pi/2, -pi/2), exact at the texels'
// corners and bilinear between them (the values being constant within a texel). A window's mass,
// a column's share of it and a row's share of a column are then differences of F.
//
// A sample: u picks the column by the visible columns' masses (within a column the density does
// not change along a, so a is linear in u there), then v picks b by the chosen column's rows (linear
// within a row). Both maps keep the order of u and of v, so the grid's strata stay strata.
#pragma once

#include <cstdint>
#include <memory>

// At most this many texels along each axis.
inline constexpr int32_t kMaxRectifiedTexels = 512;

struct RectifiedTable {
    int32_t columns = 0; // C, texels along a
    int32_t rows = 0;    // R, texels along b
    // F at the texels' corners: (C + 1) x (R + 1) values, corner (i, j) at [j * (C + 1) + i].
    std::unique_ptr<double[]> sums;

    bool ready() const { return sums != nullptr; }
};

// The solid angle per unit of (a, b) at (a, b): sec^2 a sec^2 b / (1 + tan^2 a + tan^2 b)^(3/2).
double rectifiedSolidAngle(double a, double b);

// The unit direction, in the side's frame, of (a, b).
struct RectifiedDirection {
    double x, y, z;
};
RectifiedDirection rectifiedDirection(double a, double b);

// Builds the table from the brightness of each texel's centre direction (`brightness` is called
// once a texel, with the direction; a value that is not finite or below 0 counts as 0). Every
// texel's value gets at least `floor` times the mean value, so that no direction is left without
// samples (and the estimate stays unbiased where a texel's centre misses a bright pixel). False (and the table left empty) when the size is out of [1, kMaxRectifiedTexels],
// the memory cannot be had or every texel is dark.
template <typename Brightness>
bool buildRectifiedTable(RectifiedTable& table, int32_t columns, int32_t rows, double floor,
                         Brightness&& brightness);

// The part of (a, b) a spot sees the portal through.
struct RectifiedWindow {
    double a0, a1; // a0 < a1
    double b0, b1; // b0 < b1
};

// What one evaluate prepares: the window, its mass and the running mass of its columns.
struct RectifiedCall {
    RectifiedWindow window;
    int32_t firstColumn; // the first texel column the window touches
    int32_t columnCount; // how many it touches
    double mass;         // the table's mass over the window; 0: nothing to sample
    int32_t lowRow, highRow;           // the texel rows holding b0 and b1
    double lowFraction, highFraction;  // where b0 and b1 lie within them
    double runningMass[kMaxRectifiedTexels + 1]; // [k]: the mass of the first k touched columns
};

// Prepares the sampling of the window; false (mass 0) when it cannot be formed or holds nothing.
bool prepareRectifiedCall(RectifiedCall& call, const RectifiedTable& table, const RectifiedWindow& window);

// A point of the window for (u, v) in [0, 1]^2 (clamped into it), with its density per unit of
// (a, b): the table's value there over the window's mass.
struct RectifiedSample {
    double a, b;
    double density;
};
RectifiedSample sampleRectified(const RectifiedCall& call, const RectifiedTable& table, double u, double v);

// ---- the build, as a template: the brightness is the caller's ----

namespace rectified_detail {
bool allocate(RectifiedTable& table, int32_t columns, int32_t rows);
// Turns the values in place (each texel's at its corner (i, j)) into the summed-area table,
// lifting each to at least floor x their mean first; false when they sum to nothing.
bool summarize(RectifiedTable& table, double floor);
double texelCentre(int32_t index, int32_t count);
} // namespace rectified_detail

template <typename Brightness>
bool buildRectifiedTable(RectifiedTable& table, int32_t columns, int32_t rows, double floor,
                         Brightness&& brightness)
{
    if (!rectified_detail::allocate(table, columns, rows)) return false;
    const int32_t stride = columns + 1;
    for (int32_t j = 0; j < rows; ++j) {
        const double b = rectified_detail::texelCentre(j, rows);
        for (int32_t i = 0; i < columns; ++i) {
            const double a = rectified_detail::texelCentre(i, columns);
            const double value = brightness(rectifiedDirection(a, b));
            table.sums[j * stride + i] = value >= 0.0 && value < 1e300 ? value * rectifiedSolidAngle(a, b) : 0.0;
        }
    }
    if (!rectified_detail::summarize(table, floor)) {
        table = RectifiedTable{};
        return false;
    }
    return true;
}
