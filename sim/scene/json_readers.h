// Reading a scene file's values: each reader checks its value's JSON type and range and fails
// with the value's place in the file ("scene.json: items[\"Floor\"].light.range: expected a
// number, got string"). Keyed tracks are read and written here for every part of the scene file
// that holds one.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "rules/host_rules.h"
#include "scene/items.h"

namespace sim::scene_json {

using json = nlohmann::json;

// A keyed track's two fields.
inline constexpr const char* kTrackValueKey = "value";
inline constexpr const char* kTrackKeysKey = "keys";

// A place in the scene file for error messages: "scene.json: items[\"Floor\"].light.range".
class Place {
public:
    Place(std::string file, std::string path = {}) : file_(std::move(file)), path_(std::move(path)) {}
    Place operator/(const std::string& key) const { return {file_, path_.empty() ? key : path_ + "." + key}; }
    Place operator[](size_t index) const { return {file_, path_ + "[" + std::to_string(index) + "]"}; }
    // An item by its name: items["Floor"].
    Place operator[](const std::string& name) const { return {file_, path_ + "[" + json(name).dump() + "]"}; }
    std::string text() const { return path_.empty() ? file_ : file_ + ": " + path_; }
    [[noreturn]] void fail(const std::string& what) const { throw SimError(text() + ": " + what); }

private:
    std::string file_;
    std::string path_;
};

std::string typeName(const json& value);
// "unknown item field (did you mean \"position\"?)", or with the list of known fields when no
// one of them is close.
[[noreturn]] void unknownField(const Place& place, const std::string& key, const std::string& what,
                               const std::vector<std::string>& known);
// An "extras" object: whatever the user keeps there, as it is.
json extrasObject(const json& value, const Place& place);

void expectObject(const json& value, const Place& place);
double number(const json& value, const Place& place); // finite
int32_t integer(const json& value, const Place& place, int64_t low = INT32_MIN, int64_t high = INT32_MAX);
std::string text(const json& value, const Place& place);
bool boolean(const json& value, const Place& place);
Vec3 vec3(const json& value, const Place& place);
double positive(const json& value, const Place& place);
std::vector<double> positiveNumbers(const json& value, const Place& place, size_t count);

// A track is a plain value, or {"value": v, "keys": [[time, v], ...]} with times rising.
template <typename T, typename ReadValue>
Track<T> track(const json& value, const Place& place, T fallback, ReadValue readValue);

VectorTrack vectorTrack(const json& value, const Place& place, Vec3 fallback);
ScalarTrack scalarTrack(const json& value, const Place& place, double fallback);
json vectorTrackJson(const VectorTrack& track);
json scalarTrackJson(const ScalarTrack& track);
// A track object's keys in their saved order.
std::vector<std::string> trackKeys();

template <typename T, typename ReadValue>
Track<T> track(const json& value, const Place& place, T fallback, ReadValue readValue)
{
    Track<T> result{fallback, {}};
    if (!value.is_object()) {
        result.value = readValue(value, place);
        return result;
    }
    for (auto field = value.begin(); field != value.end(); ++field)
        if (field.key() != kTrackValueKey && field.key() != kTrackKeysKey)
            unknownField(place / field.key(), field.key(), "field", {kTrackValueKey, kTrackKeysKey});
    if (value.contains(kTrackValueKey)) result.value = readValue(value[kTrackValueKey], place / kTrackValueKey);
    if (value.contains(kTrackKeysKey)) {
        const json& keys = value[kTrackKeysKey];
        Place keysPlace = place / kTrackKeysKey;
        if (!keys.is_array()) keysPlace.fail("expected an array of [time, value] keys");
        for (size_t i = 0; i < keys.size(); ++i) {
            const json& key = keys[i];
            if (!key.is_array() || key.size() != 2) keysPlace[i].fail("expected [time, value]");
            double time = number(key[0], keysPlace[i][0]);
            if (!result.keys.empty() && time <= result.keys.back().first)
                keysPlace[i][0].fail("key times must rise");
            result.keys.emplace_back(time, readValue(key[1], keysPlace[i][1]));
        }
    }
    return result;
}

} // namespace sim::scene_json
