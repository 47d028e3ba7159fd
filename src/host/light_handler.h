// The light handler: the local record a "LightHandler" activation fills, and the records the
// host hands to a light's callbacks.
#pragma once

#include <cstdint>

#include "handler_tables.h"
#include "handles.h"

// Frame information handed to new frame. [host writes, module reads]
struct FrameInfo {
    int32_t frame;           // frame number
    double start;            // time the shutter opens, seconds
    double duration;         // how long it stays open, seconds (0 without motion blur)
    double framesPerSecond;  // the scene's frame rate
    uint32_t motionSteps;    // suggested motion sub-steps (may be 0)
};

// Light-access flag bits.
inline constexpr uint32_t kLightAccessSampledRay = 1; // a sampling ray: a lower quality will do
inline constexpr uint32_t kLightAccessHaveSurface = 2; // lighting a surface point: surfaceNormal holds
inline constexpr uint32_t kLightAccessPreprocess = 4; // part of a preprocess (radiosity): lower quality

// The light-access record handed to new frame and evaluate. Written by the host before each call;
// the module only reads it. [render-thread for evaluate]
struct LightAccess {
    HostItemId lightID;           // the light item
    double worldPos[3];           // the light's world position at the evaluation's time
    double toWorld[3][3];         // the light's right, up and forward axes, world coordinates
    double toLight[3][3];         // the inverse of toWorld
    uint32_t maxIlluminations;    // the count the light gave in new frame
    HostRayCastFunc rayCast;      // distance to the nearest surface along a ray
    void* randomData;             // the argument randomFloat expects
    HostRandomFunc randomFloat;   // random numbers in [0, 1) from randomData's stream
    uint32_t bounces;             // ray bounce depth
    uint32_t flags;               // kLightAccess bits
    double surfaceNormal[3];      // unit normal of the shaded spot (with kLightAccessHaveSurface)
};

// One entry of the illumination array that evaluate fills. [render-thread, module writes]
struct IlluminationSample {
    double color[3];       // red, green, blue
    double intensity;      // the sample's share of the light
    double direction[3];   // unit vector from the sample point to the spot
    double distance;       // from the sample point to the spot, world units
    double attenuation[3]; // fraction of the light taken away, per colour component
};

// Light handler flag bits, the result of `flags`.
inline constexpr uint32_t kLightFlagNoPhotons = 1;            // makes no photons (caustics)
inline constexpr uint32_t kLightFlagNoRayIlluminations = 2;   // no illumination along rays (volumetrics)
inline constexpr uint32_t kLightFlagOcclusionShadowed = 4;    // results include occlusion shadows
inline constexpr uint32_t kLightFlagVolumetricsShadowed = 8;  // results include volumetric shadows
inline constexpr uint32_t kLightFlagNoFalloff = 16;           // hides the falloff settings, applies none
inline constexpr uint32_t kLightFlagOwnFalloff = 32;          // shows them, applies none: the light does

// Preview light kinds.
inline constexpr int32_t kPreviewDistant = 0;
inline constexpr int32_t kPreviewPoint = 1; // lights all around it
inline constexpr int32_t kPreviewSpot = 2;  // lights along its forward axis, within the cone
inline constexpr int32_t kPreviewAmbient = 3;
inline constexpr int32_t kPreviewEnd = -1;  // ends the list

// Falloff kinds of a light item (PreviewLight::falloff and "LW Light Info 4").
enum LightFalloff : int32_t {
    kFalloffNone = 0,
    kFalloffLinear = 1,          // linear, to 0 at the range
    kFalloffInverseDistance = 2, // range / distance
    kFalloffInverseSquare = 3,   // (range / distance) squared
};

// Preview light record: the host reads records up to the one whose type is kPreviewEnd.
// right, up and forward together are the host's 3 x 3 axis matrix, one row each.
struct PreviewLight {
    int32_t type;          // kPreview kind code
    double position[3];    // world position
    double right[3];       // unit right axis
    double up[3];          // unit up axis
    double forward[3];     // unit forward axis
    double color[3];       // red, green, blue
    double intensity;      // strength
    double range;          // falloff distance parameter
    int32_t falloff;       // LightFalloff
    double coneAngle;      // cone angle, radians
    double coneEdge;       // cone soft edge, radians
};

// The local record of a "LightHandler" activation. The host allocates it and the three tables it
// points to; the module writes its callbacks into them.
struct LightHandlerRecord {
    InstanceFunctions* inst; // the host's table; the module writes its entries
    ItemFunctions* item;     // not touched by the lights
    RenderFunctions* rend;   // the host's table; the module writes its entries
    // Handler flags, kLightFlag bits. [interface-thread]
    uint32_t (*flags)(void* instance);
    // Once per frame after new time, before the evaluations: stores the frame and writes the most
    // samples evaluate will return into *maxIlluminations. [interface-thread]
    HostError (*newFrame)(void* instance, const FrameInfo* frame, uint32_t* maxIlluminations,
                          const LightAccess* access);
    // Fills samples[0 .. n-1] for the spot at time fraction t (0 shutter open, 1 close) and
    // returns n. Called on many render threads at once. [render-thread]
    int32_t (*evaluate)(void* instance, const double spot[3], double fraction,
                        IlluminationSample* samples, const LightAccess* access);
    // Photons for caustics; the lights say by their flags that they make none.
    uint32_t (*getPhotons)(void* instance, uint32_t maxPhotons, void* photons,
                           const LightAccess* access);
    // Illumination along a ray, for volumetrics; the lights say by their flags they give none.
    uint32_t (*getRayIlluminations)(void* instance, const double start[3],
                                    const double direction[3], double farClip,
                                    uint32_t maxIlluminations, void* rayIlluminations,
                                    const LightAccess* access);
    // The preview description, a list ended by a kPreviewEnd record, owned by the instance.
    // [interface-thread]
    PreviewLight* (*preview)(void* instance);
};
