#include "sampling/rectified_table.h"
#include "sampling/vec3.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <new>

namespace {

constexpr double kHalfPi = 1.5707963267948966;
constexpr double kSpan = 2.0 * kHalfPi; // of a and of b
// The tangent at the half-sphere's edge, as the table's edge tangents hold it: tan(kHalfPi).
const double kEdgeTangent = std::tan(kHalfPi);

const RectifiedSums& sumsAt(const RectifiedTable& table, int32_t column, int32_t rowCorner)
{
    return table.sums[rectified_detail::sumsIndex(table.columns, table.rows, column, rowCorner)];
}

// Where `x` (an a or a b) falls among `count` texels: the texel and the fraction within it.
struct TexelPlace {
    int32_t index;
    double fraction;
};

TexelPlace placeOf(double x, int32_t count)
{
    const double t = clampTo((x + kHalfPi) * (1.0 / kSpan), 0.0, 1.0) * count;
    const int32_t index = std::min(int32_t(t), count - 1);
    return {index, clampTo(t - index, 0.0, 1.0)};
}

double texelWidth(int32_t count) { return kSpan / count; }

// The part [x0, x1] of texel `index` of `count`, as a share of its width.
double shareOfTexel(int32_t index, int32_t count, double x0, double x1)
{
    const double width = texelWidth(count);
    const double start = -kHalfPi + index * width;
    const double overlap = std::min(x1, start + width) - std::max(x0, start);
    return clampTo(overlap / width, 0.0, 1.0);
}

// The blocks of this many columns.
int32_t blocksOf(int32_t columns) { return (columns + kRectifiedBlockColumns - 1) / kRectifiedBlockColumns; }

// The bytes of sums at one row corner.
size_t bytesPerRowCorner(int32_t columns)
{
    return size_t(columns) * sizeof(RectifiedSums) + size_t(blocksOf(columns)) * sizeof(RectifiedBlockSums);
}

} // namespace

size_t rectifiedTableBytes(int32_t columns, int32_t rows)
{
    const size_t c = size_t(std::max(columns, 0)), r = size_t(std::max(rows, 0));
    return (r + 1) * bytesPerRowCorner(int32_t(c)) + (2 * c + 2 * r + 2) * sizeof(double);
}

int32_t rectifiedRowsWithinBound(int32_t columns, int32_t rows)
{
    if (columns < 1) return rows;
    const size_t perCorner = bytesPerRowCorner(columns);
    const size_t corners = kMaxRectifiedTableBytes / perCorner; // rows + 1 at most
    return int32_t(std::min<size_t>(size_t(std::max(rows, 0)), corners > 0 ? corners - 1 : 0));
}

double rectifiedSolidAngle(double a, double b)
{
    const double ta = std::tan(a), tb = std::tan(b);
    const double r2 = 1.0 + ta * ta + tb * tb;
    const double value = (1.0 + ta * ta) * (1.0 + tb * tb) / (r2 * std::sqrt(r2));
    return std::isfinite(value) ? value : 0.0;
}

RectifiedDirection rectifiedDirection(double a, double b)
{
    return rectified_detail::directionOfTangents(std::tan(a), std::tan(b));
}

