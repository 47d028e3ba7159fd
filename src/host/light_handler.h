// The light handler: the record a "LightHandler" activation fills, and the records the host
// hands to a light's callbacks.
#pragma once

#include <cstdint>

#include "handles.h"
#include "scene_io.h"

// Instance functions, shared by light and node handlers.
struct InstanceFunctions {
    void* privateData; // host-supplied (node handlers: set by the module), passed to create
    // Makes an instance for the context (a light item, or a node id for node handlers); on failure
    // returns null and stores a static text in *errorText. [interface-thread]
    void* (*create)(void* privateData, void* context, HostError* errorText);
    // Releases an instance; null is allowed. [interface-thread]
    void (*destroy)(void* instance);
    // Copies the settings of source into destination. [interface-thread]
    HostError (*copy)(void* destination, void* source);
    // Reads the instance's settings from the scene. [interface-thread]
    HostError (*load)(void* instance, const LoadState* state);
    // Writes the instance's settings to the scene. [interface-thread]
    HostError (*save)(void* instance, const SaveState* state);
    // A one-line description shown by the host; null when not offered. [interface-thread]
    const char* (*describe)(void* instance);
};

// Item functions; the lights leave this table as the host supplied it.
struct ItemFunctions {
    const HostItemId* (*useItems)(void* instance);                 // items the instance depends on
    void (*changeId)(void* instance, const HostItemId* idPairs);   // items renumbered
};

// Render functions. [interface-thread, before and after the render threads run]
struct RenderFunctions {
    HostError (*init)(void* instance, int32_t mode);                       // before a render
    void (*cleanup)(void* instance);                                       // after a render
    HostError (*newTime)(void* instance, int32_t frame, double time);      // scene time changes
};

// Frame information handed to new frame.
struct FrameInfo {
    int32_t frame;          // frame number
    double shutterOpen;     // time the shutter opens, seconds
    double shutterDuration; // how long it stays open, seconds (0 without motion blur)
};

// Light-access flag bits: either single-sample bit asks for one sample per spot.
inline constexpr int32_t kLightAccessSingleSample = 1;
inline constexpr int32_t kLightAccessSingleSampleDraft = 4;

// The light-access record handed to new frame and evaluate. Fields in record order.
struct LightAccess {
    HostItemId light;         // the light item
    double worldPosition[3];  // the light's world position at the sample time
    void* datum;              // host datum a light hands on into its nodal-access record
    HostRandomFunc random;    // random numbers in [0, 1) from the calling thread's stream
    int32_t flags;            // kLightAccess bits
    double spotNormal[3];     // unit normal of the shaded spot
};

// One entry of the illumination array that evaluate fills.
struct IlluminationSample {
    double color[3];       // red, green, blue
    double intensity;      // the sample's share of the light
    double direction[3];   // unit vector from the sample point to the spot
    double distance;       // from the sample point to the spot, world units
    double attenuation[3]; // fraction of the light taken away, per colour component
};

// Light handler flag bit: the light computes its own falloff over distance.
inline constexpr uint32_t kLightFlagOwnFalloff = 32;

// Preview light kinds.
inline constexpr int32_t kPreviewTwoSided = 1;
inline constexpr int32_t kPreviewOneSided = 2;
inline constexpr int32_t kPreviewEnd = -1;

// Preview light record: the host reads records up to the one whose type is kPreviewEnd.
struct PreviewLight {
    int32_t type;          // kPreview kind code
    double position[3];    // world position
    double right[3];       // unit right axis
    double up[3];          // unit up axis
    double forward[3];     // unit forward axis
    double color[3];       // red, green, blue
    double intensity;      // strength
    double range;          // falloff distance parameter
    int32_t falloff;       // falloff kind (see light_info.h)
    double coneAngle;      // cone angle, radians
    double coneEdge;       // cone soft edge, radians
};

// The record a "LightHandler" activation fills. Fields in record order.
struct LightHandlerRecord {
    InstanceFunctions* instance; // the host's table; the module writes its entries
    ItemFunctions* item;         // not touched by the lights
    RenderFunctions* render;     // the host's table; the module writes its entries
    // Handler flags, kLightFlag bits. [interface-thread]
    uint32_t (*flags)(void* instance);
    // Once per frame after new time, before the evaluations: stores the frame and writes the most
    // samples evaluate will return into *maxIlluminations. [interface-thread]
    HostError (*newFrame)(void* instance, const FrameInfo* frame, int32_t* maxIlluminations,
                          const LightAccess* access);
    // Fills samples[0 .. n-1] for the spot at time fraction t (0 shutter open, 1 close) and
    // returns n. Called on many render threads at once. [render-thread]
    int32_t (*evaluate)(void* instance, const double spot[3], double fraction,
                        IlluminationSample* samples, const LightAccess* access);
    // The preview description, a list ended by a kPreviewEnd record, owned by the instance.
    // [interface-thread]
    PreviewLight* (*preview)(void* instance);
};
