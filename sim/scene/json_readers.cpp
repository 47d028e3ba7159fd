#include "scene/json_readers.h"

#include <cmath>

#include "rules/name_hints.h"

namespace sim::scene_json {

// "unknown item field (did you mean \"position\"?)", or with the list of known fields when no
// one of them is close.
[[noreturn]] void unknownField(const Place& place, const std::string& key, const std::string& what,
                               const std::vector<std::string>& known)
{
    place.fail(unknownFieldText(key, what, known));
}

// An "extras" object: whatever the user keeps there, as it is.
json extrasObject(const json& value, const Place& place)
{
    if (!value.is_object()) place.fail("expected an object, got " + typeName(value));
    return value;
}

std::string typeName(const json& value) { return value.is_number_integer() ? "integer" : value.type_name(); }

void expectObject(const json& value, const Place& place)
{
    if (!value.is_object()) place.fail("expected an object, got " + typeName(value));
}

double number(const json& value, const Place& place)
{
    if (!value.is_number()) place.fail("expected a number, got " + typeName(value));
    double result = value.get<double>();
    if (!std::isfinite(result)) place.fail("expected a finite number");
    return result;
}

int32_t integer(const json& value, const Place& place, int64_t low, int64_t high)
{
    if (!value.is_number_integer()) place.fail("expected an integer, got " + typeName(value));
    int64_t result = value.get<int64_t>();
    if (value.is_number_unsigned() && value.get<uint64_t>() > uint64_t(INT64_MAX)) result = INT64_MAX;
    if (result < low || result > high)
        place.fail("expected an integer from " + std::to_string(low) + " to " + std::to_string(high) +
                   ", got " + value.dump());
    return int32_t(result);
}

std::string text(const json& value, const Place& place)
{
    if (!value.is_string()) place.fail("expected a text, got " + typeName(value));
    return value.get<std::string>();
}

bool boolean(const json& value, const Place& place)
{
    if (!value.is_boolean()) place.fail("expected true or false, got " + typeName(value));
    return value.get<bool>();
}

Vec3 vec3(const json& value, const Place& place)
{
    if (!value.is_array() || value.size() != 3) place.fail("expected an array of 3 numbers");
    return {number(value[0], place[0]), number(value[1], place[1]), number(value[2], place[2])};
}

VectorTrack vectorTrack(const json& value, const Place& place, Vec3 fallback)
{
    return track<Vec3>(value, place, fallback, vec3);
}

ScalarTrack scalarTrack(const json& value, const Place& place, double fallback)
{
    return track<double>(value, place, fallback, number);
}

double positive(const json& value, const Place& place)
{
    double result = number(value, place);
    if (result <= 0.0) place.fail("expected a number above 0");
    return result;
}

std::vector<double> positiveNumbers(const json& value, const Place& place, size_t count)
{
    if (!value.is_array() || value.size() != count)
        place.fail("expected an array of " + std::to_string(count) + " numbers");
    std::vector<double> numbers;
    for (size_t i = 0; i < count; ++i) numbers.push_back(positive(value[i], place[i]));
    return numbers;
}

json vectorTrackJson(const VectorTrack& track)
{
    if (track.keys.empty()) return track.value;
    json keys = json::array();
    for (const auto& [time, value] : track.keys) keys.push_back({time, value});
    return {{kTrackValueKey, track.value}, {kTrackKeysKey, keys}};
}

json scalarTrackJson(const ScalarTrack& track)
{
    if (track.keys.empty()) return track.value;
    json keys = json::array();
    for (const auto& [time, value] : track.keys) keys.push_back({time, value});
    return {{kTrackValueKey, track.value}, {kTrackKeysKey, keys}};
}

std::vector<std::string> trackKeys() { return {kTrackValueKey, kTrackKeysKey}; }

} // namespace sim::scene_json
