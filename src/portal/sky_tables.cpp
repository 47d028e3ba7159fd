#include "portal/sky_tables.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "portal/light.h"
#include "portal/services.h"
#include "portal/side_source.h"
#include "portal/sky_guided.h"

namespace {

// The least a texel keeps, as a share of the mean: no direction is left without samples.
constexpr double kTexelFloor = 1e-3;
// Texels of a backdrop's table: backdrops are smooth.
constexpr int32_t kBackdropTexels = 64;
constexpr int32_t kLeastImageTexels = 16;
// Two frames whose axes agree to this cosine are the same.
constexpr double kSameAxis = 1e-9;

// Four texels to the image's pixel along each axis over the half-sphere the portal sees (half its
// width along a, its height along b), within the table's bounds. A texel well within a pixel
// keeps the density on the light's own steps (measured in the example room: at one texel a pixel
// the sun's patch on the floor was 4.8 x less noisy than by Solid Angle, at two 10 x, at four
// 38 x); a texel over many pixels (images beyond 1024 wide) takes the brightest of them.
constexpr int32_t kTexelsPerPixel = 4;

// A texel's footprint in the image: the bounding box of its corners' and centre's map
// coordinates, widened by this share of its extent on each side (the footprint's edges curve
// between the corners by far less). A box that comes this close to a pole takes whole rows up
// to it.
constexpr double kFootprintMargin = 0.25;
// Points of a texel whose longitudes spread over more than this share of a turn lie about a pole.
constexpr double kPolarSpread = 0.25;
double luminance(const double color[3])
{
    return 0.2126 * color[0] + 0.7152 * color[1] + 0.0722 * color[2];
}

double countable(double value) { return value > 0.0 && value < 1e300 ? value : 0.0; }

void textureSize(const PortalSide& side, int32_t& columns, int32_t& rows)
{
    if (side.mode != kModeSphericalMap) {
        columns = rows = kBackdropTexels;
        return;
    }
    const int64_t wide = int64_t(kTexelsPerPixel) * side.width / 2, high = int64_t(kTexelsPerPixel) * side.height;
    columns = int32_t(std::clamp<int64_t>(wide, kLeastImageTexels, kMaxRectifiedTexels));
    rows = rectifiedRowsWithinBound(columns, int32_t(std::clamp<int64_t>(high, kLeastImageTexels, kMaxRectifiedTexels)));
}

bool sameAxis(Vec3 a, Vec3 b) { return dot(a, b) >= 1.0 - kSameAxis; }

// What the side shows along a direction of its frame, as a sample's lookup sees it.
Vec3 lookupOf(const SkyTableKey& key, const RectifiedDirection& d)
{
    const Vec3 outward = key.x * d.x + key.y * d.y + key.z * d.z;
    return key.rayDirection == kRaySpotToLight ? outward : -outward;
}

double pixelLuminance(const PortalSide& side, int32_t x, int32_t y)
{
    float rgb[3] = {0.0f, 0.0f, 0.0f};
    portalServices.imageList->RGB(side.image, x, y, rgb);
    const double color[3] = {double(rgb[0]), double(rgb[1]), double(rgb[2])};
    return countable(luminance(color));
}

struct MapPoint {
    double u, v;
};

MapPoint mapPoint(const PortalSide& side, const SkyTableKey& key, const RectifiedDirection& d)
{
    double direction[3];
    store(lookupOf(key, d), direction);
    MapPoint point = {0.0, 0.5};
    portalServices.nodeUtility->ReflectionMapping(side.seamAngle, direction, &point.u, &point.v);
    return point;
}

// The map coordinates of the texels' corners, two rows of corners at a time (the texels come row
// by row), so that each corner is mapped once.
class CornerRows {
public:
    bool allocate(int32_t columns)
    {
        width_ = columns + 1;
        points_.reset(new (std::nothrow) MapPoint[2 * size_t(width_)]);
        known_.reset(new (std::nothrow) bool[2 * size_t(width_)]());
        return points_ != nullptr && known_ != nullptr;
    }
    // The texel's corner (di, dj), each 0 or 1 (the lower or upper edge along a and b).
    MapPoint corner(const PortalSide& side, const SkyTableKey& key, const RectifiedTexel& texel, int di, int dj)
    {
        const int32_t row = texel.row + dj;
        if (row > low_ + 1) { // the upper row becomes the lower, the other slot the new upper
            lowSlot_ = row == low_ + 2 ? 1 - lowSlot_ : lowSlot_;
            if (row > low_ + 2) std::fill(known_.get(), known_.get() + 2 * width_, false);
            low_ = row - 1;
            std::fill(known_.get() + (1 - lowSlot_) * width_, known_.get() + (2 - lowSlot_) * width_, false);
        }
        const size_t index = size_t(row == low_ ? lowSlot_ : 1 - lowSlot_) * width_ + size_t(texel.column + di);
        if (!known_[index]) {
            points_[index] = mapPoint(side, key, texel.at[2 * di][2 * dj]);
            known_[index] = true;
        }
        return points_[index];
    }

private:
    std::unique_ptr<MapPoint[]> points_;
    std::unique_ptr<bool[]> known_;
    int32_t width_ = 0;
    int32_t low_ = 0;     // the corner row held in slot lowSlot_; the other slot holds low_ + 1
    int32_t lowSlot_ = 0;
};

// What the image shows over the texel's footprint: the mean of the pixels the box of its corners'
// and centre's map coordinates (widened by kFootprintMargin) overlaps, each by its overlap, and at
// least the brightest of them over kRectifiedTexelContrast.
double footprintLight(const PortalSide& side, const SkyTableKey& key, const RectifiedTexel& texel, CornerRows& corners)
{
    if (side.width <= 0 || side.height <= 0) return 0.0; // no image, or one of no pixels: black, as its lookups
    double u[5], v[5];
    for (int k = 0; k < 4; ++k) {
        const MapPoint point = corners.corner(side, key, texel, k % 2, k / 2);
        u[k] = point.u;
        v[k] = point.v;
    }
    const MapPoint centre = mapPoint(side, key, texel.centre());
    u[4] = centre.u;
    v[4] = centre.v;
    // Longitudes about the centre's (u[4]), across the seam.
    double uLow = 0.0, uHigh = 0.0, vLow = v[4], vHigh = v[4];
    for (int k = 0; k < 5; ++k) {
        double du = u[k] - u[4];
        du -= std::round(du);
        if (!std::isfinite(du) || !std::isfinite(v[k])) return 0.0;
        uLow = std::min(uLow, du);
        uHigh = std::max(uHigh, du);
        vLow = std::min(vLow, v[k]);
        vHigh = std::max(vHigh, v[k]);
    }
    const double uMargin = kFootprintMargin * (uHigh - uLow), vMargin = kFootprintMargin * (vHigh - vLow);
    const double width = side.width, height = side.height;
    // The box in pixels: x0 .. x1 (beyond the image's width it wraps), y0 .. y1.
    double x0 = (u[4] + uLow - uMargin) * width, x1 = (u[4] + uHigh + uMargin) * width;
    double y0 = (vLow - vMargin) * height, y1 = (vHigh + vMargin) * height;
    const bool north = y0 <= 0.0, south = y1 >= height;
    if (north || south || uHigh - uLow > kPolarSpread || x1 - x0 >= width) {
        x0 = 0.0;
        x1 = width;
    }
    y0 = north ? 0.0 : std::min(y0, height);
    y1 = south ? height : std::max(y1, 0.0);
    double sum = 0.0, area = 0.0, brightest = 0.0;
    const int64_t firstColumn = int64_t(std::floor(x0));
    const int64_t firstRow = std::min(int64_t(std::floor(y0)), int64_t(side.height) - 1);
    for (int64_t y = firstRow; y < height && (y == firstRow || y < y1); ++y) {
        const double across = std::min(y1, double(y + 1)) - std::max(y0, double(y));
        for (int64_t x = firstColumn; x == firstColumn || x < x1; ++x) {
            const double along = std::min(x1, double(x + 1)) - std::max(x0, double(x));
            const int32_t column = int32_t(((x % side.width) + side.width) % side.width);
            const double light = pixelLuminance(side, column, int32_t(std::max<int64_t>(y, 0)));
            const double overlap = std::max(0.0, along) * std::max(0.0, across);
            sum += overlap * light;
            area += overlap;
            brightest = std::max(brightest, light);
        }
    }
    const double mean = area > 0.0 ? sum / area : brightest;
    return std::max(mean, brightest / kRectifiedTexelContrast);
}

// The brightest the backdrop shows at the texel's nine points (the backdrop is smooth).
double brightestBackdropOver(const PortalSide& side, const SkyTableKey& key, const RectifiedTexel& texel)
{
    double brightest = 0.0;
    for (int k = 0; k < 9; ++k) {
        double color[3] = {0.0, 0.0, 0.0};
        lookUpColor(side, lookupOf(key, texel.at[k / 3][k % 3]), color);
        brightest = std::max(brightest, countable(luminance(color)));
    }
    return brightest;
}

// Fills the entry's table from the side; false only when its memory cannot be had. A side whose
// light is dark everywhere keeps no table.
bool buildFrom(SharedSkyTable& entry, const PortalSide& side, int32_t columns, int32_t rows)
{
    const SkyTableKey& key = entry.key;
    CornerRows corners;
    if (side.mode == kModeSphericalMap && !corners.allocate(columns)) return false;
    double brightest = 0.0, sum = 0.0;
    int64_t texels = 0;
    const auto texelLight = [&](const RectifiedTexel& texel) {
        ++texels;
        const double value = side.mode == kModeSphericalMap ? footprintLight(side, key, texel, corners)
                                                            : brightestBackdropOver(side, key, texel);
        brightest = std::max(brightest, value);
        sum += value;
        return value;
    };
    const bool built = buildRectifiedTable(entry.table, columns, rows, kTexelFloor, texelLight);
    if (!built) {
        entry.bytes = 0;
        // The memory could not be had (no texel was looked at), or the side is dark: only the
        // first is worth trying again.
        return texels > 0;
    }
    entry.even = !(brightest > kEvenSkyContrast * sum / (double(columns) * rows));
    return true;
}

std::mutex registryMutex;
std::vector<std::unique_ptr<SharedSkyTable>> registry; // guarded by registryMutex
bool refused = false;                                  // guarded by registryMutex

size_t heldBytes()
{
    size_t bytes = 0;
    for (const auto& table : registry) bytes += table->bytes;
    return bytes;
}

} // namespace

