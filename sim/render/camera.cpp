/*
 * Reduces a camera item, or none, to a position, three axes and a half width, from which cameraRay
 * builds the ray through an image point.
 */
#include "render/camera.h"

#include <cmath>

namespace sim {

namespace {

Vec3 unit(const Vec3& v)
{
    double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / length, v[1] / length, v[2] / length};
}

} // namespace

CameraView cameraView(const Item* camera, double time)
{
    CameraView view;
    if (camera == nullptr) {
        std::array<Vec3, 3> axes = rotationAxes(kDefaultCameraRotation);
        view.position = kDefaultCameraPosition;
        view.right = axes[0];
        view.up = axes[1];
        view.forward = axes[2];
        view.halfWidth = CameraProperties{}.halfWidth();
        return view;
    }
    WorldFrame frame = worldFrame(*camera, time);
    view.position = frame.position;
    // Unit axes keep halfWidth a true tangent in cameraRay's sum, whatever the length of the
    // frame's axes.
    view.right = unit(frame.right);
    view.up = unit(frame.up);
    view.forward = unit(frame.forward);
    view.halfWidth = camera->camera.halfWidth();
    view.exposure = camera->camera.exposure;
    return view;
}

Ray cameraRay(const CameraView& view, double x, double y, int32_t width, int32_t height)
{
    double across = (2.0 * x / width - 1.0) * view.halfWidth;
    // Scaling by height / width keeps pixels square: at 200 x 100 with halfWidth 0.5, y = 0 gives
    // 0.25 and x = 0 gives across = -0.5.
    double rise = (1.0 - 2.0 * y / height) * view.halfWidth * height / width;
    Vec3 direction{};
    for (size_t i = 0; i < 3; ++i)
        direction[i] = view.forward[i] + across * view.right[i] + rise * view.up[i];
    return {view.position, unit(direction)};
}

} // namespace sim