namespace rectified_detail {

bool allocate(RectifiedTable& table, int32_t columns, int32_t rows)
{
    table = RectifiedTable{};
    if (columns < 1 || rows < 1 || columns > kMaxRectifiedTexels || rows > kMaxRectifiedTexels) return false;
    if (rectifiedRowsWithinBound(columns, rows) < rows) return false;
    const size_t count = size_t(columns) * size_t(rows + 1);
    table.sums.reset(new (std::nothrow) RectifiedSums[count]());
    table.blockSums.reset(new (std::nothrow) RectifiedBlockSums[size_t(blocksOf(columns)) * size_t(rows + 1)]());
    table.columnTangents.reset(new (std::nothrow) double[size_t(columns)]);
    table.rowTangents.reset(new (std::nothrow) double[size_t(rows)]);
    table.columnEdgeTangents.reset(new (std::nothrow) double[size_t(columns) + 1]);
    table.rowEdgeTangents.reset(new (std::nothrow) double[size_t(rows) + 1]);
    if (!table.sums || !table.blockSums || !table.columnTangents || !table.rowTangents || !table.columnEdgeTangents ||
        !table.rowEdgeTangents) {
        table = RectifiedTable{};
        return false;
    }
    table.columns = columns;
    table.rows = rows;
    table.blocks = blocksOf(columns);
    table.halfTexelTangentA = std::tan(0.5 * texelWidth(columns));
    table.halfTexelTangentB = std::tan(0.5 * texelWidth(rows));
    for (int32_t i = 0; i < columns; ++i) table.columnTangents[i] = std::tan(texelCentre(i, columns));
    for (int32_t j = 0; j < rows; ++j) table.rowTangents[j] = std::tan(texelCentre(j, rows));
    for (int32_t i = 0; i <= columns; ++i) table.columnEdgeTangents[i] = std::tan(-kHalfPi + i * texelWidth(columns));
    for (int32_t j = 0; j <= rows; ++j) table.rowEdgeTangents[j] = std::tan(-kHalfPi + j * texelWidth(rows));
    return true;
}

double texelCentre(int32_t index, int32_t count) { return -kHalfPi + (index + 0.5) * texelWidth(count); }

RectifiedDirection directionOfTangents(double ta, double tb)
{
    const double length = std::sqrt(ta * ta + tb * tb + 1.0);
    if (!std::isfinite(length)) return {0.0, 0.0, 1.0};
    return {ta / length, tb / length, 1.0 / length};
}

double texelGeometry(const double ta[3], const double tb[3])
{
    double largest = 0.0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const double a2 = ta[i] * ta[i], b2 = tb[j] * tb[j];
            const double r2 = 1.0 + a2 + b2;
            const double value = (1.0 + a2) / r2 * ((1.0 + b2) / r2); // J w.z
            if (std::isfinite(value)) largest = std::max(largest, value);
        }
    return largest;
}

double texelValue(double brightness, double geometry)
{
    if (!(brightness >= 0.0 && brightness < 1e300)) return 0.0;
    const double value = brightness * geometry;
    return std::isfinite(value) ? value : 0.0;
}

RectifiedTexel texelOf(const double ta[3], const double tb[3])
{
    RectifiedTexel texel;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) texel.at[i][j] = directionOfTangents(ta[i], tb[j]);
    return texel;
}

bool summarize(RectifiedTable& table, double floor)
{
    const int32_t columns = table.columns, rows = table.rows;
    double total = 0.0;
    for (int32_t i = 0; i < columns; ++i)
        for (int32_t j = 1; j <= rows; ++j) total += table.sums[sumsIndex(columns, rows, i, j)].value;
    if (!(total > 0.0) || !std::isfinite(total)) return false;
    const double least = std::max(0.0, floor) * total / (double(columns) * rows);
    const double cell = texelWidth(columns) * texelWidth(rows);
    // Column by column, each texel's value (held at its upper corner) becomes the sums up to that
    // corner.
    for (int32_t i = 0; i < columns; ++i) {
        table.sums[sumsIndex(columns, rows, i, 0)] = {0.0, 0.0};
        for (int32_t j = 0; j < rows; ++j) {
            const RectifiedSums& below = table.sums[sumsIndex(columns, rows, i, j)];
            RectifiedSums& above = table.sums[sumsIndex(columns, rows, i, j + 1)];
            const double mass = std::max(above.value, least) * cell;
            above = {below.value + mass, below.valueTimesTanB + mass * table.rowTangents[j]};
        }
    }
    // Each block's sums, a row corner at a time.
    for (int32_t j = 0; j <= rows; ++j)
        for (int32_t i = 0; i < columns; ++i) {
            const RectifiedSums& column = table.sums[sumsIndex(columns, rows, i, j)];
            RectifiedBlockSums& block = table.blockSums[size_t(j) * size_t(table.blocks) + size_t(i / kRectifiedBlockColumns)];
            block.value += column.value;
            block.valueTimesTanA += column.value * table.columnTangents[i];
            block.valueTimesTanB += column.valueTimesTanB;
        }
    return true;
}

} // namespace rectified_detail

