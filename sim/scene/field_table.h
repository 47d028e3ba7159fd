#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "rules/name_hints.h"
#include "scene/json_readers.h"
#include "scene/scene_file.h"

namespace sim::scene_json {

// Each object of a scene file has one table: its keys in their saved order, each with how its
// value is read and written. What an object's known keys are (and so the suggestion for a
// mistyped one) and the order of a saved file come from these tables alone.

// What reading needs beyond the JSON.
struct Reading {
    const LightServers* lightServers = nullptr; // when given, a light's server must be one
};

template <typename T>
struct Field {
    const char* key;
    // Reads the value into `into`; null for a key read before the object is made.
    void (*read)(const json& value, T& into, const Place& place, const Reading& reading);
    // The value to save, or null to leave the key out.
    json (*write)(const T& from);
    // The saved order of the object the value holds, when it holds one.
    std::vector<std::string> (*nested)() = nullptr;
    bool required = false; // an object without it is refused ("missing \"size\"")
};

template <typename T>
struct FieldTable {
    const char* what;             // what an unknown key is called: "unknown item field"
    std::vector<Field<T>> fields; // in the saved order
    // Told after an unknown key that is close to no known one: where such a value belongs.
    const char* elsewhere = nullptr;
};

template <typename T>
std::vector<std::string> keysOf(const FieldTable<T>& table)
{
    std::vector<std::string> keys;
    for (const Field<T>& field : table.fields) keys.push_back(field.key);
    return keys;
}

// The table's keys, each followed by those of the object its value holds.
template <typename T>
std::vector<std::string> savedOrderOf(const FieldTable<T>& table)
{
    std::vector<std::string> order;
    for (const Field<T>& field : table.fields) {
        order.push_back(field.key);
        if (field.nested == nullptr) continue;
        std::vector<std::string> nested = field.nested();
        order.insert(order.end(), nested.begin(), nested.end());
    }
    return order;
}

template <typename T>
void readFields(const json& value, T& into, const Place& place, const FieldTable<T>& table,
                const Reading& reading)
{
    expectObject(value, place);
    for (auto entry = value.begin(); entry != value.end(); ++entry) {
        const std::string& key = entry.key();
        const auto field = std::find_if(table.fields.begin(), table.fields.end(),
                                        [&](const Field<T>& f) { return key == f.key; });
        if (field == table.fields.end()) {
            std::string text = unknownFieldText(key, table.what, keysOf(table));
            if (table.elsewhere != nullptr && text.find("did you mean") == std::string::npos) text += table.elsewhere;
            (place / key).fail(text);
        }
        if (field->read != nullptr) field->read(*entry, into, place / key, reading);
    }
    for (const Field<T>& field : table.fields)
        if (field.required && !value.contains(field.key)) place.fail(std::string("missing \"") + field.key + "\"");
}

template <typename T>
json writeFields(const T& from, const FieldTable<T>& table)
{
    json object = json::object();
    for (const Field<T>& field : table.fields) {
        if (field.write == nullptr) continue;
        json value = field.write(from);
        if (!value.is_null()) object[field.key] = std::move(value);
    }
    return object;
}

} // namespace sim::scene_json
