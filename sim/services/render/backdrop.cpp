/*
 * Holds the scene's backdrop, works out its colour for a direction and time, and reads and writes
 * it as JSON. Modules reach it through a table of plain functions that carry no object, so the
 * callback finds its backdrop through one process-wide pointer. That pointer has to be bound
 * before a module asks for a colour, and it is cleared when the bound object goes away. Loaded
 * JSON becomes a Backdrop value, and installing it also refreshes the type that modules read from
 * the table.
 */
#include "services/render/backdrop.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "rules/guards.h"
#include "rules/host_rules.h"
#include "scene/json_readers.h"
#include "scene/scene_file.h"
#include "services/images/image_list.h"
#include "services/nodes/node_utility.h"
#include "rules/name_hints.h"

namespace sim {

namespace {

// The backdrop the callback answers for; the latest bind wins. It does not own the object.
std::atomic<BackdropInfo*> currentBackdrop{nullptr};

constexpr double kHalfPi = 1.57079632679489661923;

// Layout's default gradient colours (8-bit values over 255).
constexpr Rgb kDefaultZenith{0.0 / 255, 40.0 / 255, 80.0 / 255};
constexpr Rgb kDefaultSky{120.0 / 255, 180.0 / 255, 240.0 / 255};
constexpr Rgb kDefaultGround{50.0 / 255, 40.0 / 255, 30.0 / 255};
constexpr Rgb kDefaultNadir{100.0 / 255, 80.0 / 255, 60.0 / 255};

// Weight 0 gives the first colour, 1 the second.
Rgb mix(const Rgb& from, const Rgb& to, double weight)
{
    return {from[0] + (to[0] - from[0]) * weight, from[1] + (to[1] - from[1]) * weight,
            from[2] + (to[2] - from[2]) * weight};
}

// Reports a call made with nothing bound as a rule violation, and returns null so that the caller
// can choose a fallback.
const Backdrop* boundBackdrop(const char* what)
{
    BackdropInfo* info = currentBackdrop.load(std::memory_order_acquire);
    if (info == nullptr) {
        HostRules::instance().violation(std::string(what) + " called with no backdrop bound");
        return nullptr;
    }
    return &info->backdrop();
}

void backdropColor(double time, const double direction[3], double rgb[3])
{
    const Backdrop* backdrop = boundBackdrop("backdrop");
    // Without a place for the colour nothing can be written, so this case returns before the
    // others.
    if (rgb == nullptr) {
        HostRules::instance().violation("backdrop with a null colour place");
        return;
    }
    if (direction == nullptr) HostRules::instance().violation("backdrop with a null direction");
    if (backdrop == nullptr || direction == nullptr) {
        // The caller's array is filled with black even on a bad call, so it does not go on with
        // unset values.
        rgb[0] = rgb[1] = rgb[2] = 0.0;
        return;
    }
    const Rgb color = backdrop->color(time, direction);
    rgb[0] = color[0];
    rgb[1] = color[1];
    rgb[2] = color[2];
}


// ---- scene-file JSON ----

[[noreturn]] void jsonError(const std::string& place, const std::string& what)
{
    throw SimError(place + ": " + what);
}

// Checks the shape only; components below 0 or above 1 pass unchanged.
Rgb rgbFromJson(const nlohmann::json& value, const std::string& place)
{
    if (!value.is_array() || value.size() != 3 ||
        !std::all_of(value.begin(), value.end(), [](const auto& c) { return c.is_number(); }))
        jsonError(place, "must be an array of three numbers [r, g, b]");
    return {value[0].get<double>(), value[1].get<double>(), value[2].get<double>()};
}

// A colour track: times as given (sorted, the earlier of two at one time first).
ColorTrack trackFromJson(const nlohmann::json& value, const std::string& place)
{
    using scene_json::Place;
    const auto color = [](const nlohmann::json& v, const Place& at) { return rgbFromJson(v, at.text()); };
    constexpr scene_json::TrackTexts texts{"must be an array of [time, [r, g, b]]", "must be [time, [r, g, b]]"};
    ColorTrack track = scene_json::readTrack<Rgb>(
        value, Place::within(place), Rgb{}, texts, color, color,
        [&](const nlohmann::json& key, const Place& at, const auto&) {
            // The time is checked here, the colour by the shared reader, which names the key's
            // second element in its error.
            if (!key[0].is_number()) at.fail(texts.keyNotPair);
            return std::pair<double, Rgb>(key[0].get<double>(), color(key[1], at[1]));
        });
    std::stable_sort(track.keys.begin(), track.keys.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return track;
}

double squeezeFromJson(const nlohmann::json& value, const std::string& place)
{
    // The squeeze becomes an exponent in Backdrop::color. With 0 the power would be 1 all the way
    // up and hide the pole colour, and a negative one would be infinite at the pole. The negated
    // comparison refuses NaN as well.
    if (!value.is_number() || !(value.get<double>() > 0.0))
        jsonError(place, "must be a number greater than 0");
    return value.get<double>();
}

Backdrop gradientFromJson(const nlohmann::json& value, const std::string& place)
{
    if (!value.is_object()) jsonError(place, "must be an object");
    Backdrop backdrop;
    backdrop.kind = Backdrop::Kind::Gradient;
    // Defaults go in first, so a field missing from the JSON keeps its default and the loop
    // overwrites only what is given.
    backdrop.zenith.value = kDefaultZenith;
    backdrop.sky.value = kDefaultSky;
    backdrop.ground.value = kDefaultGround;
    backdrop.nadir.value = kDefaultNadir;
    for (const auto& [key, item] : value.items()) {
        const std::string itemPlace = place + "." + key;
        if (key == "zenith") backdrop.zenith = trackFromJson(item, itemPlace);
        else if (key == "sky") backdrop.sky = trackFromJson(item, itemPlace);
        else if (key == "ground") backdrop.ground = trackFromJson(item, itemPlace);
        else if (key == "nadir") backdrop.nadir = trackFromJson(item, itemPlace);
        else if (key == "skySqueeze") backdrop.skySqueeze = squeezeFromJson(item, itemPlace);
        else if (key == "groundSqueeze") backdrop.groundSqueeze = squeezeFromJson(item, itemPlace);
        else jsonError(itemPlace, unknownFieldText(key, "gradient field",
                                                   {"zenith", "sky", "ground", "nadir", "skySqueeze", "groundSqueeze"}));
    }
    return backdrop;
}

Backdrop imageFromJson(const nlohmann::json& value, const std::string& place, const ImageList* images)
{
    if (!value.is_object()) jsonError(place, "must be an object");
    for (const auto& [key, item] : value.items())
        if (key != "name" && key != "seam") jsonError(place + "." + key, unknownFieldText(key, "field", {"name", "seam"}));
    if (!value.contains("name") || !value["name"].is_string())
        jsonError(place, "needs the \"name\" of one of the scene's images");
    Backdrop backdrop;
    backdrop.kind = Backdrop::Kind::Image;
    backdrop.imageName = value["name"].get<std::string>();
    if (value.contains("seam")) {
        if (!value["seam"].is_number()) jsonError(place + ".seam", "must be a number of degrees");
        backdrop.seamDegrees = value["seam"].get<double>();
    }
    // With no image list the name is kept unresolved and the image pointer stays as it was made;
    // the name is not checked then.
    if (images == nullptr) return backdrop;
    std::vector<std::string> names;
    for (const auto& image : images->images()) {
        // The pointer is borrowed, so the image list must outlive the backdrop. If two images
        // share the name, the later one is used.
        if (image->name == backdrop.imageName) backdrop.image = image.get();
        names.push_back(image->name);
    }
    if (backdrop.image == nullptr)
        jsonError(place + ".name", "no image named \"" + backdrop.imageName + "\" in the scene's images" +
                                       nameHint(backdrop.imageName, names, "images:"));
    return backdrop;
}

constexpr double kPi = 3.14159265358979323846;

// The column u falls in, wrapping round; the row v falls in, held at the poles.
int32_t wrappedColumn(double u, int32_t width)
{
    // fmod keeps the sign of its input, so a negative remainder is moved up by one width. At width
    // 100, u = 1.25 gives column 25, and u = -0.25 gives -25, then 75.
    double x = std::fmod(width * u, double(width));
    if (x < 0.0) x += width;
    // A tiny negative remainder plus the width can round to the width itself, one past the last
    // column; that and NaN both go to column 0.
    return x >= 0.0 && x < width ? int32_t(x) : 0;
}

int32_t heldRow(double v, int32_t height)
{
    const double y = height * v;
    // Written as a negation so that NaN also lands in row 0 and never reaches the integer cast.
    if (!(y > 0.0)) return 0;
    // At height 50, v = 1 gives 50, one past the end, and is held at row 49.
    return y >= height ? height - 1 : int32_t(y);
}

Rgb imageColor(const Image* image, double seamDegrees, const double direction[3])
{
    // An unresolved or empty image shows as black, and no pixel is looked up in it.
    if (image == nullptr || image->width <= 0 || image->height <= 0) return {0.0, 0.0, 0.0};
    double u = 0.0, v = 0.0;
    sphericalMap(seamDegrees * kPi / 180.0, direction, &u, &v);
    const float* rgb = image->pixel(wrappedColumn(u, image->width), heldRow(v, image->height));
    return {double(rgb[0]), double(rgb[1]), double(rgb[2])};
}

} // namespace

Rgb Backdrop::color(double time, const double direction[3]) const
{
    if (kind == Kind::Solid) return solid.at(time);
    if (kind == Kind::Image) return imageColor(image, seamDegrees, direction);
    const double x = direction[0], y = direction[1], z = direction[2];
    const double length = std::sqrt(x * x + y * y + z * z);
    // A direction of zero or non-finite length has no elevation; it gets the sky colour and avoids
    // dividing by such a length.
    if (!(length > 0.0) || !std::isfinite(length)) return sky.at(time);
    // Fraction of the way from the horizon (0) to the pole (1), by elevation angle.
    const double pole = std::asin(std::clamp(std::fabs(y) / length, 0.0, 1.0)) / kHalfPi;
    // The weight runs from 1 at the horizon, all sky, to 0 at the pole, all zenith. At 45 degrees
    // up, pole is 0.5, and a squeeze of 2 gives 0.25, a quarter of the way from zenith to sky. The
    // horizon itself counts as sky; the ground colours begin just below it.
    if (y >= 0.0)
        return mix(zenith.at(time), sky.at(time), std::pow(1.0 - pole, skySqueeze));
    return mix(nadir.at(time), ground.at(time), std::pow(1.0 - pole, groundSqueeze));
}

BackdropInfo::BackdropInfo()
{
    table.backdrop = &backdropColor;
    setBackdrop(Backdrop{});
    guard<"LW Backdrop Info 2", 2, "color">(table.color);
    guard<"LW Backdrop Info 2", 3, "squeeze">(table.squeeze);
}

// Replace the backdrop through here, so that the type in the table stays in step with its kind.
// The table is changed in place, and pointers already handed out see the new type.
void BackdropInfo::setBackdrop(Backdrop backdrop)
{
    backdrop_ = std::move(backdrop);
    // An image is not one colour: to a module it is a backdrop that changes with the direction.
    table.type = backdrop_.kind == Backdrop::Kind::Solid ? kBackdropSolid : kBackdropGradient;
}

BackdropInfo::~BackdropInfo()
{
    BackdropInfo* self = this;
    // Clears the pointer only if it still names this object, so destroying an old backdrop does
    // not unbind a newer one. A failed exchange overwrites its first argument, which is why a
    // local copy of this is passed.
    currentBackdrop.compare_exchange_strong(self, nullptr);
}

// The returned table is part of the backdrop object and is valid only as long as that object
// lives.
const BackdropInfoService* bindBackdropInfo(BackdropInfo& backdrop)
{
    currentBackdrop.store(&backdrop, std::memory_order_release);
    return &backdrop.table;
}

void provideBackdropInfo(ServiceRegistry& registry, BackdropInfo& backdrop)
{
    // Offering the service also makes this backdrop the current one.
    registry.offer<BackdropInfoService>(bindBackdropInfo(backdrop));
}

Backdrop loadBackdropJson(const nlohmann::json& backdrop, const std::string& place, const ImageList* images)
{
    const std::string& here = place;
    const std::vector<std::string> kinds = {"solid", "gradient", "image"};
    // A single unknown key gets a message about that name; every other wrong shape, such as an
    // empty object or two kinds at once, falls to the general message below.
    if (backdrop.is_object() && backdrop.size() == 1 &&
        std::find(kinds.begin(), kinds.end(), backdrop.begin().key()) == kinds.end())
        jsonError(here + "." + backdrop.begin().key(), unknownFieldText(backdrop.begin().key(), "backdrop field", kinds));
    if (!backdrop.is_object() || backdrop.size() != 1)
        jsonError(here, "must be {\"solid\": [r, g, b]}, {\"gradient\": {...}} or {\"image\": {\"name\": ...}}");
    if (backdrop.contains("gradient")) return gradientFromJson(backdrop["gradient"], here + ".gradient");
    if (backdrop.contains("image")) return imageFromJson(backdrop["image"], here + ".image", images);
    // The kind is not set here, which relies on a default-made Backdrop being solid.
    Backdrop solid;
    solid.solid = trackFromJson(backdrop["solid"], here + ".solid");
    return solid;
}

nlohmann::json saveBackdropJson(const Backdrop& backdrop)
{
    if (backdrop.kind == Backdrop::Kind::Solid) return {{"solid", scene_json::trackJson(backdrop.solid)}};
    // Only the image's name is written, not its pixels or pointer; loading looks the name up again
    // in the scene's images.
    if (backdrop.kind == Backdrop::Kind::Image)
        return {{"image", {{"name", backdrop.imageName}, {"seam", backdrop.seamDegrees}}}};
    // Every gradient field is written, defaults included, so a saved gradient does not depend on
    // the loader's defaults.
    return {{"gradient",
             {{"zenith", scene_json::trackJson(backdrop.zenith)},
              {"sky", scene_json::trackJson(backdrop.sky)},
              {"ground", scene_json::trackJson(backdrop.ground)},
              {"nadir", scene_json::trackJson(backdrop.nadir)},
              {"skySqueeze", backdrop.skySqueeze},
              {"groundSqueeze", backdrop.groundSqueeze}}}};
}

} // namespace sim