namespace {

// The factor m.(tan a, tan b, 1) at the tangents (x, y).
double factorAt(const RectifiedCall& call, double x, double y)
{
    return call.mx * x + call.my * y + call.mz;
}

// The bounding rectangle, in (tan a, tan b), of the part of [x0, x1] x [y0, y1] where the factor
// is above 0; false when there is none.
bool cutToHorizon(const RectifiedCall& call, double& x0, double& x1, double& y0, double& y1)
{
    // The factor is linear: above 0 at the four corners, it is above 0 over all of it.
    if (factorAt(call, x0, y0) > 0.0 && factorAt(call, x1, y0) > 0.0 && factorAt(call, x0, y1) > 0.0 &&
        factorAt(call, x1, y1) > 0.0)
        return true;
    double lowX = x1, highX = x0, lowY = y1, highY = y0;
    auto include = [&](double x, double y) {
        lowX = std::min(lowX, x);
        highX = std::max(highX, x);
        lowY = std::min(lowY, y);
        highY = std::max(highY, y);
    };
    const double xs[2] = {x0, x1}, ys[2] = {y0, y1};
    for (double x : xs)
        for (double y : ys)
            if (factorAt(call, x, y) > 0.0) include(x, y);
    // Where the horizon crosses an edge.
    if (call.my != 0.0)
        for (double x : xs) {
            const double y = -(call.mx * x + call.mz) / call.my;
            if (y > y0 && y < y1) include(x, y);
        }
    if (call.mx != 0.0)
        for (double y : ys) {
            const double x = -(call.my * y + call.mz) / call.mx;
            if (x > x0 && x < x1) include(x, y);
        }
    if (!(highX > lowX) || !(highY > lowY)) return false;
    x0 = lowX;
    x1 = highX;
    y0 = lowY;
    y1 = highY;
    return true;
}

// tan(x) for x within a texel (defined below).
double tanWithinTexel(double x);

// The tangent of the angle half a texel beyond the edge of tangent `edge` (outward: `outward`
// -1 or +1; `halfTexel` the tangent of half a texel), at most the half-sphere's edge:
// tan(a + d) = (t + tan d) / (1 - t tan d), beyond the edge where that denominator is not above 0.
double tanBeyond(double edge, double halfTexel, double outward)
{
    const double step = outward * halfTexel;
    const double rest = 1.0 - edge * step;
    if (!(rest > 0.0)) return outward * kEdgeTangent;
    return (edge + step) / rest;
}

// The lift that keeps the factor at least kLeastFactorShare of its largest over the window and
// half a texel around it (every touched texel's centre); false when the factor is nowhere above 0.
bool liftFactor(RectifiedCall& call, const RectifiedTable& table)
{
    const double halfA = table.halfTexelTangentA, halfB = table.halfTexelTangentB;
    const double x0 = tanBeyond(call.tanA0, halfA, -1.0), x1 = tanBeyond(call.tanA1, halfA, 1.0);
    const double y0 = tanBeyond(call.tanB0, halfB, -1.0), y1 = tanBeyond(call.tanB1, halfB, 1.0);
    double least = factorAt(call, x0, y0), largest = least;
    for (double x : {x0, x1})
        for (double y : {y0, y1}) {
            least = std::min(least, factorAt(call, x, y));
            largest = std::max(largest, factorAt(call, x, y));
        }
    if (!(largest > 0.0) || !std::isfinite(largest) || !std::isfinite(least)) return false;
    call.lift = std::max(0.0, kLeastFactorShare * largest - least);
    return true;
}

// The factor of column i, less its part along tan b: m.x tan a_i + m.z + lift.
double columnFactor(const RectifiedCall& call, const RectifiedTable& table, int32_t column)
{
    return call.mx * table.columnTangents[column] + call.mz + call.lift;
}

// Column i's weighted running sum at b (within row `row` at `fraction`).
double weightedSum(const RectifiedCall& call, const RectifiedTable& table, int32_t column, double columnPart,
                   int32_t rowCorner)
{
    const RectifiedSums& s = sumsAt(table, column, rowCorner);
    return columnPart * s.value + call.my * s.valueTimesTanB;
}

// Touched columns [begin, end)'s weighted running sums at b0 and b1 and their running mass from
// `start`: a column's sums are one stride on from the last one's, each read where the window's low
// and high rows lie.
void sumColumns(RectifiedCall& call, const RectifiedTable& table, int32_t begin, int32_t end, double start)
{
    const int32_t last = call.columnCount - 1;
    const size_t stride = size_t(table.rows) + 1;
    const RectifiedSums* low = &sumsAt(table, call.firstColumn + begin, call.lowRow);
    const RectifiedSums* high = &sumsAt(table, call.firstColumn + begin, call.highRow);
    const double* tangent = &table.columnTangents[call.firstColumn];
    const double mx = call.mx, my = call.my, mz = call.mz, lift = call.lift;
    const double lowFraction = call.lowFraction, highFraction = call.highFraction;
    double running = start;
    for (int32_t k = begin; k < end; ++k, low += stride, high += stride) {
        const double part = mx * tangent[k] + mz + lift; // columnFactor
        const double lowBelow = part * low[0].value + my * low[0].valueTimesTanB;
        const double lowAbove = part * low[1].value + my * low[1].valueTimesTanB;
        const double highBelow = part * high[0].value + my * high[0].valueTimesTanB;
        const double highAbove = part * high[1].value + my * high[1].valueTimesTanB;
        const double lowSum = lowBelow + (lowAbove - lowBelow) * lowFraction;
        const double highSum = highBelow + (highAbove - highBelow) * highFraction;
        call.lowSum[k] = lowSum;
        call.highSum[k] = highSum;
        // Only the first and the last column can lie partly outside the window.
        const double share = k == 0 || k == last
                                 ? shareOfTexel(call.firstColumn + k, table.columns, call.window.a0, call.window.a1)
                                 : 1.0;
        running += share * std::max(0.0, highSum - lowSum);
        call.runningMass[k + 1] = running;
    }
}

// Touched block m's columns summed, once.
void sumBlock(RectifiedCall& call, const RectifiedTable& table, int32_t m)
{
    if (call.blockSummed[m]) return;
    sumColumns(call, table, call.blockStart[m], call.blockStart[m + 1], call.blockRunning[m]);
    call.blockSummed[m] = true;
}

// The weighted mass of a block the window covers whole, from the block's sums.
double blockMass(const RectifiedCall& call, const RectifiedTable& table, int32_t block)
{
    const double part = call.mz + call.lift;
    const auto weighted = [&](int32_t rowCorner) {
        const RectifiedBlockSums& s = table.blockSums[size_t(rowCorner) * size_t(table.blocks) + size_t(block)];
        return part * s.value + call.mx * s.valueTimesTanA + call.my * s.valueTimesTanB;
    };
    const double lowBelow = weighted(call.lowRow), lowAbove = weighted(call.lowRow + 1);
    const double highBelow = weighted(call.highRow), highAbove = weighted(call.highRow + 1);
    const double lowSum = lowBelow + (lowAbove - lowBelow) * call.lowFraction;
    const double highSum = highBelow + (highAbove - highBelow) * call.highFraction;
    return std::max(0.0, highSum - lowSum);
}

// The running mass of the touched blocks: for few samples over a wide window the table's blocks,
// the two end blocks column by column (the window may cover them in part), the others by their
// blocks' sums; else one block of every touched column, summed.
void sumBlocks(RectifiedCall& call, const RectifiedTable& table, int32_t samples)
{
    const int32_t firstBlock = call.firstColumn / kRectifiedBlockColumns;
    const bool byBlocks = samples <= kRectifiedFewSamples && call.columnCount > 2 * kRectifiedBlockColumns;
    call.blockCount = byBlocks ? (call.firstColumn + call.columnCount - 1) / kRectifiedBlockColumns - firstBlock + 1 : 1;
    call.blockStart[0] = 0;
    for (int32_t m = 1; m < call.blockCount; ++m)
        call.blockStart[m] = (firstBlock + m) * kRectifiedBlockColumns - call.firstColumn;
    call.blockStart[call.blockCount] = call.columnCount;
    call.blockRunning[0] = 0.0;
    call.runningMass[0] = 0.0;
    for (int32_t m = 0; m < call.blockCount; ++m) {
        call.blockSummed[m] = false;
        if (m == 0 || m == call.blockCount - 1) {
            sumBlock(call, table, m);
            call.blockRunning[m + 1] = call.runningMass[call.blockStart[m + 1]];
        } else {
            call.blockRunning[m + 1] = call.blockRunning[m] + blockMass(call, table, firstBlock + m);
        }
    }
}

// The factor: the receiver's normal, with the window cut to its horizon, or the direction to the
// portal's centre as seen.
bool chooseFactor(RectifiedCall& call, RectifiedTangents& t, const RectifiedDirection* receiverNormal)
{
    if (receiverNormal == nullptr) {
        const RectifiedDirection centre =
            rectified_detail::directionOfTangents(0.5 * (t.x0 + t.x1), 0.5 * (t.y0 + t.y1));
        call.mx = centre.x;
        call.my = centre.y;
        call.mz = centre.z;
        return true;
    }
    call.mx = receiverNormal->x;
    call.my = receiverNormal->y;
    call.mz = receiverNormal->z;
    if (!std::isfinite(call.mx) || !std::isfinite(call.my) || !std::isfinite(call.mz)) return false;
    return cutToHorizon(call, t.x0, t.x1, t.y0, t.y1);
}

} // namespace

