/*
 * Turns a panel into aligned text and carries out settings typed as text. For the text, a builder
 * first flattens controls, nested groups and tab sets into rows, and a second pass measures the
 * columns and prints them. For a setting, the label part is resolved to a control id through the
 * same paths the error messages list, and the value part is parsed by the control's type before it
 * goes to the panel. The panel holds all lasting state; the check for a kept value reads it back,
 * so it has to run after the setting was applied.
 */
#include "services/panels/panel_text.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

#include "rules/host_rules.h"
#include "scene/scene_file.h"
#include "rules/name_hints.h"

namespace sim {

namespace {

// One line of the text: a control, a tab or group heading, or a divider.
struct Row {
    enum Kind { kControl, kHeading, kDivider };
    Row(Kind k, int d, uint32_t i = 0, std::string l = {}) : kind(k), depth(d), id(i), label(std::move(l)) {}
    Kind kind;
    int depth;
    uint32_t id;
    // The text columns after the label; headings and dividers leave them empty.
    std::string label, value, state, choices;
};

// Lays the panel out as rows, each control and group at most once. Serves for one build, since
// that hands its rows away.
class RowBuilder {
public:
    explicit RowBuilder(Panel& panel) : panel_(panel) {}

    std::vector<Row> build()
    {
        // The first control met from a group brings the whole outermost group in at that point.
        // The group's other controls are then already in placed_ and are skipped when the loop
        // reaches them.
        for (const PanelControlModel& c : panel_.controls()) {
            if (placed_.count(c.id)) continue;
            uint32_t top = outermostGroup(c.id);
            if (top == 0) {
                addControl(c.id, 0);
            } else if (const PanelTabSet* tabs = panel_.tabSetOf(top)) {
                // All groups of the tab set are written together, even those whose controls come
                // much later in the panel's order.
                for (uint32_t tab : tabs->groups) addGroup(tab, 0, true);
            } else {
                addGroup(top, 0, false);
            }
        }
        // rows_ is a member, so without the move it would be copied; the builder is spent
        // afterwards.
        return std::move(rows_);
    }

private:
    // Climbs from the control to the group that no other group holds. Returns 0 for a control in
    // no group, so 0 cannot serve as a group's id here.
    uint32_t outermostGroup(uint32_t id) const
    {
        uint32_t top = 0;
        for (const PanelGroup* g = panel_.groupOf(id); g != nullptr && top != g->id; g = panel_.groupOf(g->id))
            top = g->id;
        return top;
    }

    void addDivider(int depth)
    {
        if (!rows_.empty() && rows_.back().kind == Row::kDivider) return;
        rows_.emplace_back(Row::kDivider, depth);
    }

    void addControl(uint32_t id, int depth)
    {
        const PanelControlModel* c = panel_.control(id);
        // Controls and groups are recorded in the same set, which relies on their ids not
        // overlapping.
        if (c == nullptr || !placed_.insert(id).second) return;
        Row row(Row::kControl, depth, id, c->label);
        if (c->isPopup()) {
            // Entries first: their callbacks may change the value shown.
            std::string entries;
            for (const std::string& entry : panel_.popupEntries(id)) entries += (entries.empty() ? "" : " | ") + entry;
            row.choices = "choices: " + entries;
        }
        row.value = shownValue(panel_, id);
        row.state = panel_.enabled(id) ? "" : "disabled";
        rows_.push_back(std::move(row));
        if (c->dividerAfter) addDivider(depth);
    }

    void addGroup(uint32_t id, int depth, bool tab)
    {
        const PanelGroup* g = panel_.group(id);
        // The group is marked before its members are visited, so a group that holds itself,
        // directly or through others, does not recurse without end.
        if (g == nullptr || !placed_.insert(id).second) return;
        std::string label = g->label.empty() ? "(group)" : g->label;
        rows_.emplace_back(Row::kHeading, depth, id, tab ? "[" + label + "]" : label + ":");
        for (uint32_t member : g->members) {
            // Members mix groups and controls under plain ids; one that the panel knows as a group
            // is taken as a nested heading, anything else as a control.
            if (panel_.group(member) != nullptr) addGroup(member, depth + 1, false);
            else addControl(member, depth + 1);
        }
    }

