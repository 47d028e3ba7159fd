// A panel as a user sees it, in text, and settings given as a user gives them.
//
// The text shows the controls in the panel's order, those of a group under its label and the
// groups of a tab set as tabs, with each control's value (a popup's entry text, "on"/"off", an
// angle in degrees), "disabled" where an enable rule does not hold, a popup's entries, and the
// divider lines the hints add after controls. Reading a popup's entries calls the module's entry
// callbacks, as Layout does when it draws the panel.
//
// A user names a control by its label, under its tab's or group's label when it has one
// ("Front/Mode"); a bare label serves when only one control has it.
#pragma once

#include <cstdint>
#include <string>

#include "services/panels/panel.h"

namespace sim {

std::string panelText(Panel& panel);

// What the control shows: "4", "on", "Spherical Map", "30 deg", "(button)", "(no value)".
std::string shownValue(Panel& panel, uint32_t id);

// The path a user names a control by: the labels of the groups holding it, then its own label.
std::string controlPath(const Panel& panel, uint32_t id);

// The control a path (or a unique bare label) names; SimError when none or several do.
uint32_t findControl(const Panel& panel, const std::string& path);

// Applies "LABEL=VALUE" as a user would: an integer, "on"/"off", a popup's entry text, an angle
// in degrees, or "press" for a button. Returns what the change notification returned (0 for a
// button). SimError naming the setting for anything a user could not do.
int32_t applySetting(Panel& panel, const std::string& setting);

// After applySetting: what the control keeps when it is not what the setting gave (a whole number
// below the control's least is kept at the least), as a note for the user: "the control keeps 1
// (its least value is 1)"; empty when the control keeps what was given.
std::string keptOtherwise(Panel& panel, const std::string& setting);

} // namespace sim