bool prepareRectifiedCall(RectifiedCall& call, const RectifiedTable& table, const RectifiedTangents& seen,
                          const RectifiedDirection* receiverNormal, int32_t samples)
{
    call.mass = 0.0;
    call.columnCount = 0;
    if (!table.ready()) return false;
    for (double edge : {seen.x0, seen.x1, seen.y0, seen.y1})
        if (std::isnan(edge)) return false;
    RectifiedTangents t = {clampTo(seen.x0, -kEdgeTangent, kEdgeTangent), clampTo(seen.x1, -kEdgeTangent, kEdgeTangent),
                           clampTo(seen.y0, -kEdgeTangent, kEdgeTangent), clampTo(seen.y1, -kEdgeTangent, kEdgeTangent)};
    if (!(t.x1 > t.x0) || !(t.y1 > t.y0)) return false;
    if (!chooseFactor(call, t, receiverNormal)) return false;
    call.tanA0 = t.x0;
    call.tanA1 = t.x1;
    call.tanB0 = t.y0;
    call.tanB1 = t.y1;
    const RectifiedWindow w = {std::atan(t.x0), std::atan(t.x1), std::atan(t.y0), std::atan(t.y1)};
    if (!(w.a1 > w.a0) || !(w.b1 > w.b0)) return false;
    call.window = w;
    if (!liftFactor(call, table)) return false;
    const TexelPlace first = placeOf(w.a0, table.columns), last = placeOf(w.a1, table.columns);
    const TexelPlace low = placeOf(w.b0, table.rows), high = placeOf(w.b1, table.rows);
    call.lowRow = low.index;
    call.lowFraction = low.fraction;
    call.highRow = high.index;
    call.highFraction = high.fraction;
    call.firstColumn = first.index;
    call.columnCount = last.index - first.index + 1;
    sumBlocks(call, table, samples);
    call.mass = call.blockRunning[call.blockCount];
    if (!(call.mass > 0.0) || !std::isfinite(call.mass)) {
        call.mass = 0.0;
        return false;
    }
    call.perTexelMass = 1.0 / (call.mass * texelWidth(table.columns) * texelWidth(table.rows));
    return std::isfinite(call.perTexelMass);
}

