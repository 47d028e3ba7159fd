// A panel's hint lists: each hint read by its tag (the low byte gives the count of fixed
// arguments; bit 0x80 means a 0-ended id list follows them) and applied by its tag's handler.
#include "services/panels/panel.h"

#include <string>
#include <vector>

#include "services/panels/panel_checks.h"

namespace sim {

using namespace panel_checks;

// One hint as read from a list: its tag, its fixed arguments and its id list, and how messages
// name it ("LWXPanel hint 0x3d000f01").
struct PanelHint {
    uintptr_t tag;
    // Both lists refer to buffers that applyHints() refills for the next hint, so a handler must
    // copy what it wants to keep.
    const std::vector<uintptr_t>& args;
    const std::vector<uint32_t>& list;
    std::string what;
};

// The handlers of the hints a panel knows, one per tag (a friend of Panel).
struct PanelHintHandlers {
    using Handler = void (*)(Panel& panel, const PanelHint& hint);
    struct Row {
        uintptr_t tag;
        Handler apply;
    };
    static const Row kRows[];

    // Controls and groups are looked up by the same kind of id, so a hint that accepts either
    // needs both searches.
    static bool isControlOrGroup(const Panel& panel, uint32_t id)
    {
        return panel.control(id) != nullptr || panel.group(id) != nullptr;
    }

    // Reports each unknown id but removes none and returns nothing; if violation() returns, the
    // caller goes on with the full list.
    static void requireMembers(const Panel& panel, const PanelHint& hint, bool groupsOnly)
    {
        for (uint32_t id : hint.list)
            if (groupsOnly ? panel.group(id) == nullptr : !isControlOrGroup(panel, id))
                violation(hint.what + " lists " + hex(id) + ", which is no " +
                          (groupsOnly ? "group" : "control or group") + " of the panel");
    }

    // Passes the verdict back so that a caller can report and leave in one condition.
    static bool requireType(const Panel& panel, const PanelHint& hint, const PanelControlModel& c, bool fits,
                            const char* wanted)
    {
        if (!fits) violation(hint.what + " on " + panel.place(c.id) + ", a \"" + c.type + "\" control, not " + wanted);
        return fits;
    }

    static void changeNotify(Panel& panel, const PanelHint& hint)
    {
        // One callback serves the whole panel, and a later hint replaces it. Null is reported but
        // stored, which leaves user changes without a notification.
        panel.notify_ = functionArgument<PanelNotifyFunc>(hint.args[0]);
        if (panel.notify_ == nullptr) violation(hint.what + " without a callback");
    }

    static void label(Panel& panel, const PanelHint& hint)
    {
        const char* text = reinterpret_cast<const char*>(hint.args[1]);
        const uint32_t id = static_cast<uint32_t>(hint.args[0]);
        // A control is tried before a group, so it gets the label if both have the id. The text is
        // copied, and a group must have been made by an earlier hint to be found.
        if (text == nullptr) violation(hint.what + " for " + hex(id) + " without a text");
        else if (PanelControlModel* c = panel.findControl(id)) c->label = text;
        else if (PanelGroup* g = panel.findGroup(id)) g->label = text;
        else violation(hint.what + " names " + hex(id) + ", which is no control or group of the panel");
    }

    static void minimum(Panel& panel, const PanelHint& hint)
    {
        // The word is read as signed before it is narrowed, so a negative minimum such as -10
        // survives. The minimum alone limits nothing; keptInHints() also wants the low clamp.
        if (PanelControlModel* c = panel.hintedControl(hint.tag, hint.args[0]))
            if (requireType(panel, hint, *c, c->type == "integer", "an integer"))
                c->minimum = static_cast<int32_t>(static_cast<intptr_t>(hint.args[1]));
    }

    static void hardMinMax(Panel& panel, const PanelHint& hint)
    {
        if (PanelControlModel* c = panel.hintedControl(hint.tag, hint.args[0]))
            if (requireType(panel, hint, *c, c->type == "integer", "an integer")) {
                // These are flags, not limits. They may come before or after the minimum, as the
                // two are combined only when a user sets a value.
                c->clampLow = hint.args[1] != 0;
                c->clampHigh = hint.args[2] != 0;
            }
    }

