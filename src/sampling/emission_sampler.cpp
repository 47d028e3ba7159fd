#include "sampling/emission_sampler.h"

#include <algorithm>
#include <cmath>

namespace {

// The part of a sample's light the geometry decides, per unit of area, from `point`: |cos_l|
// cos_r+ f(d), the receiver's cosine 1 off a surface.
double geometryFrom(const SampledSpot& spot, Vec3 point, Vec3 forward)
{
    const Vec3 toSpot = spot.position - point;
    const double distance = length(toSpot);
    if (!(distance > 0.0)) return 0.0;
    const double lightCosine = std::abs(dot(toSpot, forward)) / distance;
    const double receiverCosine =
        spot.surfaceNormal != nullptr ? -dot(toSpot, *spot.surfaceNormal) / distance : 1.0;
    if (!(receiverCosine > 0.0)) return 0.0;
    return lightCosine * receiverCosine * falloffAt(spot.falloff, distance);
}

// The geometry at the nine points, s in {0, knot s, 1} and t in {0, knot t, 1}, lifted to
// kLeastGeometryShare of the largest (all 1 when none is positive); false when one is not finite.
bool geometryAtNinePoints(double g[3][3], const SampledSpot& spot, const EmissionCall& call, Vec3 forward)
{
    const double s[3] = {0.0, call.knotS, 1.0};
    const double t[3] = {0.0, double(call.knotRow) / kEmissionRows, 1.0};
    double largest = 0.0;
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
            g[a][b] = geometryFrom(spot, call.corner + call.right * s[a] + call.up * t[b], forward);
            if (!std::isfinite(g[a][b])) return false;
            largest = std::max(largest, g[a][b]);
        }
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            g[a][b] = largest > 0.0 ? std::max(g[a][b], kLeastGeometryShare * largest) : 1.0;
    return true;
}

// The knots through the spot's foot on the light's plane, kept within [kLeastKnot, 1 - kLeastKnot]
// (the nine-point warp's rule, nine_point_warp.h); the knot along t on a row edge.
void placeKnots(EmissionCall& call)
{
    const Vec3 toSpot = call.spot - call.corner;
    const WarpKnots knots = warpKnotsThrough(dot(toSpot, call.right) / dot(call.right, call.right),
                                             dot(toSpot, call.up) / dot(call.up, call.up));
    call.knotS = knots.u;
    call.knotRow = std::clamp(int32_t(std::lround(knots.v * kEmissionRows)), 1, kEmissionRows - 1);
}

// Column i's geometry as a + b t below and above the knot row, interpolated between the nine
// points, and the coefficients of its cells' running mass.
void columnGeometry(EmissionCall& call, const double g[3][3], int32_t i)
{
    const double s = emissionCellCentre(i, kEmissionColumns);
    const bool left = s < call.knotS;
    const int low = left ? 0 : 1;
    const double w = left ? s / call.knotS : (s - call.knotS) / (1.0 - call.knotS);
    double along[3];
    for (int k = 0; k < 3; ++k) along[k] = g[low][k] * (1.0 - w) + g[low + 1][k] * w;
    const double knotT = double(call.knotRow) / kEmissionRows;
    const double b[2] = {(along[1] - along[0]) / knotT, (along[2] - along[1]) / (1.0 - knotT)};
    const double a[2] = {along[0], along[1] - b[1] * knotT};
    const double* knot = call.table->running[i][call.knotRow];
    const double* end = call.table->running[i][kEmissionRows];
    call.lowerMass[i] = a[0] * knot[0] + b[0] * knot[1];
    const double upperOffset = call.lowerMass[i] - (a[1] * knot[0] + b[1] * knot[1]);
    for (int part = 0; part < 2; ++part) {
        call.prefix[i][part][0] = a[part];
        call.prefix[i][part][1] = b[part];
        call.prefix[i][part][2] = part == 0 ? 0.0 : upperOffset;
    }
    call.columnMass[i] = a[1] * end[0] + b[1] * end[1] + upperOffset;
}

// The mass of the first k cells of a column, by the coefficients of the part k lies in.
inline double prefixIn(const double (*running)[2], const double coefficients[3], int32_t k)
{
    return coefficients[0] * running[k][0] + coefficients[1] * running[k][1] + coefficients[2];
}

static_assert(kEmissionRows == 32, "the row search takes five steps");

// The last index k in [0, 32) with prefix(k) <= target, prefix rising from prefix(0) <= target.
// The steps choose without a branch, so a search costs no mispredictions.
template <typename Prefix>
inline int32_t lastAtMost32(double target, Prefix&& prefix)
{
    int32_t low = 0;
    low += prefix(low + 16) <= target ? 16 : 0;
    low += prefix(low + 8) <= target ? 8 : 0;
    low += prefix(low + 4) <= target ? 4 : 0;
    low += prefix(low + 2) <= target ? 2 : 0;
    low += prefix(low + 1) <= target ? 1 : 0;
    return low;
}

