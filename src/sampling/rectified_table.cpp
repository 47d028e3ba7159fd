#include "sampling/rectified_table.h"
#include "sampling/vec3.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <new>

namespace {

constexpr double kHalfPi = 1.5707963267948966;
constexpr double kSpan = 2.0 * kHalfPi; // of a and of b

double& sumAt(const RectifiedTable& table, int32_t i, int32_t j)
{
    return table.sums[size_t(j) * size_t(table.columns + 1) + size_t(i)];
}

// Where `x` (an a or a b) falls among `count` texels: the texel and the fraction within it.
struct TexelPlace {
    int32_t index;
    double fraction;
};

TexelPlace placeOf(double x, int32_t count)
{
    const double t = clampTo((x + kHalfPi) / kSpan, 0.0, 1.0) * count;
    const int32_t index = std::min(int32_t(t), count - 1);
    return {index, clampTo(t - index, 0.0, 1.0)};
}

double texelWidth(int32_t count) { return kSpan / count; }

// F(a, b) where a lies on the corner line of column `i` (the texel's left edge): linear in b
// between the rows' corners.
double sumAlongColumnLine(const RectifiedTable& table, int32_t i, double b)
{
    const TexelPlace row = placeOf(b, table.rows);
    const double below = sumAt(table, i, row.index), above = sumAt(table, i, row.index + 1);
    return below + (above - below) * row.fraction;
}

// The mass of texel column `i` between b0 and b1, all of its width.
double columnMass(const RectifiedTable& table, int32_t i, double b0, double b1)
{
    const double upper = sumAlongColumnLine(table, i + 1, b1) - sumAlongColumnLine(table, i, b1);
    const double lower = sumAlongColumnLine(table, i + 1, b0) - sumAlongColumnLine(table, i, b0);
    return std::max(0.0, upper - lower);
}

// The part [x0, x1] of texel `index` of `count`, as a share of its width.
double shareOfTexel(int32_t index, int32_t count, double x0, double x1)
{
    const double width = texelWidth(count);
    const double start = -kHalfPi + index * width;
    const double overlap = std::min(x1, start + width) - std::max(x0, start);
    return clampTo(overlap / width, 0.0, 1.0);
}

} // namespace

double rectifiedSolidAngle(double a, double b)
{
    const double ta = std::tan(a), tb = std::tan(b);
    const double r2 = 1.0 + ta * ta + tb * tb;
    const double value = (1.0 + ta * ta) * (1.0 + tb * tb) / (r2 * std::sqrt(r2));
    return std::isfinite(value) ? value : 0.0;
}

RectifiedDirection rectifiedDirection(double a, double b)
{
    const double x = std::tan(a), y = std::tan(b);
    const double length = std::sqrt(x * x + y * y + 1.0);
    if (!std::isfinite(length)) return {0.0, 0.0, 1.0};
    return {x / length, y / length, 1.0 / length};
}

namespace rectified_detail {

bool allocate(RectifiedTable& table, int32_t columns, int32_t rows)
{
    table = RectifiedTable{};
    if (columns < 1 || rows < 1 || columns > kMaxRectifiedTexels || rows > kMaxRectifiedTexels) return false;
    const size_t count = size_t(columns + 1) * size_t(rows + 1);
    table.sums.reset(new (std::nothrow) double[count]());
    if (!table.sums) return false;
    table.columns = columns;
    table.rows = rows;
    return true;
}

double texelCentre(int32_t index, int32_t count) { return -kHalfPi + (index + 0.5) * texelWidth(count); }

bool summarize(RectifiedTable& table, double floor)
{
    const int32_t columns = table.columns, rows = table.rows;
    double total = 0.0;
    for (int32_t j = 0; j < rows; ++j)
        for (int32_t i = 0; i < columns; ++i) total += sumAt(table, i, j);
    if (!(total > 0.0) || !std::isfinite(total)) return false;
    const double least = std::max(0.0, floor) * total / (double(columns) * rows);
    const double cell = texelWidth(columns) * texelWidth(rows);
    // Each texel's mass moves to its far corner (from the table's far corner back, so that each
    // is read before its place is written), the first row and column become 0, and running sums
    // along each row, added to the row below, make F.
    for (int32_t j = rows; j-- > 0;)
        for (int32_t i = columns; i-- > 0;) sumAt(table, i + 1, j + 1) = std::max(sumAt(table, i, j), least) * cell;
    for (int32_t i = 0; i <= columns; ++i) sumAt(table, i, 0) = 0.0;
    for (int32_t j = 0; j <= rows; ++j) sumAt(table, 0, j) = 0.0;
    for (int32_t j = 1; j <= rows; ++j) {
        double rowSum = 0.0;
        for (int32_t i = 1; i <= columns; ++i) {
            rowSum += sumAt(table, i, j);
            sumAt(table, i, j) = rowSum + sumAt(table, i, j - 1);
        }
    }
    return true;
}

} // namespace rectified_detail

