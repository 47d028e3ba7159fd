// What a side of the Exit Portal shows along a lookup direction: the backdrop, or its spherical
// image through the host's spherical mapping.
#pragma once

#include <cstdint>

#include "host/handles.h"
#include "portal/services.h"
#include "portal/light.h"
#include "sampling/vec3.h"

// What one side of the portal shows.
struct PortalSide {
    int32_t mode;         // PortalMode
    int32_t rayDirection; // PortalRayDirection
    HostImageId image;    // the resolved image, or none
    double seamAngle;     // radians
    int32_t width;        // the image's size in pixels (0 without an image)
    int32_t height;
};

// The side as a call sees it: the image's size queried once for the call. Inline: every
// evaluate takes both sides.
inline PortalSide portalSide(int32_t mode, int32_t rayDirection, HostImageId image, double seamAngle)
{
    PortalSide side = {mode, rayDirection, image, seamAngle, 0, 0};
    if (image != nullptr) portalServices.imageList->size(image, &side.width, &side.height);
    return side;
}

// The colour of the side's spherical image along `lookup`; black without an image.
void mapColor(const PortalSide& side, Vec3 lookup, double color[3]);

// The colour the side shows along `lookup`; black for a mode no panel offers. Inline: it runs for
// every sample, and the backdrop's lookup is one host call.
inline void lookUpColor(const PortalSide& side, Vec3 lookup, double color[3])
{
    switch (side.mode) {
    case kModeBackdrop: {
        double direction[3];
        store(lookup, direction);
        portalServices.backdrop->backdrop(portalServices.timeInfo->time, direction, color);
        return;
    }
    case kModeSphericalMap:
        mapColor(side, lookup, color);
        return;
    default: // a mode no panel offers gives no light
        color[0] = color[1] = color[2] = 0.0;
    }
}