namespace {

// tan(x) for x within a texel: by its series where the texel is narrow (tables of 32 texels a
// side and more: the first term left out is below 1e-12 of x there), else as it is.
double tanWithinTexel(double x)
{
    if (std::abs(x) > 0.1) return std::tan(x);
    const double x2 = x * x;
    return x * (1.0 + x2 * (1.0 / 3.0 + x2 * (2.0 / 15.0 + x2 * (17.0 / 315.0 + x2 * (62.0 / 2835.0)))));
}

} // namespace

namespace {

// Up to kRectifiedSamplesTogether samples, their two searches a step at a time for all of them in
// turn (branch-free halvings: each sample's loads overlap the others', where one sample alone
// would wait on each of its own). A sample alone searches with branches, which the processor
// runs ahead of its loads (halvings measured 57 ns slower a call at quality 1 in the thin host).
void sampleBatch(RectifiedCall& call, const RectifiedTable& table, const double* u, const double* v,
                 int32_t count, RectifiedSample* samples)
{
    constexpr int32_t kN = kRectifiedSamplesTogether;
    double target[kN], goal[kN], part[kN];
    int32_t k[kN], column[kN], corner[kN];
    double start[kN]; // the running mass at the start of the sample's column
    for (int32_t s = 0; s < count; ++s) target[s] = clampTo(u[s], 0.0, 1.0) * call.mass;
    if (call.blockCount > 1) {
        // Few samples (kRectifiedFewSamples), each alone: the block, summed if it was not, then
        // the column within it, each the first whose running mass passes u M (the last when none
        // does).
        const double* blockEnds = call.blockRunning + 1;
        for (int32_t s = 0; s < count; ++s) {
            const int32_t block = std::min(int32_t(std::lower_bound(blockEnds, blockEnds + call.blockCount, target[s]) - blockEnds),
                                           call.blockCount - 1);
            sumBlock(call, table, block);
            const int32_t begin = call.blockStart[block], end = call.blockStart[block + 1];
            const double* ends = call.runningMass + 1;
            k[s] = std::min(int32_t(std::lower_bound(ends + begin, ends + end, target[s]) - ends), end - 1);
            start[s] = k[s] == begin ? call.blockRunning[block] : call.runningMass[k[s]];
        }
    } else {
        // One block of every column: the column, the first whose running mass passes u M.
        const double* running = call.runningMass + 1;
        int32_t at[kN];
        for (int32_t s = 0; s < count; ++s) at[s] = 0;
        // Each halving keeps the columns [at, at + left) that can hold the answer (the last column
        // when none passes), so the last one left is it.
        if (count == 1) {
            at[0] = int32_t(std::lower_bound(running, running + call.columnCount, target[0]) - running);
        } else {
            for (int32_t left = call.columnCount; left > 1;) {
                const int32_t half = left / 2;
                for (int32_t s = 0; s < count; ++s) at[s] = running[at[s] + half - 1] < target[s] ? at[s] + half : at[s];
                left -= half;
            }
        }
        for (int32_t s = 0; s < count; ++s) {
            k[s] = std::min(at[s], call.columnCount - 1);
            start[s] = call.runningMass[k[s]];
        }
    }
    for (int32_t s = 0; s < count; ++s) {
        column[s] = call.firstColumn + k[s];
        part[s] = columnFactor(call, table, column[s]);
        const double g0 = call.lowSum[k[s]], g1 = call.highSum[k[s]];
        goal[s] = g0 + clampTo(v[s], 0.0, 1.0) * (g1 - g0);
        corner[s] = call.lowRow + 1;
    }
    // The row, by the column's own weighted running sum along b: G, known at the row corners and
    // linear between them. The first row corner at or above the goal, among those within the
    // window (lowRow + 1 .. highRow + 1; the row is [corner - 1, corner]).
    const auto G = [&](int32_t s, int32_t rowCorner) { return weightedSum(call, table, column[s], part[s], rowCorner); };
    const int32_t corners = call.highRow - call.lowRow;
    if (count == 1) {
        int32_t lo = call.lowRow + 1, hi = call.highRow + 1;
        while (lo < hi) {
            const int32_t mid = lo + (hi - lo) / 2;
            const bool below = G(0, mid) < goal[0];
            lo = below ? mid + 1 : lo;
            hi = below ? hi : mid;
        }
        corner[0] = lo;
    } else {
        // As for the columns, among the corners + 1 the window's rows end at.
        for (int32_t left = corners + 1; left > 1;) {
            const int32_t half = left / 2;
            for (int32_t s = 0; s < count; ++s)
                corner[s] = G(s, corner[s] + half - 1) < goal[s] ? corner[s] + half : corner[s];
            left -= half;
        }
    }

    const RectifiedWindow& w = call.window;
    const double width = texelWidth(table.columns), rowHeight = texelWidth(table.rows);
    for (int32_t s = 0; s < count; ++s) {
        const int32_t i = column[s];
        const double columnStart = std::max(w.a0, -kHalfPi + i * width);
        const double columnEnd = std::min(w.a1, -kHalfPi + (i + 1) * width);
        const double inColumn = call.runningMass[k[s] + 1] - start[s];
        const double along = inColumn > 0.0 ? clampTo((target[s] - start[s]) / inColumn, 0.0, 1.0) : 0.5;
        const double alongA = along * (columnEnd - columnStart);
        const int32_t row = std::min(corner[s], table.rows) - 1;
        const double rowStart = std::max(w.b0, -kHalfPi + row * rowHeight);
        const double rowEnd = std::min(w.b1, -kHalfPi + (row + 1) * rowHeight);
        const double below = G(s, row), above = G(s, row + 1);
        const double gStart = row == call.lowRow ? call.lowSum[k[s]] : below;
        const double gEnd = row == call.highRow ? call.highSum[k[s]] : above;
        const double up = gEnd > gStart ? clampTo((goal[s] - gStart) / (gEnd - gStart), 0.0, 1.0) : 0.5;
        // tan(start + offset) = (tan start + tan offset) / (1 - tan start tan offset) along both,
        // the two quotients by one division.
        const double startA = k[s] == 0 ? call.tanA0 : table.columnEdgeTangents[i];
        const double startB = row == call.lowRow ? call.tanB0 : table.rowEdgeTangents[row];
        const double offsetA = tanWithinTexel(alongA), offsetB = tanWithinTexel(up * (rowEnd - rowStart));
        const double aboveA = startA + offsetA, belowA = 1.0 - startA * offsetA;
        const double aboveB = startB + offsetB, belowB = 1.0 - startB * offsetB;
        const double both = 1.0 / (belowA * belowB);
        // Even in (a, b) within the texel: its weighted value per unit of (a, b) over the window's
        // mass.
        const double value = std::max(0.0, above - below) * call.perTexelMass;
        samples[s] = {aboveA * belowB * both, aboveB * belowA * both, value};
    }
}

} // namespace