bool prepareRectifiedCall(RectifiedCall& call, const RectifiedTable& table, const RectifiedWindow& window)
{
    call.mass = 0.0;
    call.columnCount = 0;
    if (!table.ready()) return false;
    for (double edge : {window.a0, window.a1, window.b0, window.b1})
        if (std::isnan(edge)) return false;
    const RectifiedWindow w = {clampTo(window.a0, -kHalfPi, kHalfPi), clampTo(window.a1, -kHalfPi, kHalfPi),
                               clampTo(window.b0, -kHalfPi, kHalfPi), clampTo(window.b1, -kHalfPi, kHalfPi)};
    if (!(w.a1 > w.a0) || !(w.b1 > w.b0)) return false;
    call.window = w;
    const TexelPlace first = placeOf(w.a0, table.columns), last = placeOf(w.a1, table.columns);
    const TexelPlace low = placeOf(w.b0, table.rows), high = placeOf(w.b1, table.rows);
    call.lowRow = low.index;
    call.lowFraction = low.fraction;
    call.highRow = high.index;
    call.highFraction = high.fraction;
    call.firstColumn = first.index;
    call.columnCount = last.index - first.index + 1;
    call.runningMass[0] = 0.0;
    for (int32_t k = 0; k < call.columnCount; ++k) {
        const int32_t i = call.firstColumn + k;
        const double share = shareOfTexel(i, table.columns, w.a0, w.a1);
        call.runningMass[k + 1] = call.runningMass[k] + share * columnMass(table, i, w.b0, w.b1);
    }
    call.mass = call.runningMass[call.columnCount];
    if (!(call.mass > 0.0) || !std::isfinite(call.mass)) {
        call.mass = 0.0;
        return false;
    }
    return true;
}

RectifiedSample sampleRectified(const RectifiedCall& call, const RectifiedTable& table, double u, double v)
{
    const RectifiedWindow& w = call.window;
    // The column: the first whose running mass passes u M.
    const double target = clampTo(u, 0.0, 1.0) * call.mass;
    const double* begin = call.runningMass + 1;
    const double* end = call.runningMass + 1 + call.columnCount;
    const int32_t k = int32_t(std::min<ptrdiff_t>(std::lower_bound(begin, end, target) - begin, call.columnCount - 1));
    const int32_t column = call.firstColumn + k;
    const double width = texelWidth(table.columns);
    const double columnStart = std::max(w.a0, -kHalfPi + column * width);
    const double columnEnd = std::min(w.a1, -kHalfPi + (column + 1) * width);
    const double inColumn = call.runningMass[k + 1] - call.runningMass[k];
    const double along = inColumn > 0.0 ? clampTo((target - call.runningMass[k]) / inColumn, 0.0, 1.0) : 0.5;
    const double a = columnStart + along * (columnEnd - columnStart);

    // The row, by the column's own running mass along b: G(b) = F(i + 1, b) - F(i, b), known at
    // the row corners and linear between them.
    auto G = [&](int32_t rowCorner) { return sumAt(table, column + 1, rowCorner) - sumAt(table, column, rowCorner); };
    auto between = [&](int32_t row, double fraction) { return G(row) + (G(row + 1) - G(row)) * fraction; };
    const double g0 = between(call.lowRow, call.lowFraction), g1 = between(call.highRow, call.highFraction);
    const double goal = g0 + clampTo(v, 0.0, 1.0) * (g1 - g0);
    // The first row corner at or above the goal, among those within the window.
    int32_t lo = call.lowRow + 1, hi = call.highRow + 1; // corners; the row is [corner - 1, corner]
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (G(mid) < goal) lo = mid + 1;
        else hi = mid;
    }
    const int32_t row = std::min(lo, table.rows) - 1;
    const double rowHeight = texelWidth(table.rows);
    const double rowStart = std::max(w.b0, -kHalfPi + row * rowHeight);
    const double rowEnd = std::min(w.b1, -kHalfPi + (row + 1) * rowHeight);
    const double gStart = row == call.lowRow ? g0 : G(row);
    const double gEnd = row == call.highRow ? g1 : G(row + 1);
    const double up = gEnd > gStart ? clampTo((goal - gStart) / (gEnd - gStart), 0.0, 1.0) : 0.5;
    const double b = rowStart + up * (rowEnd - rowStart);

    // The texel's value per unit of (a, b), over the window's mass.
    const double cell = width * rowHeight;
    const double value = (sumAt(table, column + 1, row + 1) - sumAt(table, column, row + 1) -
                          sumAt(table, column + 1, row) + sumAt(table, column, row)) / cell;
    return {a, b, std::max(0.0, value) / call.mass};
}
