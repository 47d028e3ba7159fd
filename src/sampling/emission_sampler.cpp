#include "sampling/emission_sampler.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

// The part of a sample's light the geometry decides, per unit of area, from `point`: |cos_l|
// cos_r+ f(d), the receiver's cosine 1 off a surface.
double geometryFrom(const SampledSpot& spot, Vec3 point, Vec3 forward)
{
    const Vec3 toSpot = spot.position - point;
    const double squared = dot(toSpot, toSpot);
    const double distance = std::sqrt(squared);
    if (!(distance > 0.0)) return 0.0;
    // |cos_l| cos_r = |h| r / d^2, h and r the spot's offset along the forward axis and against
    // its normal (r = d off a surface).
    const double receiver = spot.surfaceNormal != nullptr ? -dot(toSpot, *spot.surfaceNormal) : distance;
    if (!(receiver > 0.0)) return 0.0;
    return std::abs(dot(toSpot, forward)) * receiver / squared * falloffAt(spot.falloff, distance);
}

// The geometry at the nine points, s in {0, knot s, 1} and t in {0, knot t, 1}; false when one
// is not finite.
bool geometryAtNinePoints(double g[3][3], const SampledSpot& spot, const EmissionCall& call, double knotS,
                          Vec3 forward)
{
    const double s[3] = {0.0, knotS, 1.0};
    const double t[3] = {0.0, double(call.knotRow) / kEmissionRows, 1.0};
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
            g[a][b] = geometryFrom(spot, call.corner + call.right * s[a] + call.up * t[b], forward);
            if (!std::isfinite(g[a][b])) return false;
        }
    return true;
}

// True when the nine points' geometry lies within `contrast` of its largest all over.
bool geometryIsFlat(const double g[3][3], double contrast)
{
    double least = INFINITY, largest = 0.0;
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) least = std::min(least, g[a][b]), largest = std::max(largest, g[a][b]);
    return least > 0.0 && largest <= contrast * least;
}

// Lifts each of the nine points' geometry to kLeastGeometryShare of the largest (all 1 when none
// is positive).
void liftGeometry(double g[3][3])
{
    double largest = 0.0;
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) largest = std::max(largest, g[a][b]);
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            g[a][b] = largest > 0.0 ? std::max(g[a][b], kLeastGeometryShare * largest) : 1.0;
}

// The knots through the spot's foot on the light's plane, kept within [kLeastKnot, 1 - kLeastKnot]
// (the nine-point warp's rule, nine_point_warp.h); the knot along t on a row edge. Returns the
// knot along s.
double placeKnots(EmissionCall& call, Vec3 spot)
{
    const Vec3 toSpot = spot - call.corner;
    const WarpKnots knots = warpKnotsThrough(dot(toSpot, call.right) / dot(call.right, call.right),
                                             dot(toSpot, call.up) / dot(call.up, call.up));
    // knots.v lies within [kLeastKnot, 1 - kLeastKnot]: adding a half and truncating rounds it.
    call.knotRow = std::clamp(int32_t(knots.v * kEmissionRows + 0.5), 1, kEmissionRows - 1);
    call.firstRow[0] = 0, call.lastRow[0] = call.knotRow;
    call.firstRow[1] = call.knotRow, call.lastRow[1] = kEmissionRows - 1;
    return knots.u;
}

// A column's geometry along t as a + b t below and above the knot (a0 + b0 t, a1 + b1 t), from
// its values at t = 0, the knot and 1.
struct ColumnGeometry {
    double a0, b0, a1, b1;
};

ColumnGeometry columnGeometry(const double along[3], double knotT, double inverseLower, double inverseUpper)
{
    const double b0 = (along[1] - along[0]) * inverseLower, b1 = (along[2] - along[1]) * inverseUpper;
    return {along[0], b0, along[1] - b1 * knotT, b1};
}