    static void strings(Panel& panel, const PanelHint& hint)
    {
        PanelControlModel* c = panel.hintedControl(hint.tag, hint.args[0]);
        if (c == nullptr || !requireType(panel, hint, *c, c->isPopup(), "a popup")) return;
        const auto* strings = reinterpret_cast<const char* const*>(hint.args[1]);
        if (strings == nullptr) {
            violation(hint.what + " on " + panel.place(c->id) + " without strings");
            return;
        }
        // Starts a fresh list, so a repeated hint replaces the strings and does not add to them.
        // Even an array with no strings leaves a list here, which keeps popupEntries() from using
        // callbacks.
        c->popStrings.emplace();
        // The array ends at a null pointer. The texts are copied, so the module's array is not
        // needed after the hint.
        for (; *strings != nullptr; ++strings) c->popStrings->push_back(*strings);
    }

    static void popFunctions(Panel& panel, const PanelHint& hint)
    {
        PanelControlModel* c = panel.hintedControl(hint.tag, hint.args[0]);
        if (c == nullptr || !requireType(panel, hint, *c, c->isPopup(), "a popup")) return;
        // Both are stored even if one is null; popupEntries() then gives no entries unless strings
        // were supplied.
        c->popCount = functionArgument<PanelPopCountFunc>(hint.args[1]);
        c->popName = functionArgument<PanelPopNameFunc>(hint.args[2]);
        if (c->popCount == nullptr || c->popName == nullptr)
            violation(hint.what + " on " + panel.place(c->id) + " without both callbacks");
    }

    static void button(Panel& panel, const PanelHint& hint)
    {
        PanelControlModel* c = panel.hintedControl(hint.tag, hint.args[0]);
        if (c == nullptr || !requireType(panel, hint, *c, c->isButton(), "a button")) return;
        // The callback gets the panel's handle and the control's id, so one function can serve
        // several buttons.
        c->button = functionArgument<PanelButtonFunc>(hint.args[1]);
        if (c->button == nullptr) violation(hint.what + " on " + panel.place(c->id) + " without a callback");
    }

    static void enable(Panel& panel, const PanelHint& hint)
    {
        PanelControlModel* controller = panel.hintedControl(hint.tag, hint.args[0]);
        if (controller == nullptr) return;
        // The map is kept as a pointer and read anew at each rule check, so the module's array
        // must outlive its use by the panel.
        const auto* map = reinterpret_cast<const int32_t*>(hint.args[3]);
        // A map is read by the controller's value, so it needs a bounded choice.
        if (map != nullptr && !controller->isPopup() && controller->type != "iBoolean") {
            violation(hint.what + ": a map on " + panel.place(controller->id) + ", which has no fixed choices");
            return;
        }
        if (hint.list.empty()) violation(hint.what + " on " + panel.place(controller->id) + " enables nothing");
        requireMembers(panel, hint, false);
        // Rules are filed under the controls they govern, not under the controller, because
        // failingRule() starts from the governed control. Further hints add rules, and all of them
        // must hold.
        for (uint32_t id : hint.list) panel.enableRules_[id].push_back({controller->id, map});
    }

    static void group(Panel& panel, const PanelHint& hint)
    {
        const uint32_t id = static_cast<uint32_t>(hint.args[0]);
        if (panel.control(id) != nullptr) violation(hint.what + ": group " + hex(id) + " has a control's id");
        // Members may be groups, but only ones that already exist, so an inner group must be
        // hinted before the outer one.
        requireMembers(panel, hint, false);
        // A member held by this same group is fine, which lets a module state a group again. Being
        // in another group is reported, since groupOf() can return just one holder.
        for (uint32_t member : hint.list)
            if (const PanelGroup* holder = panel.groupOf(member); holder != nullptr && holder->id != id)
                violation(hint.what + ": " + panel.place(member) + " is in group " + hex(holder->id) + " already");
        // A repeated group gets the new members in place of the old and keeps its label. A new one
        // has no label until a label hint names it.
        if (PanelGroup* existing = panel.findGroup(id)) existing->members = hint.list;
        else panel.groups_.push_back({id, "", hint.list});
    }

    static void tabs(Panel& panel, const PanelHint& hint)
    {
        // Only groups can be tabs, and they must have been hinted earlier. Each such hint adds a
        // tab set, even if the id was used before.
        requireMembers(panel, hint, true);
        panel.tabSets_.push_back({static_cast<uint32_t>(hint.args[0]), hint.list});
    }

