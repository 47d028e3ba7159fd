/*
 * Carries out the callback steps that work on LightCore alone. startLightCore fills the core and
 * allocates the preview pair, which releaseLightCore gives back. New time and new frame then
 * refresh the stored falloff and rectangle, and previewOfLight refills the pair for the time that
 * setLightTime last stored.
 */
#include "light/light_core.h"

#include <cmath>

#include "light/preview.h"
#include "sampling/sample_placement.h"

bool startLightCore(LightCore& light, void* item)
{
    // When the pair cannot be allocated, the core owns nothing yet, so newLight can simply delete
    // the instance.
    light.item = static_cast<HostItemId>(item);
    light.preview = createPreviewPair();
    if (light.preview == nullptr) return false;
    light.frame = initialLightFrame();
    light.quality = kDefaultQuality;
    return true;
}

void releaseLightCore(LightCore& light) { destroyPreviewPair(light.preview); }

void setLightTime(LightCore& light, const LightInfoService& lights, double time)
{
    light.time = time;
    light.falloff = itemFalloff(lights, light.item, time);
}

void setLightFrame(LightCore& light, const ItemInfoService& items, const FrameInfo& frame,
                   uint32_t& maxIlluminations, const LightAccess& access)
{
    maxIlluminations = computeNewFrame(items, light.item, light.quality, frame, access, light.frame);
}

namespace {

void setItemStrength(PreviewLight& preview, const LightInfoService& lights, const LightCore& light)
{
    // A range that is infinite or not a number is stored as 0.
    preview.intensity = 1.0;
    const double range = lights.range(light.item, light.time);
    preview.range = std::isfinite(range) ? range : 0.0;
    preview.falloff = lights.falloff(light.item);
}

void setAreaStrength(PreviewLight& preview, PreviewPlacement placement)
{
    // A rectangle of 2 by 3 gives intensity 6; a product that is not finite gives 0.
    const double area = placement.width * placement.height;
    preview.intensity = std::isfinite(area) ? area : 0.0;
    preview.range = kAreaReferenceDistance;
    preview.falloff = kFalloffInverseSquare;
}

} // namespace

PreviewLight* previewOfLight(LightCore& light, const LightServices& services, bool backEmits,
                             PreviewStrength strength)
{
    // Only the first record is refilled; the end record behind it stays as startLightCore left it.
    PreviewLight& preview = light.preview[0];
    // Placement comes first because the area strength needs the width and height it returns.
    const PreviewPlacement placement =
        placePreview(preview, *services.itemInfo, light.item, light.time);
    preview.color[0] = preview.color[1] = preview.color[2] = 1.0;
    if (strength == PreviewStrength::Area)
        setAreaStrength(preview, placement);
    else
        setItemStrength(preview, *services.lightInfo, light);
    preview.type = previewType(backEmits);
    return light.preview;
}
