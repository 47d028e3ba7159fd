// The Nodal Area Light's settings, one row each (light/light_settings.h): in the scene file its
// quality, its node network, whether it is double-sided and, when not the default, its sampling;
// on the panel the quality, the sampling, the node editor's button and the double-sided switch.
#pragma once

#include "light/light_settings.h"
#include "nodal/light.h"
#include "nodal/panel.h"
#include "nodal/panel_values.h"
#include "sampling/sampling_setting.h"

using NodalSetting = LightSetting<NodalLightInstance>;

// block (identifier and token), kind, choices, field, parm, value id, panel place, label, control, data name,
// data type; an image popup's callbacks, a button's callback
inline constexpr NodalSetting kNodalSettings[] = {
    {{blockIdentifier("QLTY"), "Quality"}, SettingKind::Quality, nullptr, &NodalLightInstance::quality,
     nullptr, kQualityValue, 0, "Light Quality", "integer", "", "integer"},
    {{blockIdentifier("NODE"), "NodeEditor"}, SettingKind::Network, nullptr, nullptr, nullptr, 0, 0,
     nullptr, nullptr, nullptr, nullptr},
    {{blockIdentifier("BACK"), "Back"}, SettingKind::Switch, nullptr, &NodalLightInstance::doubleSided,
     nullptr, kDoubleSidedValue, 3, "Double Sided", "iBoolean", "", "integer"},
    {{blockIdentifier("SMPL"), "Sampling"}, SettingKind::ChoiceUnlessFirst, kSamplingNames.data(),
     &NodalLightInstance::sampling, nullptr, kSamplingValue, 1, "Sampling", "iPopChoice", "", "integer"},
    {{0, nullptr}, SettingKind::Button, nullptr, nullptr, nullptr, kEditNodesValue, 2, "Edit Nodes",
     "vButton", nullptr, nullptr, nullptr, nullptr, editNodesPressed},
};
