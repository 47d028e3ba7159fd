#include "render/scene_warnings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>

#include "render/camera.h"
#include "scene/shapes.h"

namespace sim {

namespace {

using json = nlohmann::json;

// How finely the camera's view is looked through for what it sees: enough rays to meet every
// object that covers a few percent of the image.
constexpr int32_t kViewRaysAcross = 32;
constexpr int32_t kViewRaysDown = 24;
// A light reaching less of the view than this lights nothing to speak of: a window portal turned
// outward still reaches the edges of its own opening.
constexpr double kLeastLitShare = 0.01;

// The side blocks of a light with a "Spherical Map" mode (the Exit Portal): mode 1 takes the
// side's image, which the image block holds when there is one.
struct SphericalSide {
    const char* side;
    const char* modeBlock;
    const char* imageBlock;
    bool needsBack; // the side emits only when the "BACK" block is on
};
constexpr SphericalSide kSphericalSides[] = {{"front", "MODF", "IMGF", false}, {"back", "MODB", "IMGB", true}};
constexpr int32_t kSphericalMapMode = 1;

Vec3 cross(const Vec3& a, const Vec3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 minus(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

std::string itemPlace(const std::string& file, const Item& item)
{
    return file + ": items[" + json(item.name).dump() + "]";
}

// The first value of a leaf block as the light reads it, an integer (16.0 reads as 16), if the
// settings have the block.
std::optional<int32_t> blockInteger(const BlockTree& settings, const char* id)
{
    const Block* block = settings.find(id);
    if (block == nullptr || !block->leaf || block->values.empty()) return std::nullopt;
    if (auto value = std::get_if<int16_t>(&block->values.front())) return *value;
    if (auto value = std::get_if<double>(&block->values.front()); value && *value == std::floor(*value))
        return int32_t(std::clamp(*value, double(INT16_MIN), double(INT16_MAX)));
    return std::nullopt;
}

bool backEmits(const Item& light) { return blockInteger(light.light.settings, "BACK").value_or(0) != 0; }

struct SeenPoint {
    Vec3 point;
    Vec3 normal; // unit, facing the camera
};

// What the camera sees at `time`: a grid of its rays' nearest hits.
std::vector<SeenPoint> seenPoints(const Scene& scene, double time)
{
    const Item* camera = nullptr;
    std::vector<PlacedShape> shapes;
    for (const auto& item : scene.items.items()) {
        if (item->type == kItemCamera && camera == nullptr) camera = item.get();
        if (std::optional<PlacedShape> shape = placeShape(*item, time)) shapes.push_back(*shape);
    }
    const CameraView view = cameraView(camera, time);
    std::vector<SeenPoint> seen;
    for (int32_t y = 0; y < kViewRaysDown; ++y)
        for (int32_t x = 0; x < kViewRaysAcross; ++x) {
            const Ray ray = cameraRay(view, (x + 0.5) * scene.render.width / kViewRaysAcross,
                                      (y + 0.5) * scene.render.height / kViewRaysDown, scene.render.width,
                                      scene.render.height);
            std::optional<Hit> nearest;
            for (const PlacedShape& shape : shapes)
                if (std::optional<Hit> hit = intersect(shape, ray, 0.0, nearest ? nearest->t : INFINITY)) nearest = hit;
            if (nearest) seen.push_back({nearest->point, nearest->normal});
        }
    return seen;
}

// The share of the seen points that a side of the light at `position` emitting along the unit
// `normal` reaches: those in front of the side whose surface faces the light.
double litShare(const Vec3& position, const Vec3& normal, const std::vector<SeenPoint>& seen)
{
    size_t lit = 0;
    for (const SeenPoint& p : seen) {
        const Vec3 fromLight = minus(p.point, position);
        // A surface in the light's own plane (the wall a window is cut into) is not in front.
        const double tolerance = 1e-9 * (1.0 + std::sqrt(dot(fromLight, fromLight)));
        lit += dot(fromLight, normal) > tolerance && dot(fromLight, p.normal) < -tolerance;
    }
    return double(lit) / double(seen.size());
}

void warnOfGeometry(const Item& light, double time, const std::vector<SeenPoint>& seen, const std::string& place,
                    std::vector<std::string>& warnings)
{
    const WorldFrame frame = worldFrame(light, time);
    const Vec3 spanned = cross(frame.right, frame.up); // along the front side's normal
    const double area = std::sqrt(dot(spanned, spanned));
    if (!(area > 1e-12)) {
        warnings.push_back(place + ": it has zero area (its right and up axes, scaled by it and its parents, "
                                   "span no rectangle); it gives no light");
        return;
    }
    // A network can change where the light goes; without one each side emits into its half-space.
    if (!light.light.network.is_null() || seen.empty()) return;
    const Vec3 front{spanned[0] / area, spanned[1] / area, spanned[2] / area};
    const Vec3 back{-front[0], -front[1], -front[2]};
    double share = litShare(frame.position, front, seen);
    if (backEmits(light)) share += litShare(frame.position, back, seen);
    if (share >= kLeastLitShare) return;
    std::string text = place + (backEmits(light) ? ": both its sides face" : ": its front side faces") +
                       " away from what the camera sees, so it lights almost none of it (the front emits along "
                       "the light's forward axis)";
    // The fix: turned by 180 degrees of heading, when that turns the front toward what is seen (a
    // window's portal), else aimed at what it should light.
    if (!backEmits(light)) {
        Item turned = light;
        const Vec3 now = light.rotation.at(time);
        const double heading = now[0] + (now[0] > 0.0 ? -180.0 : 180.0);
        turned.rotation = {{heading, now[1], now[2]}, {}};
        const WorldFrame turnedFrame = worldFrame(turned, time);
        const Vec3 normal = cross(turnedFrame.right, turnedFrame.up);
        const Vec3 turnedFront{normal[0] / area, normal[1] / area, normal[2] / area};
        char rotation[160];
        std::snprintf(rotation, sizeof rotation, "%g,%g,%g", heading, now[1], now[2]);
        const std::string item = json(light.name).dump();
        if (litShare(turnedFrame.position, turnedFront, seen) >= kLeastLitShare)
            text += std::string("; turn it by 180 degrees of heading (\"rotation\": [") + rotation + "]" +
                    (light.rotation.keys.empty() ? ", or layout-sim set SCENE --item " + item + " Rotation=" + rotation + " -o SCENE)"
                                                 : " at each key)");
        else
            text += "; aim it at what it should light (layout-sim set SCENE --item " + item + " Target=NAME -o SCENE)";
    }
    warnings.push_back(text);
}

void warnOfSettings(const Item& light, const std::string& place, std::vector<std::string>& warnings)
{
    const BlockTree& settings = light.light.settings;
    if (std::optional<int32_t> quality = blockInteger(settings, "QLTY"); quality && *quality > kLightQualityBound)
        warnings.push_back(place + ": \"Light Quality\" " + std::to_string(*quality) + " is beyond the bound of " +
                           std::to_string(kLightQualityBound) + "; it is sampled at " +
                           std::to_string(kLightQualityBound) + " x " + std::to_string(kLightQualityBound));
    for (const SphericalSide& side : kSphericalSides) {
        if (side.needsBack && !backEmits(light)) continue;
        if (blockInteger(settings, side.modeBlock) == kSphericalMapMode && settings.find(side.imageBlock) == nullptr)
            warnings.push_back(place + ": its " + side.side +
                               " side is a \"Spherical Map\" without an image, which is black");
    }
}

// A colour that looks written on the 0-255 scale: whole numbers, one above 1.
bool onByteScale(const Vec3& color)
{
    bool aboveOne = false;
    for (double c : color) {
        if (c != std::floor(c)) return false;
        aboveOne = aboveOne || c > 1.0;
    }
    return aboveOne;
}

std::string colorText(const Vec3& color)
{
    char text[96];
    std::snprintf(text, sizeof text, "[%.4g, %.4g, %.4g]", color[0], color[1], color[2]);
    return text;
}

void warnOfColor(const Vec3& color, const std::string& place, std::vector<std::string>& warnings)
{
    if (std::string warning = byteScaleColorWarning(color, place); !warning.empty()) warnings.push_back(warning);
}

// An albedo not on the 0-255 scale (told above) with a component above 1.
void warnOfAlbedo(const Vec3& albedo, const std::string& place, std::vector<std::string>& warnings)
{
    if (onByteScale(albedo) || std::max({albedo[0], albedo[1], albedo[2]}) <= 1.0) return;
    warnings.push_back(place + ": the albedo " + colorText(albedo) +
                       " sends back more light than the surface is given; an albedo runs from 0 to 1 "
                       "(white paint is about 0.8)");
}

// A field of view this narrow is far more often radians typed for degrees than a lens.
void warnOfFieldOfView(const Item& camera, const std::string& place, std::vector<std::string>& warnings)
{
    const double fov = camera.camera.fov;
    if (fov > std::numbers::pi) return;
    char text[160];
    std::snprintf(text, sizeof text, "%g looks like radians; the field of view is in degrees (%g radians is %.4g degrees)",
                  fov, fov, fov * 180.0 / std::numbers::pi);
    warnings.push_back(place + ": the field of view " + text);
}

void warnOfColorTrack(const VectorTrack& track, const std::string& place, std::vector<std::string>& warnings)
{
    if (track.keys.empty()) warnOfColor(track.value, place, warnings);
    for (const auto& [time, value] : track.keys) warnOfColor(value, place, warnings);
}

std::optional<Vec3> colorTriple(const json& value)
{
    if (!value.is_array() || value.size() != 3) return std::nullopt;
    for (const json& c : value)
        if (!c.is_number()) return std::nullopt;
    return Vec3{value[0].get<double>(), value[1].get<double>(), value[2].get<double>()};
}

// Every array of three numbers below `value`: a backdrop's colours.
void warnOfEveryTriple(const json& value, const std::string& place, std::vector<std::string>& warnings)
{
    if (std::optional<Vec3> color = colorTriple(value)) return warnOfColor(*color, place, warnings);
    if (value.is_structured())
        for (const json& element : value) warnOfEveryTriple(element, place, warnings);
}

// The "color" fields below `value`: a node network's colours.
void warnOfColorFields(const json& value, const std::string& place, std::vector<std::string>& warnings)
{
    if (value.is_object())
        for (auto field = value.begin(); field != value.end(); ++field) {
            std::optional<Vec3> color = field.key() == "color" ? colorTriple(*field) : std::nullopt;
            if (color) warnOfColor(*color, place, warnings);
            else warnOfColorFields(*field, place, warnings);
        }
    if (value.is_array())
        for (const json& element : value) warnOfColorFields(element, place, warnings);
}

} // namespace

std::string byteScaleColorWarning(const Vec3& color, const std::string& place)
{
    if (!onByteScale(color)) return {};
    return place + ": the colour " + colorText(color) +
           " looks written on the 0-255 scale; colours here run from 0 to 1 (divide by 255: " +
           colorText({color[0] / 255.0, color[1] / 255.0, color[2] / 255.0}) + ")";
}

std::vector<std::string> renderWarnings(const Scene& scene, double time, const std::string& file)
{
    std::vector<std::string> warnings;
    std::vector<SeenPoint> seen;
    bool seenMade = false;
    for (const auto& item : scene.items.items()) {
        const std::string place = itemPlace(file, *item);
        if (item->type == kItemLight) {
            warnOfColorTrack(item->light.color, place + ".light.color", warnings);
            warnOfColorFields(item->light.network, place + ".light.network", warnings);
            if (item->light.server.empty()) continue;
            if (!seenMade) {
                seen = seenPoints(scene, time);
                seenMade = true;
            }
            const std::string light = file + ": light " + json(item->name).dump();
            warnOfGeometry(*item, time, seen, light, warnings);
            warnOfSettings(*item, light, warnings);
        }
        if (item->type == kItemObject && item->geometry.shape != Geometry::Shape::None) {
            warnOfColor(item->geometry.albedo, place + ".geometry.albedo", warnings);
            warnOfAlbedo(item->geometry.albedo, place + ".geometry.albedo", warnings);
        }
        if (item->type == kItemCamera) warnOfFieldOfView(*item, place + ".camera.fov", warnings);
    }
    warnOfEveryTriple(scene.backdrop, file + ": backdrop", warnings);
    return warnings;
}

} // namespace sim
