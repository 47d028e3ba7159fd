// "LW Backdrop Info 2": the colour the scene shows where a ray meets nothing.
//
// Either one solid colour, Layout's gradient of four colours: zenith (straight up), sky (just
// above the horizon), ground (just below it) and nadir (straight down), or an image of the scene
// seen as a spherical map all around. Every colour may be keyed over time. The backdrop is set
// up before a render and only read while it runs.
#pragma once

#include <array>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/item_services.h"
#include "loading/registry.h"
#include "scene/track.h"

namespace sim {

using Rgb = std::array<double, 3>;

// A colour with optional keys (time in seconds, colour).
using ColorTrack = Track<Rgb>;

struct Image;
class ImageList;

struct Backdrop {
    enum class Kind { Solid = 0, Gradient = 1, Image = 2 };

    Kind kind = Kind::Solid;
    ColorTrack solid;
    ColorTrack zenith, sky, ground, nadir;
    // How tightly the sky and ground colours hug the horizon: the horizon colour's weight is
    // (1 - elevation / 90 degrees) raised to this power. Greater than 0.
    double skySqueeze = 2.0;
    double groundSqueeze = 2.0;
    // The image seen all around, placed as an Exit Portal places a "Spherical Map" side's image:
    // the direction through "NodeUtilityFuncs"' spherical mapping at the seam angle, then the
    // pixel it falls in (columns wrapping round, rows held at the poles). One of the scene's
    // images, by name; black when the image list has none of that name.
    std::string imageName;
    const Image* image = nullptr;
    double seamDegrees = 0.0;

    // The colour seen along `direction` (any length; a zero or non-finite one sees the sky
    // colour, as along the horizon) at `time`. [any-thread]
    Rgb color(double time, const double direction[3]) const;
};

// Owns the backdrop that the process's "LW Backdrop Info 2" record answers from: its backdrop
// function is real, its type the kind of the backdrop set, color and squeeze are guards.
class BackdropInfo {
public:
    BackdropInfo();
    ~BackdropInfo();
    BackdropInfo(const BackdropInfo&) = delete;
    BackdropInfo& operator=(const BackdropInfo&) = delete;

    const Backdrop& backdrop() const { return backdrop_; }
    // Replaces the backdrop; the record's type follows. Only between renders.
    void setBackdrop(Backdrop backdrop);

    BackdropInfoService table{};

private:
    Backdrop backdrop_;
};

// Binds `backdrop` as the process's backdrop and returns its "LW Backdrop Info 2" table;
// provideBackdropInfo offers it in `registry`.
const BackdropInfoService* bindBackdropInfo(BackdropInfo& backdrop);
void provideBackdropInfo(ServiceRegistry& registry, BackdropInfo& backdrop);

// The scene file's "backdrop": {"solid": COLOR} or {"gradient": {"zenith": COLOR, "sky": COLOR,
// "ground": COLOR, "nadir": COLOR, "skySqueeze": s, "groundSqueeze": s}}, where COLOR is [r, g, b]
// or {"value": [r, g, b], "keys": [[t, [r, g, b]], ...]}. `place` names the backdrop value itself
// ("scene.json: backdrop"); errors are SimErrors that extend it ("scene.json: backdrop.solid: ...").
// Or {"image": {"name": NAME, "seam": degrees}}, NAME one of `images` (none: no image is found).
Backdrop loadBackdropJson(const nlohmann::json& backdrop, const std::string& place,
                          const ImageList* images = nullptr);
nlohmann::json saveBackdropJson(const Backdrop& backdrop);

} // namespace sim
