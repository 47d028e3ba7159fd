// The lights' "Sampling" setting: where the grid's points go.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Area, the default, spreads the points evenly over the rectangle. Solid Angle draws them where
// the light a spot receives is strongest (by the rectangle as seen from the spot, the spot's
// surface and the light's falloff), weighting each sample's intensity so that the light's total
// stays the same.
// Sky-Guided, the Exit Portal's only, draws them where what the portal shows is bright (the sun
// through a window), from a table of it (portal/sky_guided.h).
enum LightSampling : int32_t { kSamplingArea = 0, kSamplingSolidAngle = 1, kSamplingSkyGuided = 2 };

// The choices, one row each in the order of LightSampling (a row's place is its value, as the
// SMPL block holds it): the name the panels and the benchmark show, and whether the Nodal Area
// Light offers it too. The lights' choices are the rows from the first on: the Nodal Area Light's
// up to the first the portal only has, the Exit Portal's all.
struct SamplingChoice {
    LightSampling value;
    const char* name;
    bool portalOnly;
};
inline constexpr SamplingChoice kSamplingChoiceRows[] = {
    {kSamplingArea, "Area", false},
    {kSamplingSolidAngle, "Solid Angle", false},
    {kSamplingSkyGuided, "Sky-Guided", true},
};

// How many of the rows from the first on a light offers.
constexpr int32_t samplingChoiceCount(bool portal)
{
    int32_t count = 0;
    for (const SamplingChoice& choice : kSamplingChoiceRows) {
        if (choice.portalOnly && !portal) break;
        ++count;
    }
    return count;
}

// A light's popup entries: the names of its choices, then the null that ends the list.
template <bool Portal>
constexpr auto samplingPopupNames()
{
    std::array<const char*, size_t(samplingChoiceCount(Portal)) + 1> names = {};
    for (size_t i = 0; i + 1 < names.size(); ++i) names[i] = kSamplingChoiceRows[i].name;
    return names;
}

// The Nodal Area Light's choices and its popup's entries.
inline constexpr int32_t kSamplingChoices = samplingChoiceCount(false);
inline constexpr auto kSamplingNames = samplingPopupNames<false>();
// The Exit Portal's.
inline constexpr int32_t kPortalSamplingChoices = samplingChoiceCount(true);
inline constexpr auto kPortalSamplingNames = samplingPopupNames<true>();

// Each row's value is its place.
static_assert([] {
    for (size_t i = 0; i < std::size(kSamplingChoiceRows); ++i)
        if (size_t(kSamplingChoiceRows[i].value) != i) return false;
    return true;
}());