// The guide: for each of kEmissionColumns equal steps of the mass, the column it begins in.
void guideColumns(EmissionCall& call)
{
    int32_t column = 0;
    for (int32_t g = 0; g < kEmissionColumns; ++g) {
        const double start = call.mass * g / kEmissionColumns;
        while (column + 1 < kEmissionColumns && call.runningMass[column + 1] <= start) ++column;
        call.guide[g] = column;
    }
}

// The column holding the mass x: from the guide's, on while the next begins at or before x.
int32_t columnAt(const EmissionCall& call, double x)
{
    int32_t column = call.guide[std::min(int32_t(x * call.guideScale), kEmissionColumns - 1)];
    while (column + 1 < kEmissionColumns && call.runningMass[column + 1] <= x) ++column;
    return column;
}

double fractionWithin(double offset, double width)
{
    return width > 0.0 ? clampTo(offset / width, 0.0, 1.0) : 0.5;
}

EmissionSample weightedBy(Vec3 point, double s, double t, double density)
{
    double weight = density > 0.0 ? 1.0 / density : 0.0;
    if (!std::isfinite(weight)) weight = 0.0;
    return {point, s, t, std::min(weight, kMaxEmissionWeight)};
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
        table.running[i][0][0] = table.running[i][0][1] = 0.0;
        for (int32_t j = 0; j < kEmissionRows; ++j) {
            double& value = table.cell[i][j];
            value += kDefensiveLift * mean;
            table.running[i][j + 1][0] = table.running[i][j][0] + value;
            table.running[i][j + 1][1] = table.running[i][j][1] + value * emissionCellCentre(j, kEmissionRows);
        }
    }
    table.ready = true;
    return true;
}

bool prepareEmissionCall(EmissionCall& call, const EmissionTable& table, const SampledSpot& spot,
                         Vec3 centre, Vec3 right, Vec3 up, Vec3 forward, bool backEmits)
{
    if (!table.ready || table.even) return false;
    const double height = dot(spot.position - centre, forward);
    if (!std::isfinite(height) || height == 0.0 || (height < 0.0 && !backEmits)) return false;
    call.table = &table;
    call.spot = spot.position;
    call.corner = centre - right * 0.5 - up * 0.5;
    call.right = right;
    call.up = up;
    placeKnots(call);
    double g[3][3];
    if (!geometryAtNinePoints(g, spot, call, forward)) return false;
    call.runningMass[0] = 0.0;
    for (int32_t i = 0; i < kEmissionColumns; ++i) {
        columnGeometry(call, g, i);
        call.runningMass[i + 1] = call.runningMass[i] + call.columnMass[i];
    }
    call.mass = call.runningMass[kEmissionColumns];
    if (!(call.mass > 0.0) || !std::isfinite(call.mass)) return false;
    call.cellDensity = double(kEmissionColumns) * kEmissionRows / call.mass;
    call.guideScale = kEmissionColumns / call.mass;
    guideColumns(call);
    return true;
}

double emissionDensity(const EmissionCall& call, double s, double t)
{
    const int32_t i = std::clamp(int32_t(s * kEmissionColumns), 0, kEmissionColumns - 1);
    const int32_t j = std::clamp(int32_t(t * kEmissionRows), 0, kEmissionRows - 1);
    const double* coefficients = call.prefix[i][j < call.knotRow ? 0 : 1];
    const double geometry = coefficients[0] + coefficients[1] * emissionCellCentre(j, kEmissionRows);
    return call.table->cell[i][j] * geometry * call.cellDensity;
}

EmissionSample emissionSample(const EmissionCall& call, double u, double v)
{
    const double x = clampTo(u, 0.0, 1.0) * call.mass;
    const int32_t i = columnAt(call, x);
    const double s = (i + fractionWithin(x - call.runningMass[i], call.columnMass[i])) / kEmissionColumns;
    // The row, by the running mass along the column: each corner k by the coefficients of its
    // part, below the knot row or beyond it.
    const double y = clampTo(v, 0.0, 1.0) * call.columnMass[i];
    const double (*running)[2] = call.table->running[i];
    const double (*coefficients)[3] = call.prefix[i];
    const int32_t knot = call.knotRow;
    const auto prefix = [&](int32_t k) { return prefixIn(running, coefficients[k > knot], k); };
    const int32_t j = lastAtMost32(y, prefix);
    const double below = prefix(j);
    const double cellMass = prefix(j + 1) - below; // E_ij g(s_i, t_j)
    const double t = (j + fractionWithin(y - below, cellMass)) / kEmissionRows;
    return weightedBy(call.corner + call.right * s + call.up * t, s, t, cellMass * call.cellDensity);
}
