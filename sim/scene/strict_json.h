// What a scene file must be beyond JSON, checked as it is read, and its objects' keys in the
// order read.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace sim {

// Reads `text` as JSON strictly (see strict_json.cpp); SimError naming `file` and the place of
// the fault otherwise. The value read, and its objects' keys in the order read, objects in the
// order they begin.
struct StrictJson {
    nlohmann::json value;
    std::vector<std::vector<std::string>> keyOrders;
};
StrictJson readStrictJson(const std::string& text, const std::string& file);

// `value` with each object's keys in the order they were read (`keyOrders` as readStrictJson
// gives them).
nlohmann::ordered_json orderedAsRead(const nlohmann::json& value, const std::vector<std::vector<std::string>>& keyOrders);

} // namespace sim
