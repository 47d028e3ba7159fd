// The lights' "Sampling" setting: where the grid's points go.
#pragma once

#include <cstdint>

// Area, the default, spreads the points evenly over the rectangle. Solid Angle draws them where
// the light a spot receives is strongest (by the rectangle as seen from the spot, the spot's
// surface and the light's falloff), weighting each sample's intensity so that the light's total
// stays the same.
// Sky-Guided, the Exit Portal's only, draws them where what the portal shows is bright (the sun
// through a window), from a table of it (portal/sky_guided.h).
enum LightSampling : int32_t { kSamplingArea = 0, kSamplingSolidAngle = 1, kSamplingSkyGuided = 2 };
// The Nodal Area Light's choices and its popup's entries, in the order of LightSampling.
inline constexpr int32_t kSamplingChoices = 2;
inline constexpr const char* kSamplingNames[] = {"Area", "Solid Angle", nullptr};
// The Exit Portal's.
inline constexpr int32_t kPortalSamplingChoices = 3;
inline constexpr const char* kPortalSamplingNames[] = {"Area", "Solid Angle", "Sky-Guided", nullptr};