// Each column's geometry as a + b t below and above the knot row, interpolated between the nine
// points at the column's centre (on each patch between knots along s the coefficients are linear
// in s), the coefficients of its cells' running mass, its masses and the columns' running mass.
void foldGeometryIntoColumns(EmissionCall& call, const double g[3][3], double knotS)
{
    const double knotT = double(call.knotRow) / kEmissionRows;
    const double inverseLower = 1.0 / knotT, inverseUpper = 1.0 / (1.0 - knotT);
    const double patchStart[3] = {0.0, knotS, 1.0};
    const EmissionTable& table = *call.table;
    const double* knotE = table.sumE + emissionSumAt(0, call.knotRow);
    const double* knotEt = table.sumEt + emissionSumAt(0, call.knotRow);
    const double* endE = table.sumE + emissionSumAt(0, kEmissionRows);
    const double* endEt = table.sumEt + emissionSumAt(0, kEmissionRows);
    ColumnGeometry atKnots[3]; // at s = 0, the knot and 1
    for (int k = 0; k < 3; ++k) atKnots[k] = columnGeometry(g[k], knotT, inverseLower, inverseUpper);
    double running = 0.0;
    call.runningMass[0] = 0.0;
    int32_t i = 0;
    for (int patch = 0; patch < 2; ++patch) {
        const ColumnGeometry& from = atKnots[patch];
        const ColumnGeometry& to = atKnots[patch + 1];
        const double inverseWidth = 1.0 / (patchStart[patch + 1] - patchStart[patch]);
        const ColumnGeometry slope = {(to.a0 - from.a0) * inverseWidth, (to.b0 - from.b0) * inverseWidth,
                                      (to.a1 - from.a1) * inverseWidth, (to.b1 - from.b1) * inverseWidth};
        for (; i < kEmissionColumns; ++i) {
            const double s = emissionCellCentre(i, kEmissionColumns);
            if (patch == 0 && !(s < knotS)) break;
            const double w = s - patchStart[patch];
            const double a0 = from.a0 + slope.a0 * w, b0 = from.b0 + slope.b0 * w;
            const double a1 = from.a1 + slope.a1 * w, b1 = from.b1 + slope.b1 * w;
            const double lowerMass = a0 * knotE[i] + b0 * knotEt[i];
            const double upperOffset = lowerMass - (a1 * knotE[i] + b1 * knotEt[i]);
            const double columnMass = a1 * endE[i] + b1 * endEt[i] + upperOffset;
            call.a[0][i] = a0, call.b[0][i] = b0, call.d[0][i] = 0.0;
            call.a[1][i] = a1, call.b[1][i] = b1, call.d[1][i] = upperOffset;
            call.lowerMass[i] = lowerMass;
            call.columnMass[i] = columnMass;
            running += columnMass;
            call.runningMass[i + 1] = running;
        }
    }
}

static_assert(kEmissionColumns == 32 && kEmissionRows == 32, "each search takes five steps");

// How many samples are mapped side by side: each search takes its step for every lane before the
// next step, so that the lanes' chains of dependent loads overlap, and the lanes' state stays in
// registers.
constexpr int32_t kLanes = 8;

// x clamped into [0, 1] without a branch; a NaN gives 0.
inline double unitClamped(double x)
{
    const double low = x > 0.0 ? x : 0.0;
    return low < 1.0 ? low : 1.0;
}

// Each lane's column: x = u times the total, clamped onto the square, then the last i with
// running[i] <= x, found by halvings that choose without a branch. A lane beyond `count` repeats
// the last point.
[[gnu::always_inline]] inline void searchColumns(const double* running, double total, const double (*uv)[2],
                                                 int32_t count, double* x, std::ptrdiff_t* column)
{
#pragma GCC unroll 8
    for (int32_t n = 0; n < kLanes; ++n) {
        x[n] = unitClamped(uv[n < count ? n : count - 1][0]) * total;
        column[n] = 0;
    }
#pragma GCC unroll 5
    for (std::ptrdiff_t step = kEmissionColumns / 2; step > 0; step /= 2)
#pragma GCC unroll 8
        for (int32_t n = 0; n < kLanes; ++n) {
            const std::ptrdiff_t k = column[n] + step;
            column[n] = running[k] <= x[n] ? k : column[n];
        }
}