    static void divider(Panel& panel, const PanelHint& hint)
    {
        // The fixed argument names the control; any ids listed after it are treated alike.
        std::vector<uint32_t> ids{static_cast<uint32_t>(hint.args[0])};
        ids.insert(ids.end(), hint.list.begin(), hint.list.end());
        // One handler serves both divider tags: the comparison is true for the adding tag and
        // false for the removing one. An unknown id is reported and the rest still apply.
        for (uint32_t id : ids)
            if (PanelControlModel* c = panel.hintedControl(hint.tag, id)) c->dividerAfter = hint.tag == kHintDividerAdd;
    }

    static void left(Panel& panel, const PanelHint& hint)
    {
        if (hint.list.empty()) violation(hint.what + " lists no control");
        else if (PanelControlModel* c = panel.hintedControl(hint.tag, hint.list.front())) c->leftAligned = true;
    }

    static void narrow(Panel& panel, const PanelHint& hint)
    {
        if (hint.list.empty()) violation(hint.what + " lists no control");
        // Unknown ids are reported one by one and do not stop the rest from being marked.
        for (uint32_t id : hint.list)
            if (PanelControlModel* c = panel.hintedControl(hint.tag, id)) c->narrow = true;
    }
};

// A tag is accepted only if it has a row here, so a new hint needs a handler and a row. The
// handler may index no more arguments than the tag's low byte promises.
const PanelHintHandlers::Row PanelHintHandlers::kRows[] = {
    {kHintChangeNotify, changeNotify},
    {kHintLabel, label},
    {kHintMinimum, minimum},
    {kHintHardMinMax, hardMinMax},
    {kHintStrings, strings},
    {kHintPopFunctions, popFunctions},
    {kHintButton, button},
    {kHintEnable, enable},
    {kHintGroup, group},
    {kHintTabs, tabs},
    {kHintDividerAdd, divider},
    {kHintDividerRemove, divider},
    {kHintLeft, left},
    {kHintNarrow, narrow},
};

void Panel::applyHints(uint32_t id, const uintptr_t* hints)
{
    // The id is only checked, and 0 skips the check. The hints carry their own targets, so an
    // unknown id does not stop them from being applied.
    if (id != 0 && control(id) == nullptr && group(id) == nullptr)
        violation("LWXPanel hint for " + hex(id) + ", which is no control or group of the panel");
    if (hints == nullptr) {
        violation("LWXPanel hint without a hint list");
        return;
    }
    std::vector<uintptr_t> args;
    std::vector<uint32_t> list;
    // The end mark is looked for only where a tag is due, so an argument or a listed id equal to
    // it does not cut the list short.
    for (const uintptr_t* word = hints; *word != kHintEnd;) {
        const uintptr_t tag = *word++;
        const uint32_t countByte = tag & 0xff;
        // A low byte of 0x84, for example, means four fixed arguments and then an id list, while
        // 0x01 means one argument and no list.
        const size_t fixed = countByte & 0x7f;
        args.assign(word, word + fixed);
        word += fixed;
        // The buffer is reused, so without this a hint that has no list would see the ids of the
        // one before.
        list.clear();
        if (countByte & 0x80) {
            while (*word != 0) list.push_back(static_cast<uint32_t>(*word++));
            // Steps over the 0 that ends the ids; otherwise it would be read as the next tag.
            ++word;
        }
        // The words were consumed by the tag's own count, so even after an unknown tag the walk
        // goes on at the right place.
        applyHint(tag, args, list);
    }
}

PanelControlModel* Panel::hintedControl(uintptr_t tag, uintptr_t id)
{
    // The lookup uses the low 32 bits, while the message shows the whole word. A null result has
    // been reported, so handlers just skip the control.
    PanelControlModel* c = findControl(static_cast<uint32_t>(id));
    if (c == nullptr)
        violation("LWXPanel hint " + hex(tag) + " names " + hex(id) + ", which is no control of the panel");
    return c;
}

void Panel::applyHint(uintptr_t tag, const std::vector<uintptr_t>& args, const std::vector<uint32_t>& list)
{
    // The first row with the tag handles the hint. Handlers index args unchecked because the
    // matched tag itself fixed how many there are; enable() reads args[3], so its tag must promise
    // at least four.
    for (const PanelHintHandlers::Row& row : PanelHintHandlers::kRows)
        if (row.tag == tag) return row.apply(*this, {tag, args, list, "LWXPanel hint " + hex(tag)});
    violation("LWXPanel hint with the unknown tag " + hex(tag));
}

} // namespace sim
