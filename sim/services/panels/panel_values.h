// A panel's controls as a scene file holds them: each by the path a user names it by ("Front/Image
// Seam Angle"), its value in the panel's own units and words: a whole number, "on" or "off", a
// popup's entry text, an angle in degrees, and a keyed angle as {"keys": [[time, degrees], ...]}.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "services/panels/panel.h"

namespace sim {

// What the control holds in that form; null for a button, which holds nothing.
nlohmann::json controlValueJson(Panel& panel, uint32_t id);

// Sets the control at `path` to `value` as a user would (a plain angle drops the keys it had);
// returns a note when the control keeps another value than given (keptOtherwise), else empty.
// SimError naming the control for a value it does not take.
std::string applyControlValue(Panel& panel, const std::string& path, const nlohmann::json& value);

} // namespace sim