// Maps `count` (1 to kLanes) points; the searches choose without a branch, so they cost no
// mispredictions. A lane beyond `count` repeats the last point and is not kept.
[[gnu::always_inline]] inline void mapLanes(const EmissionCall& call, const double (*uv)[2], int32_t count,
                                            EmissionSample* samples)
{
    const EmissionTable& table = *call.table;
    double x[kLanes];
    std::ptrdiff_t column[kLanes];
    searchColumns(call.runningMass, call.mass, uv, count, x, column);

    // The row, by the running mass along the column within the part the target lies in: the
    // last j of the part with a S_j + b M_j <= target (the column's mass at v, less d). The
    // search carries the index of the column's sums, emissionSumAt(i, j).
    double s[kLanes], a[kLanes], b[kLanes], target[kLanes];
    std::ptrdiff_t at[kLanes], last[kLanes];
#pragma GCC unroll 8
    for (int32_t n = 0; n < kLanes; ++n) {
        const std::ptrdiff_t i = column[n];
        const double within = (x[n] - call.runningMass[i]) * call.inverseColumnMass[i];
        s[n] = (double(i) + unitClamped(within)) * (1.0 / kEmissionColumns);
        const double y = unitClamped(uv[n < count ? n : count - 1][1]) * call.columnMass[i];
        const std::ptrdiff_t upper = y >= call.lowerMass[i] ? 1 : 0;
        a[n] = call.a[upper][i];
        b[n] = call.b[upper][i];
        target[n] = y - call.d[upper][i];
        at[n] = emissionSumAt(int32_t(i), call.firstRow[upper]);
        last[n] = emissionSumAt(int32_t(i), call.lastRow[upper]);
    }
#pragma GCC unroll 5
    for (std::ptrdiff_t step = kEmissionRows / 2; step > 0; step /= 2)
#pragma GCC unroll 8
        for (int32_t n = 0; n < kLanes; ++n) {
            const std::ptrdiff_t next = at[n] + step * kEmissionColumns;
            const std::ptrdiff_t k = next < last[n] ? next : last[n];
            at[n] = a[n] * table.sumE[k] + b[n] * table.sumEt[k] <= target[n] ? k : at[n];
        }

#pragma GCC unroll 8
    for (int32_t n = 0; n < kLanes; ++n) {
        if (n >= count) break;
        const std::ptrdiff_t i = column[n], j = (at[n] - i) / kEmissionColumns;
        const double below = a[n] * table.sumE[at[n]] + b[n] * table.sumEt[at[n]];
        const double cellMass = table.cell[i][j] * (a[n] + b[n] * emissionCellCentre(int32_t(j), kEmissionRows));
        const double inverse = cellMass > 0.0 ? 1.0 / cellMass : 0.0;
        const double within = (target[n] - below) * inverse;
        EmissionSample& sample = samples[n];
        sample.s = s[n];
        sample.t = (double(j) + unitClamped(within)) * (1.0 / kEmissionRows);
        sample.point = call.corner + call.right * sample.s + call.up * sample.t;
        // The weight: the inverse of the density cellMass C R / mass.
        const double weight = inverse * call.massPerCell;
        sample.weight = weight < kMaxEmissionWeight ? weight : kMaxEmissionWeight;
    }
}

// Plain running sums to draw by: the columns' (runningColumn[0 .. C], with each column's inverse
// sum) and each column's over its first k cells (at emissionSumAt(i, k)). By the table alone its
// own sums of E; with the geometry folded in, the call's (byCallTable).
struct PlainSums {
    const double* runningColumn;
    const double* inverseColumn;
    double total;
    const double* runningCell;
};

PlainSums plainSums(const EmissionCall& call)
{
    const EmissionTable& table = *call.table;
    if (call.byTableAlone) return {table.runningE, table.inverseColumnE, table.totalE, table.sumE};
    return {call.runningMass, call.inverseColumnMass, call.mass, call.runningCell};
}

