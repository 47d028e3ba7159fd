#include "sampling/emission_sampler.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int32_t kHalfRows = kEmissionRows / 2;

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

// The geometry at s, t in {0, 1/2, 1}, lifted to kLeastGeometryShare of the largest (all 1 when
// none is positive); false when one is not finite.
bool geometryAtNinePoints(double g[3][3], const SampledSpot& spot, Vec3 corner, Vec3 right, Vec3 up,
                          Vec3 forward)
{
    double largest = 0.0;
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
            g[a][b] = geometryFrom(spot, corner + right * (0.5 * a) + up * (0.5 * b), forward);
            if (!std::isfinite(g[a][b])) return false;
            largest = std::max(largest, g[a][b]);
        }
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            g[a][b] = largest > 0.0 ? std::max(g[a][b], kLeastGeometryShare * largest) : 1.0;
    return true;
}

// Column i's geometry as a + b t on each half of t, interpolated between the nine points, and
// the coefficients of its cells' running mass.
void columnGeometry(EmissionCall& call, const double g[3][3], int32_t i)
{
    const double s = emissionCellCentre(i, kEmissionColumns);
    const int low = s < 0.5 ? 0 : 1;
    const double w = s < 0.5 ? 2.0 * s : 2.0 * s - 1.0;
    double along[3];
    for (int k = 0; k < 3; ++k) along[k] = g[low][k] * (1.0 - w) + g[low + 1][k] * w;
    const double a[2] = {along[0], 2.0 * along[1] - along[2]};
    const double b[2] = {2.0 * (along[1] - along[0]), 2.0 * (along[2] - along[1])};
    const double* middle = call.table->running[i][kHalfRows];
    const double* end = call.table->running[i][kEmissionRows];
    call.lowerMass[i] = a[0] * middle[0] + b[0] * middle[1];
    const double upperOffset = call.lowerMass[i] - (a[1] * middle[0] + b[1] * middle[1]);
    for (int half = 0; half < 2; ++half) {
        call.prefix[i][half][0] = a[half];
        call.prefix[i][half][1] = b[half];
        call.prefix[i][half][2] = half == 0 ? 0.0 : upperOffset;
    }
    call.columnMass[i] = a[1] * end[0] + b[1] * end[1] + upperOffset;
}

// The mass of the first k cells of a column, in the half whose coefficients are given.
inline double prefixIn(const double (*running)[2], const double coefficients[3], int32_t k)
{
    return coefficients[0] * running[k][0] + coefficients[1] * running[k][1] + coefficients[2];
}

// The last index k in [0, count) with prefix(k) <= target, prefix rising from prefix(0) = 0;
// count a power of two. The steps choose without a branch, so a search costs no mispredictions.
template <int32_t count, typename Prefix>
int32_t lastAtMost(double target, Prefix&& prefix)
{
    static_assert((count & (count - 1)) == 0);
    int32_t low = 0;
    for (int32_t step = count / 2; step > 0; step /= 2) low += prefix(low + step) <= target ? step : 0;
    return low;
}

double fractionWithin(double offset, double width)
{
    return width > 0.0 ? clampTo(offset / width, 0.0, 1.0) : 0.5;
}

Vec3 pointAt(const EmissionCall& call, double s, double t)
{
    return call.corner + call.right * s + call.up * t;
}

// The defensive share's density per unit of the square at the point of (s, t).
double solidAngleDensity(const EmissionCall& call, Vec3 point)
{
    if (!call.bySolidAngle) return 1.0;
    const Vec3 toPoint = point - call.spot;
    const double squared = dot(toPoint, toPoint);
    return call.areaTimesHeight / (squared * std::sqrt(squared) * call.spherical.solidAngle);
}

EmissionSample weightedBy(Vec3 point, double s, double t, double density)
{
    double weight = density > 0.0 ? 1.0 / density : 0.0;
    if (!std::isfinite(weight)) weight = 0.0;
    return {point, s, t, std::min(weight, kMaxSampleWeight / kDefensiveShare)};
}

