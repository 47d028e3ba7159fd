// The warnings render and illum give before their work.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "layout/host.h"
#include "render/scene_warnings.h"

namespace sim::cli {

namespace {

// What the module's "Sky-Guided" sampling keeps for each side of an Exit Portal: one table per
// way a side sees the sky (its mode, ray direction, image and seam angle, and its frame), shared
// by the sides that see it alike, at most kSkyTablesBound bytes of them in all; the sides beyond
// sample by Solid Angle. A table holds 16 bytes per texel corner (at most 4,000,000 in all) and
// 8 per edge: four texels a pixel, half the image's width and all its height across the half
// sphere, 16 to 512 along each axis; a backdrop's is 64 x 64.
constexpr double kSkyTablesBound = 64.0 * 1024 * 1024;
constexpr int32_t kSkyGuided = 2;
constexpr double kSameAxis = 1e-9;

std::optional<int32_t> shortValue(const BlockTree& settings, const char* id)
{
    const Block* block = settings.find(id);
    if (block == nullptr || !block->leaf || block->values.empty()) return std::nullopt;
    if (auto value = std::get_if<int16_t>(&block->values.front())) return *value;
    if (auto value = std::get_if<double>(&block->values.front())) return int32_t(*value);
    return std::nullopt;
}

double tableBytes(int32_t width, int32_t height)
{
    const int64_t columns = std::clamp<int64_t>(int64_t(2) * width, 16, 512);
    const int64_t perRowCorner = columns * 16 + (columns + 7) / 8 * 24; // the columns' sums and their blocks'
    int64_t rows = std::clamp<int64_t>(int64_t(4) * height, 16, 512);
    rows = std::min<int64_t>(rows, 4750000 / perRowCorner - 1);
    return double((rows + 1) * perRowCorner + (2 * columns + 2 * rows + 2) * 8);
}

struct SkyTable {
    int32_t mode, rayDirection;
    std::string image;
    double seam;
    Vec3 x, y, z;
};

Vec3 unit(const Vec3& v)
{
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return length > 0.0 ? Vec3{v[0] / length, v[1] / length, v[2] / length} : Vec3{0.0, 0.0, 0.0};
}

bool sameAxis(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] >= 1.0 - kSameAxis; }

bool sameTable(const SkyTable& a, const SkyTable& b)
{
    return a.mode == b.mode && a.rayDirection == b.rayDirection && a.image == b.image && a.seam == b.seam &&
           sameAxis(a.x, b.x) && sameAxis(a.y, b.y) && sameAxis(a.z, b.z);
}

std::string imageReference(const BlockTree& settings, const char* id)
{
    const Block* block = settings.find(id);
    if (block == nullptr || block->leaf) return {};
    for (const Block& child : block->blocks)
        if (child.id == "IREF" && !child.values.empty())
            if (auto name = std::get_if<std::string>(&child.values.front())) return *name;
    return {};
}

double seamAngle(const BlockTree& settings, const char* id)
{
    const Block* block = settings.find(id);
    if (block == nullptr || !block->leaf || block->values.empty()) return 0.0;
    if (auto value = std::get_if<double>(&block->values.front())) return *value;
    return 0.0;
}

// The tables the scene's Sky-Guided portals will build, and told once when they pass the bound.
void warnOfSkyTables(Host& host, double time, const std::string& sceneFile)
{
    std::vector<SkyTable> tables;
    double bytes = 0.0;
    int32_t sides = 0;
    for (const auto& item : host.scene().items.items()) {
        const BlockTree& settings = item->light.settings;
        if (item->type != kItemLight || item->light.server != "OrvExitPortalLight") continue;
        if (shortValue(settings, "SMPL").value_or(0) != kSkyGuided) continue;
        const WorldFrame frame = worldFrame(*item, time);
        const Vec3 forward = unit(frame.forward);
        struct Side {
            const char *mode, *ray, *image, *seam;
            double along;
        };
        for (const Side& side : {Side{"MODF", "RAYF", "IMGF", "ANGF", -1.0}, Side{"MODB", "RAYB", "IMGB", "ANGB", 1.0}}) {
            if (side.along > 0.0 && shortValue(settings, "BACK").value_or(0) == 0) continue;
            const SkyTable table = {shortValue(settings, side.mode).value_or(0), shortValue(settings, side.ray).value_or(0),
                                    imageReference(settings, side.image), seamAngle(settings, side.seam),
                                    unit(frame.right), unit(frame.up),
                                    {forward[0] * side.along, forward[1] * side.along, forward[2] * side.along}};
            ++sides;
            if (std::any_of(tables.begin(), tables.end(), [&](const SkyTable& held) { return sameTable(held, table); }))
                continue;
            tables.push_back(table);
            const Image* image = table.mode == 1 && !table.image.empty() ? host.images().resolve(table.image) : nullptr;
            bytes += table.mode == 1 ? (image != nullptr ? tableBytes(image->width, image->height) : 0.0) : tableBytes(32, 16);
        }
    }
    if (bytes <= kSkyTablesBound) return;
    host.warn(sceneFile + ": its " + std::to_string(sides) + " Sky-Guided portal sides want " +
              std::to_string(tables.size()) + " tables of " + std::to_string(int64_t(std::ceil(bytes / (1024 * 1024)))) +
              " MB, beyond the bound of 64 MB: the sides beyond it sample by Solid Angle");
}

} // namespace

void warnBeforeRendering(Host& host, double time, const std::string& sceneFile)
{
    for (const std::string& warning : renderWarnings(host.scene(), time, sceneFile)) host.warn(warning);
    warnOfSkyTables(host, time, sceneFile);
}

} // namespace sim::cli
