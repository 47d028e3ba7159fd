// The Exit Portal's settings, one row each (light/light_settings.h): in the scene file eleven
// blocks at one level, the front side's then the back side's, and after them the sampling when
// it is not the default; images are stored as the host's image references, the seam angles by
// the host's animatable values. On the panel the sampling comes second, after the quality.
#pragma once

#include "light/light_settings.h"
#include "portal/images.h"
#include "portal/light.h"
#include "portal/panel_values.h"
#include "sampling/sampling_setting.h"

// The popups' entries, in the order of PortalMode and PortalRayDirection.
inline constexpr const char* kModeNames[] = {"Backdrop", "Spherical Map", nullptr};
inline constexpr const char* kRayDirectionNames[] = {"Spot -> Light", "Light -> Spot", nullptr};

using PortalSetting = LightSetting<PortalLightInstance>;

// block (identifier and token), kind, choices, field, parm, value id, panel place, label,
// control, data name, data type; an image popup's callbacks
inline constexpr PortalSetting kPortalSettings[] = {
    {{blockIdentifier("QLTY"), "Quality"}, SettingKind::Quality, nullptr, &PortalLightInstance::quality, nullptr,
     kQualityValue, 0, "Light Quality", "integer", "", "integer"},
    {{blockIdentifier("AUTO"), "AutomaticIntensity"}, SettingKind::Switch, nullptr, &PortalLightInstance::automaticIntensity,
     nullptr, kAutomaticValue, 2, "Automatic Intensity", "iBoolean", "", "integer"},
    {{blockIdentifier("MODF"), "ModeFront"}, SettingKind::Choice, kModeNames, &PortalLightInstance::modeFront, nullptr,
     kModeFrontValue, 3, "Mode", "iPopChoice", "", "integer"},
    {{blockIdentifier("RAYF"), "RayDirectionFront"}, SettingKind::Choice, kRayDirectionNames,
     &PortalLightInstance::rayDirectionFront, nullptr, kRayFrontValue, 4, "Ray Direction", "iPopChoice", "", "integer"},
    {{blockIdentifier("IMGF"), "ImageFront"}, SettingKind::Image, nullptr, &PortalLightInstance::imageFront, nullptr,
     kImageFrontValue, 5, "Image", "iPopChoice", "Image", "integer", imagePopupCount, frontImageName},
    {{blockIdentifier("ANGF"), "ImageSeamAngleFront"}, SettingKind::Angle, nullptr, nullptr,
     &PortalLightInstance::seamAngleParamFront, kAngleFrontValue, 6, "Image Seam Angle", "angle-env", "Image Seam Angle",
     "angle-env"},
    {{blockIdentifier("BACK"), "Back"}, SettingKind::Switch, nullptr, &PortalLightInstance::backEnabled, nullptr, kBackValue,
     7, "Enable", "iBoolean", "", "integer"},
    {{blockIdentifier("MODB"), "ModeBack"}, SettingKind::Choice, kModeNames, &PortalLightInstance::modeBack, nullptr,
     kModeBackValue, 8, "Mode", "iPopChoice", "", "integer"},
    {{blockIdentifier("RAYB"), "RayDirectionBack"}, SettingKind::Choice, kRayDirectionNames,
     &PortalLightInstance::rayDirectionBack, nullptr, kRayBackValue, 9, "Ray Direction", "iPopChoice", "", "integer"},
    {{blockIdentifier("IMGB"), "ImageBack"}, SettingKind::Image, nullptr, &PortalLightInstance::imageBack, nullptr,
     kImageBackValue, 10, "Image", "iPopChoice", "Image", "integer", imagePopupCount, backImageName},
    {{blockIdentifier("ANGB"), "ImageSeamAngleBack"}, SettingKind::Angle, nullptr, nullptr,
     &PortalLightInstance::seamAngleParamBack, kAngleBackValue, 11, "Image Seam Angle", "angle-env", "Image Seam Angle",
     "angle-env"},
    {{blockIdentifier("SMPL"), "Sampling"}, SettingKind::ChoiceUnlessFirst, kPortalSamplingNames.data(),
     &PortalLightInstance::sampling, nullptr, kSamplingValue, 1, "Sampling", "iPopChoice", "", "integer"},
};