bool sameSkyTableKey(const SkyTableKey& table, const SkyTableKey& key)
{
    return table.mode == key.mode && table.rayDirection == key.rayDirection && table.image == key.image &&
           table.seamAngle == key.seamAngle && table.backdropTime == key.backdropTime && sameAxis(table.x, key.x) &&
           sameAxis(table.y, key.y) && sameAxis(table.z, key.z);
}

namespace sky_tables_detail {

void lock() { registryMutex.lock(); }
void unlock() { registryMutex.unlock(); }

SharedSkyTable* find(const SkyTableKey& key)
{
    for (const auto& table : registry)
        if (sameSkyTableKey(table->key, key)) return table.get();
    return nullptr;
}

SharedSkyTable* reserve(const SkyTableKey& key, size_t bytes)
{
    if (heldBytes() + bytes > kSkyTablesMemoryBound) {
        refused = true;
        return nullptr;
    }
    std::unique_ptr<SharedSkyTable> table(new (std::nothrow) SharedSkyTable{key, {}, false, bytes, 0});
    if (table == nullptr) return nullptr;
    try {
        registry.push_back(std::move(table));
    } catch (...) {
        return nullptr;
    }
    return registry.back().get();
}

void abandon(SharedSkyTable* table)
{
    registry.erase(std::remove_if(registry.begin(), registry.end(),
                                  [table](const std::unique_ptr<SharedSkyTable>& held) { return held.get() == table; }),
                   registry.end());
}

} // namespace sky_tables_detail

const SharedSkyTable* acquireSkyTable(const SkyTableKey& key, const PortalSide& side)
{
    int32_t columns = 0, rows = 0;
    textureSize(side, columns, rows);
    return acquireSkyTableBuiltBy(key, rectifiedTableBytes(columns, rows),
                                  [&](SharedSkyTable& entry) { return buildFrom(entry, side, columns, rows); });
}

void releaseSkyTable(const SharedSkyTable* table)
{
    if (table == nullptr) return;
    std::lock_guard<std::mutex> guard(registryMutex);
    SharedSkyTable* held = sky_tables_detail::find(table->key);
    // The key finds this very table: no two tables share a key.
    if (held != table || --held->users > 0) return;
    sky_tables_detail::abandon(held);
}

size_t skyTablesBytes()
{
    std::lock_guard<std::mutex> guard(registryMutex);
    return heldBytes();
}

bool takeSkyTablesRefusal()
{
    std::lock_guard<std::mutex> guard(registryMutex);
    const bool was = refused;
    refused = false;
    return was;
}
