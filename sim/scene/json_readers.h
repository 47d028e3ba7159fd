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
    explicit Place(std::string file) : text_(std::move(file)) {}
    // A place given whole ("scene.json: backdrop.zenith"), for a reader handed its place as text.
    static Place within(std::string text) { return Place(std::move(text), true); }

    Place operator/(const std::string& key) const { return {text_ + (inPath_ ? "." : ": ") + key, true}; }
    Place operator[](size_t index) const { return {text_ + (inPath_ ? "" : ": ") + "[" + std::to_string(index) + "]", true}; }
    // An item by its name: items["Floor"].
    Place operator[](const std::string& name) const { return {text_ + (inPath_ ? "" : ": ") + "[" + json(name).dump() + "]", true}; }
    const std::string& text() const { return text_; }
    [[noreturn]] void fail(const std::string& what) const { throw SimError(text_ + ": " + what); }

private:
    Place(std::string text, bool inPath) : text_(std::move(text)), inPath_(inPath) {}

    std::string text_;
    bool inPath_ = false; // past the file's name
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

VectorTrack vectorTrack(const json& value, const Place& place, Vec3 fallback);
ScalarTrack scalarTrack(const json& value, const Place& place, double fallback);
// A track object's keys in their saved order.
std::vector<std::string> trackKeys();

// The texts of a track reader's faults: each part of the scene file words its own.
struct TrackTexts {
    const char* keysNotArray; // at "keys", when it is no array
    const char* keyNotPair;   // at a key that is no [time, value] pair
};
inline constexpr TrackTexts kTrackTexts{"expected an array of [time, value] keys", "expected [time, value]"};

// The one reader of a keyed track: a plain value, read by `readPlain`, or {"value": v, "keys":
// [[time, v], ...]}, whose value is read by `readValue` (`fallback` without one) and each key, once
// it is a pair, by `readKey` (given the pair, its place and the keys read before it).
template <typename T, typename ReadPlain, typename ReadValue, typename ReadKey>
Track<T> readTrack(const json& value, const Place& place, T fallback, const TrackTexts& texts, ReadPlain readPlain,
                   ReadValue readValue, ReadKey readKey)
{
    Track<T> result{fallback, {}};
    if (!value.is_object()) {
        result.value = readPlain(value, place);
        return result;
    }
    for (auto field = value.begin(); field != value.end(); ++field)
        if (field.key() != kTrackValueKey && field.key() != kTrackKeysKey)
            unknownField(place / field.key(), field.key(), "field", trackKeys());
    if (value.contains(kTrackValueKey)) result.value = readValue(value[kTrackValueKey], place / kTrackValueKey);
    if (!value.contains(kTrackKeysKey)) return result;
    const json& keys = value[kTrackKeysKey];
    const Place keysPlace = place / kTrackKeysKey;
    if (!keys.is_array()) keysPlace.fail(texts.keysNotArray);
    for (size_t i = 0; i < keys.size(); ++i) {
        if (!keys[i].is_array() || keys[i].size() != 2) keysPlace[i].fail(texts.keyNotPair);
        std::pair<double, T> key = readKey(keys[i], keysPlace[i], result.keys);
        result.keys.push_back(std::move(key));
    }
    return result;
}

// A track as a scene file holds it: its plain value when it has no keys.
template <typename T>
json trackJson(const Track<T>& track)
{
    if (track.keys.empty()) return track.value;
    json keys = json::array();
    for (const auto& [time, value] : track.keys) keys.push_back({time, value});
    return {{kTrackValueKey, track.value}, {kTrackKeysKey, keys}};
}

} // namespace sim::scene_json
