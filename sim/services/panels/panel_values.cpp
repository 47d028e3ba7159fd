/*
 * Converts panel controls to JSON values and back. Saving picks the form by the control's type,
 * and loading turns a plain value into the same "LABEL=VALUE" text a user would type, so both ways
 * of setting share one set of checks. Keyed angles have no such text and go straight to the panel
 * after their own validation. Errors come out as SimError with the control's path in them.
 */
#include "services/panels/panel_values.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <utility>
#include <vector>

#include "rules/host_rules.h"
#include "services/panels/panel_text.h"

namespace sim {

namespace {

using json = nlohmann::json;

// The shortest decimal of an angle in degrees that sets the same radians again (30, not
// 29.999999999999996), so that a saved control loads as exactly what was saved.
double shortestDegrees(double degrees)
{
    // Tries ever more digits until the result gives the very same radians: 12.5 fails as 10 and as
    // 12, then succeeds with three digits. Seventeen digits reproduce any finite double, so only a
    // NaN, which equals nothing, gets past the loop.
    const double radians = degrees * (std::numbers::pi / 180.0);
    for (int digits = 1; digits <= 17; ++digits) {
        char text[40];
        std::snprintf(text, sizeof text, "%.*g", digits, degrees);
        const double shorter = std::strtod(text, nullptr);
        if (shorter * (std::numbers::pi / 180.0) == radians) return shorter;
    }
    return degrees;
}

std::vector<std::pair<double, double>> angleKeys(const json& value, const std::string& path)
{
    const auto fail = [&path](const std::string& what) { throw SimError("control \"" + path + "\": " + what); };
    for (auto field = value.begin(); field != value.end(); ++field)
        if (field.key() != "keys") fail("a keyed control holds only \"keys\", not \"" + field.key() + "\"");
    // The test for the field comes first, since reading a missing key of a const json object is
    // undefined.
    if (!value.contains("keys") || !value["keys"].is_array() || value["keys"].empty())
        fail("expected {\"keys\": [[time, degrees], ...]}");
    std::vector<std::pair<double, double>> keys;
    for (const json& key : value["keys"]) {
        if (!key.is_array() || key.size() != 2 || !key[0].is_number() || !key[1].is_number())
            fail("a key is [time, degrees], got " + key.dump());
        const double time = key[0].get<double>(), degrees = key[1].get<double>();
        // Must come before the order test: a NaN time compares false with everything and would
        // pass it.
        if (!std::isfinite(time) || !std::isfinite(degrees)) fail("a key's time and value are finite numbers");
        // Times must rise strictly; two keys at one time are refused, not merged.
        if (!keys.empty() && time <= keys.back().first) fail("the keys' times must rise");
        keys.emplace_back(time, degrees);
    }
    return keys;
}

// The value as "LABEL=VALUE" takes it.
std::string settingText(const json& value, const std::string& path)
{
    if (value.is_boolean()) return value.get<bool>() ? "on" : "off";
    if (value.is_string()) return value.get<std::string>();
    // The number keeps its JSON spelling, so 30.0 becomes "30.0", which an angle takes but an
    // integer control refuses.
    if (value.is_number()) return value.dump();
    throw SimError("control \"" + path + "\": expected a number, a text, on/off or {\"keys\": ...}, got " +
                   value.dump());
}

} // namespace

json controlValueJson(Panel& panel, uint32_t id)
{
    const PanelControlModel* c = panel.control(id);
    if (c == nullptr || c->isButton()) return nullptr;
    if (c->isAngle()) {
        if (!panel.angleAnimated(id)) {
            const std::optional<double> degrees = panel.angleDegrees(id);
            // An empty json is null, the same answer as for a control without a value.
            return degrees ? json(shortestDegrees(*degrees)) : json();
        }
        json keys = json::array();
        for (const auto& [time, degrees] : panel.angleKeysDegrees(id)) keys.push_back({time, shortestDegrees(degrees)});
        return {{"keys", keys}};
    }
    const std::optional<int32_t> value = panel.intValue(id);
    if (!value) return nullptr;
    if (c->type == "iBoolean") return *value != 0 ? "on" : "off";
    if (c->isPopup()) return shownValue(panel, id);
    return *value;
}

std::string applyControlValue(Panel& panel, const std::string& path, const json& value)
{
    // The "(keys)" text only stands in for the value in error messages. settingText runs outside
    // the try because its own error already names the control.
    const std::string setting = path + "=" + (value.is_object() ? std::string("(keys)") : settingText(value, path));
    try {
        const uint32_t id = findControl(panel, path);
        const PanelControlModel& c = *panel.control(id);
        if (value.is_object()) {
            if (!c.isAngle()) throw SimError("only an angle takes keys");
            panel.setAngleKeysByUser(id, angleKeys(value, path));
            return {};
        }
        // An empty key list removes the animation before the plain angle is set below.
        if (c.isAngle() && panel.angleAnimated(id)) panel.setAngleKeysByUser(id, {});
    } catch (const SimError& error) {
        throw SimError("setting \"" + setting + "\": " + error.what());
    }
    // Stays outside the try: applySetting puts the setting in front of its errors itself, and they
    // would otherwise carry it twice.
    applySetting(panel, setting);
    return keptOtherwise(panel, setting);
}

} // namespace sim
