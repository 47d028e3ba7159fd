#include "portal/side_source.h"

#include <cmath>

#include "portal/services.h"
#include "portal/light.h"

namespace {

// A pixel index from a map coordinate. Along x the map is periodic (longitude), so x wraps
// around the width; y is clamped to the image. A coordinate that is not a number gives 0.
int32_t wrappedPixel(double coordinate, int32_t size)
{
    double x = size * coordinate;
    if (x >= 0.0 && x < size) return int32_t(x); // a coordinate in [0, 1), as hosts give
    x = std::fmod(x, double(size)); // NaN for a coordinate not finite
    if (x < 0.0) x += size;
    if (!(x >= 0.0 && x < size)) return 0;
    return int32_t(x);
}

int32_t clampedPixel(double coordinate, int32_t size)
{
    double y = size * coordinate;
    if (!(y > 0.0)) return 0; // also for a coordinate that is not a number
    return y >= size ? size - 1 : int32_t(y);
}

} // namespace

void mapColor(const PortalSide& side, Vec3 lookup, double color[3])
{
    if (side.image == nullptr || side.width <= 0 || side.height <= 0) {
        color[0] = color[1] = color[2] = 0.0;
        return;
    }
    double direction[3];
    store(lookup, direction);
    double u = 0.0, v = 0.0;
    portalServices.nodeUtility->ReflectionMapping(side.seamAngle, direction, &u, &v);
    float rgb[3] = {0.0f, 0.0f, 0.0f};
    portalServices.imageList->RGB(side.image, wrappedPixel(u, side.width),
                                  clampedPixel(v, side.height), rgb);
    for (int c = 0; c < 3; ++c) color[c] = double(rgb[c]);
}