EmissionSample weighted(const EmissionCall& call, double s, double t)
{
    return weightedBy(pointAt(call, s, t), s, t, emissionDensity(call, s, t));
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
            value = std::max(value, kEmissionFloor * mean);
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
    double g[3][3];
    if (!geometryAtNinePoints(g, spot, call.corner, right, up, forward)) return false;
    call.runningMass[0] = 0.0;
    for (int32_t i = 0; i < kEmissionColumns; ++i) {
        columnGeometry(call, g, i);
        call.runningMass[i + 1] = call.runningMass[i] + call.columnMass[i];
    }
    call.mass = call.runningMass[kEmissionColumns];
    if (!(call.mass > 0.0) || !std::isfinite(call.mass)) return false;
    call.uToMass = call.mass / (1.0 - kDefensiveShare);
    call.cellDensity = double(kEmissionColumns) * kEmissionRows / call.mass;
    call.bySolidAngle = prepareSphericalRectangle(call.spherical, spot.position, centre, right, up);
    call.areaTimesHeight = call.bySolidAngle ? call.spherical.area * call.spherical.height : 0.0;
    return true;
}

double emissionDensity(const EmissionCall& call, double s, double t)
{
    const int32_t i = std::clamp(int32_t(s * kEmissionColumns), 0, kEmissionColumns - 1);
    const int32_t j = std::clamp(int32_t(t * kEmissionRows), 0, kEmissionRows - 1);
    const double* coefficients = call.prefix[i][j < kHalfRows ? 0 : 1];
    const double geometry = coefficients[0] + coefficients[1] * emissionCellCentre(j, kEmissionRows);
    const double byTable = call.table->cell[i][j] * geometry * call.cellDensity;
    return (1.0 - kDefensiveShare) * byTable + kDefensiveShare * solidAngleDensity(call, pointAt(call, s, t));
}

EmissionSample emissionSample(const EmissionCall& call, double u, double v)
{
    u = clampTo(u, 0.0, 1.0);
    v = clampTo(v, 0.0, 1.0);
    if (u < kDefensiveShare) {
        const double w = u / kDefensiveShare;
        if (!call.bySolidAngle) return weighted(call, w, v);
        const SphericalPoint seen = sphericalRectanglePoint(call.spherical, w, v);
        if (!seen.valid) return {pointAt(call, 0.5, 0.5), 0.5, 0.5, 0.0};
        return weighted(call, clampTo(seen.s, 0.0, 1.0), clampTo(seen.t, 0.0, 1.0));
    }
    const double x = (u - kDefensiveShare) * call.uToMass;
    const int32_t i = lastAtMost<kEmissionColumns>(x, [&](int32_t k) { return call.runningMass[k]; });
    const double s = (i + fractionWithin(x - call.runningMass[i], call.columnMass[i])) / kEmissionColumns;
    // The row: the half first, then within it.
    const double y = v * call.columnMass[i];
    const int half = y < call.lowerMass[i] ? 0 : 1;
    const double* coefficients = call.prefix[i][half];
    const double (*running)[2] = call.table->running[i] + half * kHalfRows;
    const int32_t j = lastAtMost<kHalfRows>(y, [&](int32_t k) { return prefixIn(running, coefficients, k); });
    const double below = prefixIn(running, coefficients, j);
    const double cellMass = prefixIn(running, coefficients, j + 1) - below; // E_ij g(s_i, t_j)
    const double t = (half * kHalfRows + j + fractionWithin(y - below, cellMass)) / kEmissionRows;
    const Vec3 point = pointAt(call, s, t);
    return weightedBy(point, s, t,
                      (1.0 - kDefensiveShare) * cellMass * call.cellDensity +
                          kDefensiveShare * solidAngleDensity(call, point));
}
