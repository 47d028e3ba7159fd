// JSON as layout-sim writes it for people to read: scene files, illum's results, networks.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace sim {

// A float as the double of its shortest decimal that reads back as the same float: 0.3f is
// stored as 0.3, not 0.30000001192092896.
double shortestDouble(float value);

// JSON laid out for reading: objects one field a line, arrays of plain values on one line.
std::string readableJson(const nlohmann::json& json, int indent = 0);
std::string readableJson(const nlohmann::ordered_json& json, int indent = 0);

// The same, but an object or array whose one-line form ({"size": [6.0, 6.0]}) fits within
// `width` columns where it stands is written on one line: a scene file as short as a person
// writes it.
std::string compactJson(const nlohmann::ordered_json& json, size_t width = 100);

} // namespace sim
