// What `set` changes of an item itself, by the names a user types: any item's Position, Rotation
// (heading, pitch, bank in degrees), Scale, Parent and Target; a light item's own Intensity,
// Color, Range and Falloff, which every light has, plug-in or not. A plug-in light's other
// settings go through its panel (set_command.cpp).
#pragma once

#include <optional>
#include <string>

namespace sim {
class Host;
struct Item;
}

namespace sim::cli {

// Whether "LABEL=VALUE" names one of the item's own properties.
bool isItemSetting(const std::string& setting);

// Applies an item setting: the value, or with `time` a key at that time (a keyed value without
// --time is refused: the plain value would be lost). Warnings (a colour on the 0-255 scale) go to
// the host. SimError naming the setting for a value the property does not take.
void applyItemSetting(Host& host, Item& item, const std::string& setting, const std::optional<double>& time);

} // namespace sim::cli