// Maps `count` (1 to kLanes) points by plain running sums, as mapLanes does: the column by the
// columns' sums, the row by the column's running sum (both searches start at 0 and reach at most
// the last column and row, so they need no bound). A cell's mass is the table's own value by
// the table alone (CellFromTable), else the difference of its column's sums.
template <bool CellFromTable>
[[gnu::always_inline]] inline void mapLanesBySums(const EmissionCall& call, const double (*uv)[2], int32_t count,
                                                  EmissionSample* samples)
{
    const EmissionTable& table = *call.table;
    const PlainSums sums = plainSums(call);
    double x[kLanes];
    std::ptrdiff_t column[kLanes];
    searchColumns(sums.runningColumn, sums.total, uv, count, x, column);
    double s[kLanes], y[kLanes];
    std::ptrdiff_t at[kLanes];
#pragma GCC unroll 8
    for (int32_t n = 0; n < kLanes; ++n) {
        const std::ptrdiff_t i = column[n];
        const double within = (x[n] - sums.runningColumn[i]) * sums.inverseColumn[i];
        s[n] = (double(i) + unitClamped(within)) * (1.0 / kEmissionColumns);
        y[n] = unitClamped(uv[n < count ? n : count - 1][1]) * sums.runningCell[emissionSumAt(int32_t(i), kEmissionRows)];
        at[n] = i;
    }
#pragma GCC unroll 5
    for (std::ptrdiff_t step = kEmissionRows / 2; step > 0; step /= 2)
#pragma GCC unroll 8
        for (int32_t n = 0; n < kLanes; ++n) {
            const std::ptrdiff_t k = at[n] + step * kEmissionColumns;
            at[n] = sums.runningCell[k] <= y[n] ? k : at[n];
        }
#pragma GCC unroll 8
    for (int32_t n = 0; n < kLanes; ++n) {
        if (n >= count) break;
        const std::ptrdiff_t i = column[n], j = (at[n] - i) / kEmissionColumns;
        double inverse;
        if constexpr (CellFromTable) {
            inverse = 1.0 / table.cell[i][j]; // at least the lift, > 0
        } else {
            const double cellMass = sums.runningCell[at[n] + kEmissionColumns] - sums.runningCell[at[n]];
            inverse = cellMass > 0.0 ? 1.0 / cellMass : 0.0;
        }
        const double within = (y[n] - sums.runningCell[at[n]]) * inverse;
        EmissionSample& sample = samples[n];
        sample.s = s[n];
        sample.t = (double(j) + unitClamped(within)) * (1.0 / kEmissionRows);
        sample.point = call.corner + call.right * sample.s + call.up * sample.t;
        const double weight = inverse * call.massPerCell;
        sample.weight = weight < kMaxEmissionWeight ? weight : kMaxEmissionWeight;
    }
}

// Each column's running mass under the geometry over its first k cells, k = 0 .. R: the part
// below the knot row up to it, the part above from it on (the two agree at the knot).
void sumRows(const EmissionCall& call, int32_t part, int32_t first, int32_t last, double* __restrict running)
{
    const double* __restrict a = call.a[part];
    const double* __restrict b = call.b[part];
    const double* __restrict d = call.d[part];
    const double* __restrict sumE = call.table->sumE;
    const double* __restrict sumEt = call.table->sumEt;
    for (int32_t at = emissionSumAt(0, first); at < emissionSumAt(0, last + 1); at += kEmissionColumns)
        for (int32_t i = 0; i < kEmissionColumns; ++i)
            running[at + i] = a[i] * sumE[at + i] + b[i] * sumEt[at + i] + d[i];
}

void sumCallTable(EmissionCall& call)
{
    sumRows(call, 0, 0, call.knotRow, call.runningCell);
    sumRows(call, 1, call.knotRow + 1, kEmissionRows, call.runningCell);
}

// Maps `count` (1 to kLanes) points by the call's way of drawing.
inline void mapLanesOfCall(const EmissionCall& call, const double (*uv)[2], int32_t count, EmissionSample* samples)
{
    if (call.byTableAlone) mapLanesBySums<true>(call, uv, count, samples);
    else if (call.byCallTable) mapLanesBySums<false>(call, uv, count, samples);
    else mapLanes(call, uv, count, samples);
}

} // namespace

bool summarizeEmission(EmissionTable& table)
{
    table.ready = false;
    double total = 0.0, least = INFINITY, most = 0.0;
    for (auto& column : table.cell)
        for (double& value : column) {
            if (!(value >= 0.0) || !std::isfinite(value)) value = 0.0;
            total += value;
            least = std::min(least, value);
            most = std::max(most, value);
        }
    const double mean = total / (kEmissionColumns * kEmissionRows);
    if (!(mean > 0.0) || !std::isfinite(mean)) return false;
    table.even = least > 0.0 && most <= kEvenEmissionContrast * least;
    for (int32_t i = 0; i < kEmissionColumns; ++i) {
        double* sumE = table.sumE + i;
        double* sumEt = table.sumEt + i;
        constexpr int32_t next = kEmissionColumns; // from one cell's sums to the next's
        sumE[0] = sumEt[0] = 0.0;
        for (int32_t j = 0; j < kEmissionRows; ++j) {
            double& value = table.cell[i][j];
            value += kDefensiveLift * mean;
            sumE[(j + 1) * next] = sumE[j * next] + value;
            sumEt[(j + 1) * next] = sumEt[j * next] + value * emissionCellCentre(j, kEmissionRows);
        }
    }
    table.runningE[0] = 0.0;
    for (int32_t i = 0; i < kEmissionColumns; ++i) {
        const double column = table.sumE[emissionSumAt(i, kEmissionRows)];
        table.runningE[i + 1] = table.runningE[i] + column;
        table.inverseColumnE[i] = 1.0 / column; // at least the lift, > 0
    }
    table.totalE = table.runningE[kEmissionColumns];
    if (!std::isfinite(table.totalE)) return false; // the lifted sums overflow
    table.ready = true;
    return true;
}

