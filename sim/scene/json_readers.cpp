/*
 * Turns the JSON values of a scene file into C++ values, failing at the first one of a wrong type
 * or range. The readers build on each other: vec3 and positive go through number, so its finite
 * check holds for them too, and the two track readers hand vec3 or number to sceneTrack, which
 * passes it on to readTrack. A reader extends its Place before reading a nested value, so that an
 * error names the innermost element. No state is kept between calls.
 */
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

// type_name() says "number" for integers and fractions alike. With the split, text() given 5
// reports "got integer" and integer() given 2.5 reports "got number".
std::string typeName(const json& value) { return value.is_number_integer() ? "integer" : value.type_name(); }

void expectObject(const json& value, const Place& place)
{
    if (!value.is_object()) place.fail("expected an object, got " + typeName(value));
}

double number(const json& value, const Place& place)
{
    if (!value.is_number()) place.fail("expected a number, got " + typeName(value));
    double result = value.get<double>();
    // A json value built in code can hold NaN or infinity and still be a number. Range tests such
    // as the one in positive() are false for NaN and would let it through.
    if (!std::isfinite(result)) place.fail("expected a finite number");
    return result;
}

int32_t integer(const json& value, const Place& place, int64_t low, int64_t high)
{
    // Goes by how the value is stored: 3.0 is a float and is refused, though it is whole.
    if (!value.is_number_integer()) place.fail("expected an integer, got " + typeName(value));
    int64_t result = value.get<int64_t>();
    // Above INT64_MAX an unsigned value wraps in get<int64_t>(), 18446744073709551615 to -1, which
    // could fall within the range. Held at INT64_MAX, it fails against any smaller `high`.
    if (value.is_number_unsigned() && value.get<uint64_t>() > uint64_t(INT64_MAX)) result = INT64_MAX;
    if (result < low || result > high)
        place.fail("expected an integer from " + std::to_string(low) + " to " + std::to_string(high) +
                   ", got " + value.dump());
    // Keeps the value only while `low` and `high` lie within int32_t, as their defaults do.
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
    // The size is checked before indexing, as reading a const array past its end is undefined.
    if (!value.is_array() || value.size() != 3) place.fail("expected an array of 3 numbers");
    return {number(value[0], place[0]), number(value[1], place[1]), number(value[2], place[2])};
}

namespace {

// A track of the scene's own: its key times rising, each value read as its plain value is.
template <typename T, typename ReadValue>
Track<T> sceneTrack(const json& value, const Place& place, T fallback, ReadValue readValue)
{
    return readTrack<T>(value, place, fallback, kTrackTexts, readValue, readValue,
                        [&](const json& key, const Place& at, const std::vector<std::pair<double, T>>& before) {
                            // readTrack has already checked that the key is a pair, so both
                            // elements exist.
                            const double time = number(key[0], at[0]);
                            // Equal times fail too: with times 0, 1, 1 the error stands at
                            // keys[2][0]. The last key is enough to compare with, as those before
                            // it already rise.
                            if (!before.empty() && time <= before.back().first) at[0].fail("key times must rise");
                            return std::pair<double, T>(time, readValue(key[1], at[1]));
                        });
}

} // namespace

VectorTrack vectorTrack(const json& value, const Place& place, Vec3 fallback)
{
    return sceneTrack<Vec3>(value, place, fallback, vec3);
}

ScalarTrack scalarTrack(const json& value, const Place& place, double fallback)
{
    return sceneTrack<double>(value, place, fallback, number);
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

std::vector<std::string> trackKeys() { return {kTrackValueKey, kTrackKeysKey}; }

} // namespace sim::scene_json
