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
// through a window), from a table of it (portal/sky_guided.h). Emission-Guided, the Nodal Area
// Light's only, draws them where its network makes the light bright, from a table of what it
// emits (nodal/emission_table.h). Each light's third choice, so both have the value 2.
enum LightSampling : int32_t {
    kSamplingArea = 0,
    kSamplingSolidAngle = 1,
    kSamplingSkyGuided = 2,
    kSamplingEmissionGuided = 2,
};

// Which lights offer a choice.
enum class SamplingLights : int32_t { Both, PortalOnly, NodalOnly };

// The choices, one row each: the value the SMPL block holds, the name the panels and the
// benchmark show, and which lights offer it. A light's choices are the rows it offers, in order;
// a choice's place among them is its value.
struct SamplingChoice {
    LightSampling value;
    const char* name;
    SamplingLights lights;
};
inline constexpr SamplingChoice kSamplingChoiceRows[] = {
    {kSamplingArea, "Area", SamplingLights::Both},
    {kSamplingSolidAngle, "Solid Angle", SamplingLights::Both},
    {kSamplingSkyGuided, "Sky-Guided", SamplingLights::PortalOnly},
    {kSamplingEmissionGuided, "Emission-Guided", SamplingLights::NodalOnly},
};

constexpr bool offeredBy(const SamplingChoice& choice, bool portal)
{
    return choice.lights == SamplingLights::Both ||
           choice.lights == (portal ? SamplingLights::PortalOnly : SamplingLights::NodalOnly);
}

// How many choices a light offers.
constexpr int32_t samplingChoiceCount(bool portal)
{
    int32_t count = 0;
    for (const SamplingChoice& choice : kSamplingChoiceRows)
        if (offeredBy(choice, portal)) ++count;
    return count;
}

// The name of a light's choice of this value ("" for none).
constexpr const char* samplingChoiceName(bool portal, int32_t value)
{
    for (const SamplingChoice& choice : kSamplingChoiceRows)
        if (offeredBy(choice, portal) && choice.value == value) return choice.name;
    return "";
}

// A light's popup entries: the names of its choices, then the null that ends the list.
template <bool Portal>
constexpr auto samplingPopupNames()
{
    std::array<const char*, size_t(samplingChoiceCount(Portal)) + 1> names = {};
    size_t place = 0;
    for (const SamplingChoice& choice : kSamplingChoiceRows)
        if (offeredBy(choice, Portal)) names[place++] = choice.name;
    return names;
}

// The Nodal Area Light's choices and its popup's entries.
inline constexpr int32_t kSamplingChoices = samplingChoiceCount(false);
inline constexpr auto kSamplingNames = samplingPopupNames<false>();
// The Exit Portal's.
inline constexpr int32_t kPortalSamplingChoices = samplingChoiceCount(true);
inline constexpr auto kPortalSamplingNames = samplingPopupNames<true>();

// Each light's choices have their places as values.
constexpr bool valuesArePlaces(bool portal)
{
    int32_t place = 0;
    for (const SamplingChoice& choice : kSamplingChoiceRows)
        if (offeredBy(choice, portal) && choice.value != place++) return false;
    return true;
}
static_assert(valuesArePlaces(false) && valuesArePlaces(true));