EmissionDraw prepareEmissionCall(EmissionCall& call, const EmissionTable& table, const SampledSpot& spot,
                                 Vec3 centre, Vec3 right, Vec3 up, Vec3 forward, bool backEmits, int32_t gridSize)
{
    if (!table.ready) return EmissionDraw::BySolidAngle;
    const double height = dot(spot.position - centre, forward);
    if (!std::isfinite(height) || height == 0.0 || (height < 0.0 && !backEmits)) return EmissionDraw::BySolidAngle;
    call.table = &table;
    call.corner = centre - right * 0.5 - up * 0.5;
    call.right = right;
    call.up = up;
    const double knotS = placeKnots(call, spot.position);
    double g[3][3];
    if (!geometryAtNinePoints(g, spot, call, knotS, forward)) return EmissionDraw::BySolidAngle;
    if (table.even) return geometryIsFlat(g, flatGeometryContrast(gridSize)) ? EmissionDraw::ByArea : EmissionDraw::BySolidAngle;
    call.byTableAlone = geometryIsFlat(g, kFlatProductContrast);
    call.byCallTable = false;
    if (call.byTableAlone) {
        call.mass = table.totalE;
        call.cellDensity = double(kEmissionColumns) * kEmissionRows / call.mass;
        call.massPerCell = call.mass / (double(kEmissionColumns) * kEmissionRows);
        return EmissionDraw::ByTable;
    }
    liftGeometry(g);
    foldGeometryIntoColumns(call, g, knotS);
    call.mass = call.runningMass[kEmissionColumns];
    if (!(call.mass > 0.0) || !std::isfinite(call.mass)) return EmissionDraw::BySolidAngle;
    for (int32_t i = 0; i < kEmissionColumns; ++i) {
        const double inverse = 1.0 / call.columnMass[i];
        call.inverseColumnMass[i] = std::isfinite(inverse) ? inverse : 0.0;
    }
    call.cellDensity = double(kEmissionColumns) * kEmissionRows / call.mass;
    call.massPerCell = call.mass / (double(kEmissionColumns) * kEmissionRows);
    call.byCallTable = gridSize >= kCallTableGrid;
    if (call.byCallTable) sumCallTable(call);
    return EmissionDraw::ByTable;
}

double emissionDensity(const EmissionCall& call, double s, double t)
{
    const int32_t i = std::clamp(int32_t(s * kEmissionColumns), 0, kEmissionColumns - 1);
    const int32_t j = std::clamp(int32_t(t * kEmissionRows), 0, kEmissionRows - 1);
    if (call.byTableAlone) return call.table->cell[i][j] * call.cellDensity;
    if (call.byCallTable) {
        const double* running = call.runningCell + emissionSumAt(i, j);
        return std::max(running[kEmissionColumns] - running[0], 0.0) * call.cellDensity;
    }
    const int32_t part = j < call.knotRow ? 0 : 1;
    const double geometry = call.a[part][i] + call.b[part][i] * emissionCellCentre(j, kEmissionRows);
    return call.table->cell[i][j] * geometry * call.cellDensity;
}

void emissionSamples(const EmissionCall& call, const double (*uv)[2], int32_t count, EmissionSample* samples)
{
    // One way for the whole batch: each loop holds one map inlined.
    if (call.byTableAlone) {
        for (int32_t first = 0; first < count; first += kLanes)
            mapLanesBySums<true>(call, uv + first, std::min(kLanes, count - first), samples + first);
    } else if (call.byCallTable) {
        for (int32_t first = 0; first < count; first += kLanes)
            mapLanesBySums<false>(call, uv + first, std::min(kLanes, count - first), samples + first);
    } else {
        for (int32_t first = 0; first < count; first += kLanes)
            mapLanes(call, uv + first, std::min(kLanes, count - first), samples + first);
    }
}

EmissionSample emissionSample(const EmissionCall& call, double u, double v)
{
    const double uv[1][2] = {{u, v}};
    EmissionSample sample;
    mapLanesOfCall(call, uv, 1, &sample);
    return sample;
}
