// The renderer's camera: the scene's first camera item at a time, or a default view.
//
// The camera looks along its forward axis (+z) with its up axis (+y) up and its right axis (+x)
// to the image's right; the field of view is horizontal. Without a camera item the view is the
// default one below.
#pragma once

#include "scene/shapes.h"
#include "scene/items.h"

namespace sim {

// Without a camera item: at (0, 1.5, -6), pitched 10 degrees down, 60 degrees wide.
inline constexpr Vec3 kDefaultCameraPosition{0.0, 1.5, -6.0};
inline constexpr Vec3 kDefaultCameraRotation{0.0, 10.0, 0.0};

struct CameraView {
    Vec3 position{};
    Vec3 right{}, up{}, forward{}; // unit
    double halfWidth = 0.0;        // tan(fov / 2): the image's half width at distance 1
    double exposure = 1.0;
};

// The view of `camera` (null: the default view) at `time`.
CameraView cameraView(const Item* camera, double time);

// The ray through the image point (x, y) in pixels, y down from the top edge, of an image
// width x height pixels. Its direction is unit length.
Ray cameraRay(const CameraView& view, double x, double y, int32_t width, int32_t height);

} // namespace sim