void sampleRectifiedTogether(RectifiedCall& call, const RectifiedTable& table, const double* u, const double* v,
                             int32_t count, RectifiedSample* samples)
{
    if (call.columnCount < 1) {
        for (int32_t s = 0; s < count; ++s) samples[s] = {0.0, 0.0, 0.0};
        return;
    }
    for (int32_t first = 0; first < count; first += kRectifiedSamplesTogether)
        sampleBatch(call, table, u + first, v + first, std::min(kRectifiedSamplesTogether, count - first),
                    samples + first);
}

RectifiedSample sampleRectified(RectifiedCall& call, const RectifiedTable& table, double u, double v)
{
    RectifiedSample sample;
    sampleRectifiedTogether(call, table, &u, &v, 1, &sample);
    return sample;
}

double rectifiedDensityAt(const RectifiedCall& call, const RectifiedTable& table, double tanA, double tanB)
{
    const RectifiedWindow& w = call.window;
    const double a = std::atan(tanA), b = std::atan(tanB);
    if (!(a >= w.a0 && a <= w.a1 && b >= w.b0 && b <= w.b1) || call.columnCount < 1) return 0.0;
    const int32_t column = std::clamp(placeOf(a, table.columns).index, call.firstColumn,
                                      call.firstColumn + call.columnCount - 1);
    const int32_t row = std::clamp(placeOf(b, table.rows).index, call.lowRow, call.highRow);
    const double part = columnFactor(call, table, column);
    const double value =
        std::max(0.0, weightedSum(call, table, column, part, row + 1) - weightedSum(call, table, column, part, row)) *
        call.perTexelMass;
    const double density = value / ((1.0 + tanA * tanA) * (1.0 + tanB * tanB));
    return std::isfinite(density) ? density : 0.0;
}
