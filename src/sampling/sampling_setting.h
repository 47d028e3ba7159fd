// The lights' "Sampling" setting: where the grid's points go.
#pragma once

#include <cstdint>

// Area, the default, spreads the points evenly over the rectangle. Solid Angle draws them where
// the light a spot receives is strongest (by the rectangle as seen from the spot, the spot's
// surface and the light's falloff), weighting each sample's intensity so that the light's total
// stays the same.
enum LightSampling : int32_t { kSamplingArea = 0, kSamplingSolidAngle = 1 };
inline constexpr int32_t kSamplingChoices = 2;
// The popup's entries, in the order of LightSampling.
inline constexpr const char* kSamplingNames[] = {"Area", "Solid Angle", nullptr};
