// The Exit Portal: a rectangular light that brings in what lies beyond it, the backdrop or a
// spherical image, along each sample's ray.
#pragma once

#include <cstdint>

#include "host/handles.h"
#include "host/light_handler.h"
#include "light/light_core.h"

struct SkyTables;

// Colour sources of a side.
enum PortalMode : int32_t { kModeBackdrop = 0, kModeSphericalMap = 1 };

// Lookup directions of a side.
enum PortalRayDirection : int32_t { kRaySpotToLight = 0, kRayLightToSpot = 1 };

// One per light item, zero-filled when allocated: the fields every light begins with, then the
// portal's own. The channel group is "Exit Portal Light" and holds the seam-angle channels.
struct PortalLightInstance : LightCore {
    int32_t automaticIntensity;      // nonzero: strength follows the area and 1 / distance squared
    int32_t backEnabled;             // nonzero: the back side emits too
    int32_t modeFront;               // PortalMode of the front side
    int32_t modeBack;                // PortalMode of the back side
    int32_t rayDirectionFront;       // PortalRayDirection of the front side
    int32_t rayDirectionBack;        // PortalRayDirection of the back side
    int32_t imageCount;              // the image popups' entry count when they last settled
    int32_t imageFront;              // image choice of the front side (0 none, k the k-th image)
    int32_t imageBack;               // image choice of the back side
    HostImageId imageIdFront;        // the front image, resolved at render init
    HostImageId imageIdBack;         // the back image, resolved at render init
    double seamAngleFront;           // front seam angle at the last refresh, radians
    double seamAngleBack;            // back seam angle at the last refresh, radians
    HostVParmId seamAngleParamFront; // "Image Seam Angle Front", owned; may be empty
    HostVParmId seamAngleParamBack;  // "Image Seam Angle Back", owned; may be empty
    SkyTables* sky;                  // Sky-Guided's tables of the sides, owned; null without
};

void* createPortalLight(void* privateData, void* item, HostError* errorText);
void destroyPortalLight(void* instance);
HostError copyPortalLight(void* destination, void* source);
const char* describePortalLight(void* instance);
uint32_t portalLightFlags(void* instance);
HostError portalNewTime(void* instance, int32_t frame, double time);
HostError portalNewFrame(void* instance, const FrameInfo* frame, uint32_t* maxIlluminations,
                         const LightAccess* access);
// Render cleanup: Sky-Guided's tables are made anew at each new frame of a render.
void releasePortalSkyTables(void* instance);
PreviewLight* portalPreview(void* instance);
HostError loadPortalLight(void* instance, const LoadState* state);
HostError savePortalLight(void* instance, const SaveState* state);
int32_t evaluatePortalLight(void* instance, const double spot[3], double fraction,
                            IlluminationSample* samples, const LightAccess* access);

// Reads both seam-angle parameters at time t into the plain values the evaluation uses.
void refreshSeamAngles(PortalLightInstance& portal, double time);

// The reference distance of the automatic intensity: a sample at this distance has the strength
// of the portal's area.
inline constexpr double kAutomaticReferenceDistance = kAreaReferenceDistance;
