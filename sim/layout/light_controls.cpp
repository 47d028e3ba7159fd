/*
 * Sets a light's panel controls by name, and shortens a saved light to what its server would not
 * produce unaided. Applying resolves the names to controls, sorts them as the panel does and sets
 * the values one by one. Shortening compares the light with a bare instance made from the same
 * item, by control values or by saved blocks. It works on the blocks already in the item's
 * settings, so the light's save has to come first.
 */
#include "layout/light_controls.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "layout/host.h"
#include "layout/panel_light.h"
#include "rules/host_rules.h"
#include "services/panels/panel_text.h"
#include "services/panels/panel_values.h"

namespace sim {

namespace {

using ordered_json = nlohmann::ordered_json;

// The place of each control in the panel's order.
size_t panelPlace(const Panel& panel, uint32_t id)
{
    const auto& controls = panel.controls();
    for (size_t i = 0; i < controls.size(); ++i)
        if (controls[i].id == id) return i;
    // An id the panel does not list gets the place past the end and sorts behind the listed ones.
    return controls.size();
}

void applyEach(Host& host, LightInstance& light, const ordered_json& controls, const std::string* place)
{
    Panel& panel = openLightPanel(host, light);
    std::vector<std::pair<uint32_t, std::string>> named; // control, the name the scene gave it
    // The names are all resolved before a value is set, so an unknown name throws with no control
    // changed.
    for (auto control = controls.begin(); control != controls.end(); ++control) {
        try {
            named.emplace_back(findControl(panel, control.key()), control.key());
        } catch (const SimError& error) {
            throw SimError((place != nullptr ? *place + ": " : std::string()) + error.what());
        }
    }
    // Controls at places 4 and 1 are applied as 1, then 4. The sort is stable, so two names that
    // lead to the same control keep the scene's order and the later value is applied last.
    std::stable_sort(named.begin(), named.end(), [&panel](const auto& a, const auto& b) {
        return panelPlace(panel, a.first) < panelPlace(panel, b.first);
    });
    for (const auto& [id, name] : named) {
        const std::string at = place != nullptr ? *place + "[" + nlohmann::json(name).dump() + "]" : std::string();
        std::string note;
        try {
            note = applyControlValue(panel, name, controls[name]);
        } catch (const SimError& error) {
            throw SimError((place != nullptr ? at + ": " : std::string()) + error.what());
        }
        if (place != nullptr && !note.empty()) host.warn(at + ": " + note);
    }
}

ordered_json controlValues(Panel& panel, uint32_t id) { return ordered_json(controlValueJson(panel, id)); }

// The controls to save: those the scene named, with their values now, then each enabled control
// that differs from the bare instance's, in the panel's order.
ordered_json changedControls(Host& host, LightInstance& light)
{
    Panel& panel = openLightPanel(host, light);
    ordered_json controls = ordered_json::object();
    std::vector<uint32_t> written;
    const ordered_json& given = light.item->light.controls;
    if (given.is_object())
        for (auto control = given.begin(); control != given.end(); ++control) {
            // The scene's own spelling stays the key, and the value is kept even where it equals
            // the default.
            const uint32_t id = findControl(panel, control.key());
            controls[control.key()] = controlValues(panel, id);
            written.push_back(id);
        }
    std::vector<std::pair<std::string, ordered_json>> values;
    for (const PanelControlModel& c : panel.controls())
        if (!c.isButton() && panel.enabled(c.id) && std::find(written.begin(), written.end(), c.id) == written.end())
            values.emplace_back(controlPath(panel, c.id), controlValues(panel, c.id));
    // The bare instance is ended by an explicit call, so the catch below repeats that call before
    // it rethrows.
    std::unique_ptr<LightInstance> bare = host.createBareInstance(*light.item);
    try {
        Panel& defaults = openLightPanel(host, *bare);
        // Looked up by path, not by the light's id, because this is another panel. With 8 in the
        // light and 4 in the bare instance the control is saved as 8; with 4 in both it is left
        // out, as is a null value.
        for (const auto& [path, value] : values)
            if (!value.is_null() && controlValues(defaults, findControl(defaults, path)) != value) controls[path] = value;
    } catch (...) {
        host.destroyBareInstance(*bare);
        throw;
    }
    host.destroyBareInstance(*bare);
    return controls;
}

bool sameBlockIn(const BlockTree& tree, const Block& block)
{
    const Block* same = tree.find(block.id);
    return same != nullptr && *same == block;
}

} // namespace

void applyControls(Host& host, LightInstance& light, const ordered_json& controls, const char* place)
{
    // A null pointer cannot make a std::string, so the text is empty then and null is passed on,
    // which keeps applyEach from warning and from prefixing errors.
    const std::string text = place != nullptr ? place : "";
    applyEach(host, light, controls, place != nullptr ? &text : nullptr);
}

void applyControls(Host& host, LightInstance& light, const ordered_json& controls, const std::string& place)
{
    applyEach(host, light, controls, &place);
}

void leaveOutDefaults(Host& host, LightInstance& light)
{
    LightProperties& properties = light.item->light;
    properties.settings.blocks.erase(
        std::remove_if(properties.settings.blocks.begin(), properties.settings.blocks.end(),
                       [](const Block& block) { return block.id == kNetworkBlock; }),
        properties.settings.blocks.end());
    light.fullSettings = properties.settings;
    // The blocks the light wrote; those it does not read follow them.
    const size_t written = properties.settings.blocks.size() - std::min(properties.settings.blocks.size(), light.unknownSettings.size());
    // With 7 blocks of which 2 are unknown, own takes the first 5. The std::min above keeps the
    // unsigned subtraction from wrapping when there are fewer blocks than unknown ones; own is
    // then empty.
    BlockTree own;
    own.blocks.assign(properties.settings.blocks.begin(), properties.settings.blocks.begin() + long(written));
    BlockTree kept;
    // A light without a panel keeps its blocks: there are no controls to name its settings by.
    const bool hasPanel = host.module().findServer(kClassLightInterface, properties.server) != nullptr;
    if (light.savedAsControls && hasPanel) {
        const ordered_json controls = changedControls(host, light);
        // A block that a bare instance saves with the same id and content from these controls
        // alone is dropped; one that differs or is absent there stays.
        const BlockTree given = host.bareSave(*light.item, nullptr, &controls);
        for (const Block& block : own.blocks)
            if (!sameBlockIn(given, block)) kept.blocks.push_back(block);
        // An empty result is stored as null only where the scene had no controls; a scene that
        // gave an empty object keeps one.
        properties.controls = controls.empty() && properties.controls.is_null() ? ordered_json() : controls;
    } else {
        const BlockTree defaults = host.bareSave(*light.item, nullptr, nullptr);
        const auto given = [&light](const Block& block) {
            return std::find(light.givenBlockIds.begin(), light.givenBlockIds.end(), block.id) != light.givenBlockIds.end();
        };
        for (const Block& block : own.blocks)
            if (given(block) || !sameBlockIn(defaults, block)) kept.blocks.push_back(block);
        // Short only when the light loads it as what it saved.
        if (host.bareSave(*light.item, &kept, nullptr) != own) kept = own;
    }
    // Appended only now, because the comparisons above deal with the light's own blocks.
    for (const Block& unknown : light.unknownSettings) kept.blocks.push_back(unknown);
    properties.settings = std::move(kept);
}

} // namespace sim
