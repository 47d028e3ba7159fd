/*
 * Changes an item's own properties from a "LABEL=VALUE" text. A table pairs each label with the
 * function that applies it and tells whether only lights take it; the part before the first '=' is
 * looked up there, and the rest goes to the function together with the host, the item and the key
 * time. All but Parent and Falloff end in one shared step that sets a key or replaces the plain
 * value; those two refuse a time. A refused value throws a SimError that starts with the whole
 * setting.
 */
#include "cli/set_item.h"

#include <cmath>
#include <exception>
#include <vector>

#include "cli/commands.h"
#include "layout/host.h"
#include "render/scene_warnings.h"
#include "rules/name_hints.h"

namespace sim::cli {

namespace {

// What a property's apply is given: the item, the value typed, the setting for messages, the
// time of the key (none: the plain value) and the host for warnings and the other items.
struct Edit {
    // All references: `value` is a local of applyItemSetting, so an Edit must not be kept after
    // the apply call.
    Host& host;
    Item& item;
    const std::string& value;
    const std::string& setting;
    const std::optional<double>& time;

    // Being noreturn lets functions that return a value or a reference end on it.
    [[noreturn]] void fail(const std::string& what) const { throw SimError("setting \"" + setting + "\": " + what); }
};

struct ItemSetting {
    const char* label;
    bool lightsOnly;
    void (*apply)(const Edit& edit);
};

// stod stops at the first character it cannot use, so the length is compared: "10m" uses 2 of 3
// characters and is refused. "inf" and "nan" do parse and fall to isfinite. What stod throws, for
// no number or one out of range, ends in the same message.
double finiteNumber(const Edit& edit, bool positive)
{
    try {
        size_t used = 0;
        const double number = std::stod(edit.value, &used);
        if (used == edit.value.size() && std::isfinite(number) && (!positive || number > 0.0)) return number;
    } catch (const std::exception&) {
    }
    edit.fail(std::string("expected ") + (positive ? "a number above 0" : "a finite number") + ", got \"" +
              edit.value + "\"");
}

// The value, or a key at --time; a keyed value is not given a plain value (its keys would hide it).
template <typename T>
void setTrack(const Edit& edit, Track<T>& track, const T& value)
{
    if (edit.time) return track.setKey(*edit.time, value);
    if (!track.keys.empty())
        edit.fail("the value has " + std::to_string(track.keys.size()) +
                  " key(s): give --time T to set the key at T, or edit them in the scene file");
    track.value = value;
}

Vec3 triple(const Edit& edit) { return parseTriple(edit.value, "setting \"" + edit.setting + "\""); }

// Without --time, the scene's own time decides where things stand.
double editTime(const Edit& edit) { return edit.time.value_or(edit.host.scene().time); }

Item& namedItem(const Edit& edit, const std::string& name)
{
    if (Item* item = edit.host.scene().items.find(name)) return *item;
    std::vector<std::string> names;
    for (const auto& item : edit.host.scene().items.items()) names.push_back(item->name);
    edit.fail("no item named \"" + name + "\"" + nameHint(name, names, "items:"));
}

void setParent(const Edit& edit)
{
    if (edit.time) edit.fail("a parent has no keys; leave out --time");
    if (edit.value == "(none)") {
        edit.item.parent = nullptr;
        return;
    }
    Item& parent = namedItem(edit, edit.value);
    // Climbs from the new parent to the root. If B is below A, giving A the parent B meets A on
    // the second step and is refused; an item as its own parent is met on the first. Chains thus
    // keep ending in null, which this loop itself relies on.
    for (const Item* up = &parent; up != nullptr; up = up->parent)
        if (up == &edit.item) edit.fail("\"" + parent.name + "\" is \"" + edit.item.name + "\" or below it: a loop");
    edit.item.parent = &parent;
}

// The target is not stored: the rotation is worked out once, from where things are at the edit's
// time, so moving the target later does not turn the item.
void setTarget(const Edit& edit)
{
    const Item& target = namedItem(edit, edit.value);
    const double time = editTime(edit);
    const std::optional<Vec3> rotation = rotationToward(edit.item, worldFrame(target, time).position, time);
    if (!rotation) edit.fail("\"" + target.name + "\" is where \"" + edit.item.name + "\" is: there is no way to turn");
    setTrack(edit, edit.item.rotation, *rotation);
}

void setColor(const Edit& edit)
{
    const Vec3 color = triple(edit);
    for (double component : color)
        if (component < 0.0) edit.fail("a colour's components are 0 or more");
    const std::string warning = byteScaleColorWarning(color, "setting \"" + edit.setting + "\"");
    // Only a warning: the colour is still set as typed.
    if (!warning.empty()) edit.host.warn(warning);
    setTrack(edit, edit.item.light.color, color);
}

void setFalloff(const Edit& edit)
{
    if (edit.time) edit.fail("a falloff has no keys; leave out --time");
    for (int32_t kind = 0; kind < 4; ++kind)
        if (edit.value == kFalloffNames[kind]) {
            // The index into kFalloffNames is what the light stores, so the order of the names
            // matters.
            edit.item.light.falloff = kind;
            return;
        }
    edit.fail("no falloff \"" + edit.value + "\"" + nameHint(edit.value, {kFalloffNames, kFalloffNames + 4}));
}

const ItemSetting kItemSettings[] = {
    {"Position", false, [](const Edit& e) { setTrack(e, e.item.position, triple(e)); }},
    {"Rotation", false, [](const Edit& e) { setTrack(e, e.item.rotation, triple(e)); }},
    {"Scale", false, [](const Edit& e) { setTrack(e, e.item.scale, triple(e)); }},
    {"Parent", false, setParent},
    {"Target", false, setTarget},
    {"Intensity", true, [](const Edit& e) { setTrack(e, e.item.light.intensity, finiteNumber(e, false)); }},
    {"Color", true, setColor},
    {"Range", true, [](const Edit& e) { setTrack(e, e.item.light.range, finiteNumber(e, true)); }},
    {"Falloff", true, setFalloff},
};

// Labels must match exactly, case included; null sends the setting to the panel in `set`.
// Splitting at the first '=' leaves any later one in the value.
const ItemSetting* itemSetting(const std::string& setting)
{
    const size_t equals = setting.find('=');
    if (equals == std::string::npos) return nullptr;
    const std::string label = setting.substr(0, equals);
    for (const ItemSetting& known : kItemSettings)
        if (label == known.label) return &known;
    return nullptr;
}

} // namespace

bool isItemSetting(const std::string& setting) { return itemSetting(setting) != nullptr; }

void applyItemSetting(Host& host, Item& item, const std::string& setting, const std::optional<double>& time)
{
    const ItemSetting* known = itemSetting(setting);
    if (known == nullptr) throw SimError("setting \"" + setting + "\": not an item's own setting");
    // A known label implies an '=', so find cannot fail here.
    const std::string value = setting.substr(setting.find('=') + 1);
    const Edit edit{host, item, value, setting, time};
    // Checked before apply, so the light functions change only lights.
    if (known->lightsOnly && item.type != kItemLight) edit.fail("\"" + item.name + "\" is not a light");
    known->apply(edit);
}

} // namespace sim::cli
