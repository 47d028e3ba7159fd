// What both light types are made of alike: the fields their instances begin with, the host
// services each type keeps slots for, and the callbacks that work on those fields only (create's
// first steps, new time, new frame, the preview).
#pragma once

#include <cstdint>

#include "host/handles.h"
#include "host/item_services.h"
#include "host/light_handler.h"
#include "host/panel.h"
#include "host/value_services.h"
#include "light/instance.h"
#include "sampling/importance_sampler.h"
#include "light/light_frame.h"

// The N of a new light's N x N sample grid.
inline constexpr int32_t kDefaultQuality = 4;

// The fields every light instance begins with, in this order. A light's instance record derives
// from it and adds its own settings after them.
struct LightCore {
    HostItemId item;                 // the light item
    HostPanelId panel;               // the panel last built for this instance
    HostChannelGroupId channelGroup; // the light's channel group under the item's; not owned
    PreviewLight* preview;           // owned pair: the light, then the end record
    double time;                     // scene time of the last new time, seconds
    LightFrame frame;                // the rectangle over the current frame's shutter
    int32_t quality;                 // N of the N x N sample grid
    int32_t sampling;                // LightSampling: where the grid's points go
    SampleFalloff falloff;           // the light item's falloff at the last new time
};

// The host services every light type keeps slots for, filled by its activations.
struct LightServices {
    const LightInfoService* lightInfo;
    const ItemInfoService* itemInfo;
    const InterfaceInfoService* interfaceInfo;
    const VParmService* vparm;
    const EnvelopesService* envelopes;
    InstanceUpdateFunc instanceUpdate; // filled by the panel activation
    const PanelService* panel;         // filled by the panel activation
};

// Makes a zero-filled light instance for the item with its preview pair, the frame before any new
// frame and the default quality; or, when memory is short, none and the no-memory text.
template <typename Light>
Light* newLight(void* item, HostError* errorText)
{
    Light* light = newInstance<Light>(errorText);
    if (light == nullptr) return nullptr;
    if (!startLightCore(*light, item)) {
        delete light;
        *errorText = kNoMemoryText;
        return nullptr;
    }
    return light;
}

// Fills the core of a new instance; false when its preview pair could not be allocated.
bool startLightCore(LightCore& light, void* item);
// Releases what the core owns (the preview pair).
void releaseLightCore(LightCore& light);

// New time: keeps the time and the item's falloff at it.
void setLightTime(LightCore& light, const LightInfoService& lights, double time);

// New frame: the rectangle over the frame's shutter; writes the most samples per spot.
void setLightFrame(LightCore& light, const ItemInfoService& items, const FrameInfo& frame,
                   uint32_t& maxIlluminations, const LightAccess& access);

// How strong the preview light is: as the light item sets it (intensity 1, the item's range and
// falloff), or by the rectangle's area, falling off by the inverse square from the reference
// distance.
enum class PreviewStrength { Item, Area };

// The preview pair, refilled for the light's time: a white light at the item, a spot light or,
// when the back emits too, a point light.
PreviewLight* previewOfLight(LightCore& light, const LightServices& services, bool backEmits,
                             PreviewStrength strength);

// The distance at which a light whose strength follows its area has the strength of that area.
// The stored decimal, not 1/sqrt(3) to full precision.
inline constexpr double kAreaReferenceDistance = 0.57735;