    Panel& panel_;
    std::vector<Row> rows_;
    std::set<uint32_t> placed_;
};

std::string padded(const std::string& text, size_t width)
{
    // Width is counted in bytes, and text already as wide as the column is returned whole, not
    // cut.
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string formatDegrees(double degrees)
{
    char text[32];
    // %g keeps six significant digits and drops trailing zeros: 30.0 shows as 30, 33.33333333 as
    // 33.3333. This is for display only; saving needs more digits.
    std::snprintf(text, sizeof text, "%g", degrees);
    return text;
}

std::string trimmed(const std::string& text)
{
    // Only spaces and tabs count as blank. For "  4 " the first and last other characters are both
    // at 2, so one character is taken; text of blanks alone gives an empty string.
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

int32_t parseInteger(const std::string& text)
{
    // stoll stops quietly at the first character it cannot use, so the count it read must equal
    // the length: "12x" reads 2 of 3 and is refused. A failed conversion leaves the count at 0,
    // which would match an empty text, hence the separate test for that.
    size_t used = 0;
    long long value = 0;
    try {
        value = std::stoll(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (text.empty() || used != text.size() || value < INT32_MIN || value > INT32_MAX)
        throw SimError("\"" + text + "\" is not a whole number");
    return static_cast<int32_t>(value);
}

// A number as written: one too small for a double's normal range (1e-320) is the subnormal (or
// zero) it rounds to, as a number read from a scene file is; one too large is not finite.
double parseNumber(const std::string& text)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
    // otherwise be taken for this number's.
    errno = 0;
    const double value = std::strtod(begin, &end);
    // ERANGE can mean too large or too small. Only the size of the result tells them apart: huge
    // for overflow, close to zero for underflow, which is accepted.
    const bool overflow = errno == ERANGE && std::abs(value) > 1.0;
    if (text.empty() || end != begin + text.size())
        throw SimError("\"" + text + "\" is not a number");
    // strtod also reads "inf" and "nan" without a range error, so the result itself is tested too.
    if (overflow || !std::isfinite(value)) throw SimError("\"" + text + "\" is not a finite number");
    return value;
}

} // namespace

std::string shownValue(Panel& panel, uint32_t id)
{
    const PanelControlModel* c = panel.control(id);
    if (c == nullptr) return "(no control)";
    if (c->isButton()) return "(button)";
    if (c->isAngle()) {
        std::optional<double> degrees = panel.angleDegrees(id);
        if (!degrees) return "(no value)";
        return formatDegrees(*degrees) + " deg" + (panel.angleAnimated(id) ? " (keyed)" : "");
    }
    std::optional<int32_t> value = panel.intValue(id);
    if (!value) return "(no value)";
    if (c->type == "iBoolean") return *value != 0 ? "on" : "off";
    if (c->isPopup()) {
        std::vector<std::string> entries = panel.popupEntries(id);
        // A value outside the entry list is shown by its number: 7 in a popup of five entries
        // gives "(entry 7)".
        if (*value >= 0 && size_t(*value) < entries.size()) return entries[size_t(*value)];
        return "(entry " + std::to_string(*value) + ")";
    }
    return std::to_string(*value);
}

std::string panelText(Panel& panel)
{
    std::vector<Row> rows = RowBuilder(panel).build();
    size_t labelWidth = 0, valueWidth = 0, stateWidth = 0;
    for (const Row& row : rows)
        if (row.kind == Row::kControl) {
            // Only controls set the column widths; a long heading runs past them without pushing
            // the values right. Each depth takes two spaces, counted as part of the label.
            labelWidth = std::max(labelWidth, size_t(row.depth) * 2 + row.label.size());
            valueWidth = std::max(valueWidth, row.value.size());
            stateWidth = std::max(stateWidth, row.state.size());
        }
    std::string text;
    for (const Row& row : rows) {
        std::string indent(size_t(row.depth) * 2, ' ');
        std::string line;
        if (row.kind == Row::kDivider) {
            // The line ends where the value column does, but no earlier than column 8. With label
            // width 10, value width 4 and an indent of 2 it has 16 - 2 = 14 dashes. A divider has
            // the depth of the control before it, whose label width already includes that indent,
            // so the subtraction cannot wrap below zero.
            line = indent + std::string(std::max<size_t>(labelWidth + valueWidth + 2, 8) - indent.size(), '-');
        } else if (row.kind == Row::kHeading) {
            line = indent + row.label;
        } else {
            line = padded(indent + row.label, labelWidth + 2) + padded(row.value, valueWidth + 2);
            // With no disabled control in the panel, the state column is left out altogether.
            if (stateWidth > 0) line += padded(row.state, stateWidth + 2);
            line += row.choices;
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        text += line + "\n";
    }
    return text;
}

std::string controlPath(const Panel& panel, uint32_t id)
{
    const PanelControlModel* c = panel.control(id);
    std::string path = c != nullptr ? c->label : "";
    int depth = 0;
    // Goes from the innermost group outwards, putting each label in front, and skips groups
    // without one. The limit of 64 ends the walk if groups hold each other in a ring.
    for (const PanelGroup* g = panel.groupOf(id); g != nullptr && depth < 64; g = panel.groupOf(g->id), ++depth)
        if (!g->label.empty()) path = g->label + "/" + path;
    return path;
}

uint32_t findControl(const Panel& panel, const std::string& path)
{
    std::vector<uint32_t> byLabel;
    std::string known;
    for (const PanelControlModel& c : panel.controls()) {
        const std::string full = controlPath(panel, c.id);
        // A full path wins at once over bare labels, so an ungrouped "Mode" is found even when
        // "Front/Mode" exists too. Where two controls share a full path, the first in panel order
        // is taken.
        if (full == path) return c.id;
        if (c.label == path) byLabel.push_back(c.id);
        known += (known.empty() ? "\"" : ", \"") + full + "\"";
    }
    // Bare labels are judged only after the loop, because a later control may still match the full
    // path.
    if (byLabel.size() == 1) return byLabel.front();
    if (byLabel.empty()) {
        std::vector<std::string> paths;
        for (const PanelControlModel& c : panel.controls()) paths.push_back(controlPath(panel, c.id));
        throw SimError("the panel has no control \"" + path + "\"" + nameHint(path, paths, "controls:"));
    }
    std::string which;
    for (uint32_t id : byLabel) which += (which.empty() ? "\"" : ", \"") + controlPath(panel, id) + "\"";
    throw SimError("\"" + path + "\" names several controls; say which: " + which);
}

int32_t applySetting(Panel& panel, const std::string& setting)
{
    try {
        // The first equals sign splits the setting, so a value may contain further ones but a
        // label may not.
        const size_t equals = setting.find('=');
        if (equals == std::string::npos) throw SimError("expected LABEL=VALUE");
        const uint32_t id = findControl(panel, trimmed(setting.substr(0, equals)));
        const std::string value = trimmed(setting.substr(equals + 1));
        const PanelControlModel& c = *panel.control(id);
        if (c.isButton()) {
            if (value != "press") throw SimError("\"" + c.label + "\" is a button: its value is \"press\"");
            panel.pressByUser(id);
            return 0;
        }
        // The type decides how the value is read; what is neither button, angle, popup nor
        // iBoolean is taken as a whole number.
        if (c.isAngle()) return panel.setAngleByUser(id, parseNumber(value));
        if (c.isPopup()) return panel.chooseByUser(id, value);
        if (c.type == "iBoolean") {
            if (value != "on" && value != "off") throw SimError("\"" + c.label + "\" is on or off, not \"" + value + "\"");
            return panel.setByUser(id, value == "on" ? 1 : 0);
        }
        return panel.setByUser(id, parseInteger(value));
    } catch (const SimError& error) {
        // Errors from the lookup, the parsing and the panel's own setters all pass here, so each
        // names the whole setting.
        throw SimError("setting \"" + setting + "\": " + error.what());
    }
}

std::string keptOtherwise(Panel& panel, const std::string& setting)
{
    const size_t equals = setting.find('=');
    if (equals == std::string::npos) return {};
    const uint32_t id = findControl(panel, trimmed(setting.substr(0, equals)));
    const PanelControlModel& c = *panel.control(id);
    // Other types get no note. For an integer the text parses again here without error if
    // applySetting accepted it.
    if (c.type != "integer") return {};
    const int32_t given = parseInteger(trimmed(setting.substr(equals + 1)));
    const std::optional<int32_t> kept = panel.intValue(id);
    if (!kept || *kept == given) return {};
    // The reason is given only when the number was below the minimum. With a minimum of 1 and 0
    // given, the note reads: keeps 1 (its least value is 1), not 0. Any other difference is
    // reported without a reason.
    std::string why = c.minimum && given < *c.minimum ? " (its least value is " + std::to_string(*c.minimum) + ")" : "";
    return "\"" + c.label + "\" keeps " + std::to_string(*kept) + why + ", not " + std::to_string(given);
}

} // namespace sim
