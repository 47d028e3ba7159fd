// What a scene holds that would make a render dark or wrong without an error: told before a
// render (and before illum's evaluate) as warnings, one line each, and the run goes on.
#pragma once

#include <string>
#include <vector>

#include "scene/scene_file.h"

namespace sim {

// The lights sample at most this many points along each side of their rectangle: a higher
// "Light Quality" is kept but sampled at this one.
inline constexpr int32_t kLightQualityBound = 256;

// The warnings for the scene at `time`, in the items' order, each naming its place:
// - a plug-in light whose rectangle has zero area (scaled to 0 on an axis spanning it);
// - a plug-in light without a node network whose emitting sides (the front, facing the forward
//   axis, and the back when its "BACK" block is on) face away from every object and the camera;
// - a "Spherical Map" side of an Exit Portal without an image (the side is black);
// - a "Light Quality" above kLightQualityBound;
// - a colour written on the 0-255 scale: a component above 1 in a colour whose components are
//   all whole numbers (light colours, albedos, the backdrop's colours, a network's colours);
// - an albedo above 1 otherwise (a surface sending back more light than it is given);
// - a camera's field of view of at most pi, which looks like radians typed for degrees.
std::vector<std::string> renderWarnings(const Scene& scene, double time, const std::string& file);

// The warning for a colour on the 0-255 scale at `place` (with the colour divided by 255), or
// empty: `set` tells it as the render does.
std::string byteScaleColorWarning(const Vec3& color, const std::string& place);

} // namespace sim
