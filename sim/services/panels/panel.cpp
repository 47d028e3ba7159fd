/*
 * Turns a module's calls on the service table into changes of a Panel, and a user's actions on it
 * into calls of the module's callbacks. A table call checks the thread, takes the bound Panels,
 * looks up its handle there and passes the work on. A user's change of value needs an existing,
 * enabled control; it is fitted to the hints, then set runs, then the notification. Values are
 * read back through get, so describe() and viewInstance() must come before a user can set one.
 * Misuse by the module goes to violation(); what a user cannot do throws SimError.
 */
#include "services/panels/panel.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <numbers>
#include <utility>

#include "rules/guards.h"
#include "rules/host_rules.h"
#include "services/panels/panel_checks.h"
#include "services/panels/panel_text.h"
#include "services/items/time_info.h"
#include "services/items/vparm.h"

namespace sim {

using namespace panel_checks;

namespace {

// The table's functions get no context argument, so this is how they reach their Panels.
// bindPanels() stores it, and ~Panels() clears it if it still points to the dying object.
std::atomic<Panels*> currentPanels{nullptr};


bool knownControlType(const std::string& type)
{
    return type == "integer" || type == "iBoolean" || type == "iPopChoice" || type == "vButton" ||
           type == "angle-env";
}

// The data type each control type takes; a button takes none.
const char* dataTypeFor(const std::string& controlType)
{
    // Null makes describe() report whatever data type a button is given, since no type can match
    // it.
    if (controlType == "vButton") return nullptr;
    return controlType == "angle-env" ? "angle-env" : "integer";
}

// ---- the "LWXPanel" table ----

Panels* boundPanels(const char* what)
{
    // The thread is checked before the pointer is read, so a call from the wrong thread is
    // reported even when nothing is bound.
    HostRules::instance().requireInterfaceThread(what);
    Panels* panels = currentPanels.load();
    if (panels == nullptr) violation(std::string(what) + " called with no panels bound");
    return panels;
}

// A null result has already been reported, here or in boundPanels(), so callers just skip their
// work and report nothing more.
Panel* livePanel(HostPanelId handle, const char* what)
{
    Panels* panels = boundPanels(what);
    if (panels == nullptr) return nullptr;
    Panel* panel = panels->find(handle);
    if (panel == nullptr)
        violation(std::string(what) + (handle ? " with an unknown or destroyed panel" : " with a null panel"));
    return panel;
}

HostPanelId panelCreate(int32_t type, const PanelControl* controls)
{
    Panels* panels = boundPanels("LWXPanel create");
    if (panels == nullptr) return nullptr;
    if (controls == nullptr) {
        violation("LWXPanel create without a control list");
        return nullptr;
    }
    // The handle is a serial number cast to a pointer type, not the panel's address; it means
    // something only to Panels::find() and Panels::destroy().
    return panels->create(type, controls).handle();
}

void panelHint(HostPanelId handle, uint32_t id, const uintptr_t* hints)
{
    if (Panel* panel = livePanel(handle, "LWXPanel hint")) panel->applyHints(id, hints);
}

void panelDescribe(HostPanelId handle, const PanelDataDesc* data, PanelGetFunc get, PanelSetFunc set)
{
    if (Panel* panel = livePanel(handle, "LWXPanel describe")) panel->describe(data, get, set);
}

void panelViewInstance(HostPanelId handle, void* instance)
{
    if (Panel* panel = livePanel(handle, "LWXPanel viewInst")) panel->viewInstance(instance);
}

void panelSetUserData(HostPanelId handle, uint32_t id, void* data)
{
    if (Panel* panel = livePanel(handle, "LWXPanel setData")) panel->setUserData(id, data);
}

void* panelUserData(HostPanelId handle, uint32_t id)
{
    Panel* panel = livePanel(handle, "LWXPanel getData");
    return panel != nullptr ? panel->userData(id) : nullptr;
}

void panelSetValue(HostPanelId handle, uint32_t id, const void* value)
{
    if (Panel* panel = livePanel(handle, "LWXPanel formSet")) panel->moduleSetValue(id, value);
}

// A named array, because guard takes the name as a template argument and a string literal cannot
// be one.
constexpr char kPanelName[] = "LWXPanel";

// Filled once by a lambda called on the spot, so that the table can be const although its entries
// are assigned one by one.
const PanelService panelTable = [] {
    PanelService t{};
    t.version = kUnreadInt;
    t.drawf = unreadPointer();
    t.create = panelCreate;
    guard<kPanelName, 3, "destroy">(t.destroy);
    t.describe = panelDescribe;
    t.hint = panelHint;
    t.getData = panelUserData;
    t.setData = panelSetUserData;
    guard<kPanelName, 8, "formGet">(t.formGet);
    t.formSet = panelSetValue;
    t.viewInst = panelViewInstance;
    guard<kPanelName, 11, "viewRefresh">(t.viewRefresh);
    guard<kPanelName, 12, "post">(t.post);
    guard<kPanelName, 13, "open">(t.open);
    return t;
}();

} // namespace

// ---- Panel ----

Panel::Panel(Panels& owner, HostPanelId handle, int32_t type, const PanelControl* controls)
    : owner_(owner), handle_(handle), type_(type)
{
    // A wrong type is reported, but if violation() returns the panel is still built and keeps the
    // type it was given.
    if (type != kPanelView) violation("LWXPanel create of type " + std::to_string(type) +
                                      "; layout-sim has only the view type " +
                                      std::to_string(kPanelView));
    // An entry with id 0 ends the list, so 0 is no control's id; failingRule() relies on this when
    // it uses 0 for "no holder".
    for (const PanelControl* c = controls; c->cid != 0; ++c) {
        // Such an entry is skipped, as the strings below are built from both pointers and cannot
        // be built from null.
        if (c->label == nullptr || c->ctrlclass == nullptr) {
            violation("LWXPanel create: control " + hex(c->cid) + " without a label or a type");
            continue;
        }
        if (!knownControlType(c->ctrlclass))
            violation("LWXPanel create: control " + hex(c->cid) + " has the unknown type \"" +
                      c->ctrlclass + "\"");
        // Tested before the control is added, or it would find itself. A repeated control is still
        // appended, but lookups by id return the first one.
        if (findControl(c->cid) != nullptr)
            violation("LWXPanel create: control " + hex(c->cid) + " is listed twice");
        PanelControlModel model;
        model.id = c->cid;
        model.label = c->label;
        model.type = c->ctrlclass;
        controls_.push_back(std::move(model));
    }
}

const PanelControlModel* Panel::control(uint32_t id) const
{
    for (const PanelControlModel& c : controls_)
        if (c.id == id) return &c;
    return nullptr;
}

// The const_cast only restores access that this non-const method already has. The pointer stays
// good for the panel's life, because controls_ grows in the constructor alone.
PanelControlModel* Panel::findControl(uint32_t id)
{
    return const_cast<PanelControlModel*>(std::as_const(*this).control(id));
}

const PanelGroup* Panel::group(uint32_t id) const
{
    for (const PanelGroup& g : groups_)
        if (g.id == id) return &g;
    return nullptr;
}

// Unlike controls, groups can be added later by hints, so do not hold this pointer across a call
// that may add one: the vector may move its elements.
PanelGroup* Panel::findGroup(uint32_t id)
{
    return const_cast<PanelGroup*>(std::as_const(*this).group(id));
}

// Gives one level only. For a control in group A, itself in group B, it returns A; asking again
// with A's id returns B.
const PanelGroup* Panel::groupOf(uint32_t id) const
{
    for (const PanelGroup& g : groups_)
        if (std::find(g.members.begin(), g.members.end(), id) != g.members.end()) return &g;
    return nullptr;
}

const PanelTabSet* Panel::tabSetOf(uint32_t groupId) const
{
    for (const PanelTabSet& t : tabSets_)
        if (std::find(t.groups.begin(), t.groups.end(), groupId) != t.groups.end()) return &t;
    return nullptr;
}

// Names a control by its label in messages. Any other id, a group's included, is written as
// "control" and its hex value.
std::string Panel::place(uint32_t id) const
{
    const PanelControlModel* c = control(id);
    return c != nullptr ? "\"" + c->label + "\"" : "control " + hex(id);
}

void* Panel::userData(uint32_t id) const
{
    auto found = userData_.find(id);
    return found != userData_.end() ? found->second : nullptr;
}

// ---- hints ----

// ---- data ----

void Panel::describe(const PanelDataDesc* data, PanelGetFunc get, PanelSetFunc set)
{
    // Checked before anything is stored, so a call without a description leaves the earlier
    // callbacks and data types as they were.
    if (data == nullptr) {
        violation("LWXPanel describe without a data description");
        return;
    }
    // A missing callback is reported yet stored below, which is why each use of get_ and set_
    // tests for null first.
    if (get == nullptr || set == nullptr) violation("LWXPanel describe without a get or a set callback");
    get_ = get;
    set_ = set;
    for (const PanelDataDesc* d = data; d->vid != 0; ++d) {
        PanelControlModel* c = findControl(d->vid);
        if (c == nullptr) {
            violation("LWXPanel describe: " + hex(d->vid) + " is no control of the panel");
            continue;
        }
        if (d->datatype == nullptr) {
            violation("LWXPanel describe: " + place(d->vid) + " without a data type");
            continue;
        }
        // The wanted type follows from the control type: "iPopChoice" and "iBoolean" both need
        // "integer", while "angle-env" needs its own name.
        const char* wanted = dataTypeFor(c->type);
        if (wanted == nullptr || d->datatype != std::string(wanted))
            violation("LWXPanel describe: " + place(d->vid) + ", a \"" + c->type +
                      "\" control, described as \"" + d->datatype + "\"");
        // From here on this string decides how the pointers passed to set and returned by get are
        // read: as an int32_t or as a value handle. A mismatch reported above is still recorded.
        c->dataType = d->datatype;
    }
}

// This path skips the hints, the enable rules and the change notification; those belong to user
// actions.
void Panel::moduleSetValue(uint32_t id, const void* value)
{
    const PanelControlModel* c = control(id);
    if (c == nullptr) {
        violation("LWXPanel formSet for " + hex(id) + ", which is no control of the panel");
        return;
    }
    if (value == nullptr) {
        violation("LWXPanel formSet for " + place(id) + " without a value");
        return;
    }
    if (c->dataType == "integer") {
        // The set callback takes a pointer to non-const data, so it gets a local copy and cannot
        // write into the module's value.
        int32_t copy = *static_cast<const int32_t*>(value);
        // Stored before set runs, and also when there is no callback or instance yet, so that
        // intValue() has something to show.
        moduleValues_[id] = copy;
        if (set_ != nullptr && instance_ != nullptr) set_(instance_, id, &copy);
    } else if (c->dataType == "angle-env") {
        // An angle is passed on as the pointer itself and is not remembered, so without a callback
        // and an instance the call has no effect.
        if (set_ != nullptr && instance_ != nullptr) set_(instance_, id, const_cast<void*>(value));
    } else {
        violation("LWXPanel formSet for " + place(id) + ", which has no value");
    }
}

void* Panel::callGet(uint32_t id) const
{
    return get_ != nullptr && instance_ != nullptr ? get_(instance_, id) : nullptr;
}

int32_t Panel::callSet(uint32_t id, void* value) const
{
    return set_ != nullptr && instance_ != nullptr ? set_(instance_, id, value) : 0;
}

// Asks the module first and falls back to the last formSet value. After formSet with 3, a get that
// returns null gives 3; once get points to a 5, the result is 5.
std::optional<int32_t> Panel::intValue(uint32_t id) const
{
    const PanelControlModel* c = control(id);
    if (c == nullptr || c->dataType != "integer") return std::nullopt;
    // The integer is copied out at once, so nothing here depends on how long the module keeps its
    // storage.
    if (const void* value = callGet(id)) return *static_cast<const int32_t*>(value);
    auto shown = moduleValues_.find(id);
    if (shown != moduleValues_.end()) return shown->second;
    return std::nullopt;
}

// For an angle, the pointer get returns is itself the handle, not the address of a number, so it
// is cast and not dereferenced.
HostVParmId Panel::angleParm(uint32_t id) const
{
    const PanelControlModel* c = control(id);
    if (c == nullptr || c->dataType != "angle-env") return nullptr;
    return static_cast<HostVParmId>(callGet(id));
}

std::optional<double> Panel::angleDegrees(uint32_t id) const
{
    HostVParmId parm = angleParm(id);
    // The handle is looked up among the owner's values before use, so one that is not found there
    // gives no angle.
    const AnimatedValue* value = parm != nullptr ? owner_.values().find(parm) : nullptr;
    if (value == nullptr) return std::nullopt;
    // Radians to degrees by one factor: multiplying by 180 first would overflow for 1e308 degrees.
    return value->at(owner_.time().time()) * (180.0 / std::numbers::pi);
}

bool Panel::angleAnimated(uint32_t id) const
{
    HostVParmId parm = angleParm(id);
    const AnimatedValue* value = parm != nullptr ? owner_.values().find(parm) : nullptr;
    return value != nullptr && !value->keys.empty();
}

std::vector<std::string> Panel::popupEntries(uint32_t id)
{
    const PanelControlModel* c = control(id);
    if (c == nullptr || !c->isPopup()) return {};
    // Strings win over callbacks, even when the string list was given empty.
    if (c->popStrings) return *c->popStrings;
    if (c->popCount == nullptr || c->popName == nullptr) return {};
    const PanelPopCountFunc count = c->popCount; // the callbacks may reach back into the panel
    const PanelPopNameFunc name = c->popName;
    // A count of zero or below skips the loop and gives an empty list.
    const int32_t n = count(userData(id));
    std::vector<std::string> entries;
    for (int32_t k = 0; k < n; ++k) {
        const char* text = name(userData(id), k);
        // A missing text still takes a slot. Entry positions are the popup's values, so dropping
        // one would shift all entries after it.
        if (text == nullptr) violation("popup " + place(id) + ": entry " + std::to_string(k) + " has no text");
        entries.push_back(text != nullptr ? text : "");
    }
    return entries;
}

// Returns a reference, so ids without rules share one static empty list instead of getting a new
// map entry.
const std::vector<PanelEnableRule>& Panel::enableRules(uint32_t id) const
{
    static const std::vector<PanelEnableRule> none;
    auto found = enableRules_.find(id);
    return found != enableRules_.end() ? found->second : none;
}

// The number of values a rule's map can be indexed by: the entries of a popup, 2 for a boolean (0
// and 1), and 0 for the rest. For a popup with callbacks this calls the module.
int32_t Panel::choiceCount(uint32_t id)
{
    const PanelControlModel* c = control(id);
    if (c == nullptr) return 0;
    if (c->isPopup()) return static_cast<int32_t>(popupEntries(id).size());
    return c->type == "iBoolean" ? 2 : 0;
}

bool Panel::ruleHolds(const PanelEnableRule& rule)
{
    // A controller without a readable value counts as 0, that is, as off or as the first entry.
    const int32_t value = intValue(rule.controller).value_or(0);
    if (rule.map == nullptr) return value != 0;
    // The range is tested before the map is read. With three entries and the map {0, 1, 0}, value
    // 1 holds and 0 fails, while -1 and 3 fail without touching the map.
    return value >= 0 && value < choiceCount(rule.controller) && rule.map[value] != 0;
}

// Returns the rule itself and not just a yes or no, so that the error message can say what to
// change. The depth limit ends the walk even if groups contain each other.
std::optional<PanelEnableRule> Panel::failingRule(uint32_t id)
{
    // Walks up through the groups holding the control; a group may carry rules too.
    for (int depth = 0; depth < 64 && id != 0; ++depth) {
        // Loops over a copy, because ruleHolds() can call the module, and a hint made from there
        // could grow the list being walked.
        for (const PanelEnableRule& rule : std::vector<PanelEnableRule>(enableRules(id)))
            if (!ruleHolds(rule)) return rule;
        const PanelGroup* holder = groupOf(id);
        id = holder != nullptr ? holder->id : 0;
    }
    return std::nullopt;
}

bool Panel::enabled(uint32_t id) { return !failingRule(id); }

// What enables a disabled control: "\"Back/Enable\" must be on first", or for a popup the entries
// that enable it.
std::string Panel::whatEnables(const PanelEnableRule& rule)
{
    // Without a map, or with a controller that is no popup, the advice is simply to switch it on.
    const std::string controller = "\"" + controlPath(*this, rule.controller) + "\"";
    const PanelControlModel* c = control(rule.controller);
    if (rule.map == nullptr || c == nullptr || !c->isPopup()) return controller + " must be on first";
    const std::vector<std::string> entries = popupEntries(rule.controller);
    std::string enabling;
    // Joins the entries whose map word is nonzero: "Off", "Low", "High" with {0, 1, 1} gives "Low"
    // or "High". The map needs a word for each entry.
    for (size_t i = 0; i < entries.size(); ++i)
        if (rule.map[i] != 0) enabling += (enabling.empty() ? "\"" : " or \"") + entries[i] + "\"";
    return controller + " must be " + enabling + " first";
}

// ---- user actions ----

PanelControlModel& Panel::userControl(uint32_t id, const char* action)
{
    // The common gate for user actions. It throws before anything has changed, so a refused action
    // leaves the module's data alone.
    PanelControlModel* c = findControl(id);
    if (c == nullptr) throw SimError("panel: no control " + hex(id) + " to " + action);
    if (const std::optional<PanelEnableRule> rule = failingRule(id))
        throw SimError("panel: " + place(id) + " is disabled: " + whatEnables(*rule));
    return *c;
}

// Fits a value to its control. With a minimum of 0 and the low clamp on, -3 becomes 0; with the
// clamp off, -3 passes unchanged.
int32_t Panel::keptInHints(const PanelControlModel& c, int32_t value)
{
    if (c.type == "iBoolean") return value != 0 ? 1 : 0;
    if (c.isPopup()) {
        const int32_t count = choiceCount(c.id);
        // A popup value out of range is refused and not clamped, since the nearest entry would be
        // a choice the user did not make.
        if (value < 0 || value >= count)
            throw SimError("panel: " + place(c.id) + " has no entry " + std::to_string(value) + " (it has " +
                           std::to_string(count) + ")");
        return value;
    }
    // No hint sets a maximum, so a high clamp has nothing to hold to.
    if (c.clampLow && c.minimum && value < *c.minimum) return *c.minimum;
    return value;
}

int32_t Panel::setAndNotify(const PanelControlModel& c, void* value, int32_t event)
{
    const uint32_t id = c.id;
    // Both are needed to store a value; stopping here avoids a notification for a change that did
    // not happen.
    if (set_ == nullptr || instance_ == nullptr) throw SimError("panel: " + place(id) + " has no data to set");
    // Set comes before the notification, so a callback that reads the control back finds the new
    // value.
    set_(instance_, id, value);
    if (notify_ == nullptr) return 0;
    return notify_(handle_, id, id, event);
}

int32_t Panel::setByUser(uint32_t id, int32_t value)
{
    PanelControlModel& c = userControl(id, "set");
    // Set will read the pointer by the described type, so a control described otherwise, or not at
    // all, must not be handed an int32_t.
    if (c.dataType != "integer") throw SimError("panel: " + place(id) + " takes no integer value");
    // A local variable whose address goes to the callbacks; it lives only until this call returns.
    int32_t kept = keptInHints(c, value);
    return setAndNotify(c, &kept, kPanelEventValue);
}

int32_t Panel::dragByUser(uint32_t id, int32_t value)
{
    PanelControlModel& c = userControl(id, "drag");
    // A popup or boolean also holds integer data, so the data type alone would not keep it from
    // being dragged.
    if (c.dataType != "integer" || c.isPopup() || c.type == "iBoolean")
        throw SimError("panel: " + place(id) + " cannot be dragged");
    int32_t kept = keptInHints(c, value);
    return setAndNotify(c, &kept, kPanelEventTrack);
}

int32_t Panel::chooseByUser(uint32_t id, const std::string& entry)
{
    PanelControlModel& c = userControl(id, "choose");
    if (!c.isPopup()) throw SimError("panel: " + place(id) + " is not a popup");
    const std::vector<std::string> entries = popupEntries(id);
    // The text must match exactly, and if two entries share it the first is taken.
    auto found = std::find(entries.begin(), entries.end(), entry);
    if (found == entries.end()) {
        std::string known;
        for (const std::string& e : entries) known += (known.empty() ? "\"" : ", \"") + e + "\"";
        throw SimError("panel: " + place(id) + " has no entry \"" + entry + "\" (entries: " + known + ")");
    }
    // The entry's position is its value: "High" in "Off", "Low", "High" sets 2. setByUser() then
    // repeats the enable and range checks.
    return setByUser(id, static_cast<int32_t>(found - entries.begin()));
}

AnimatedValue& Panel::userAngle(uint32_t id, PanelControlModel*& control)
{
    PanelControlModel& c = userControl(id, "set");
    if (!c.isAngle()) throw SimError("panel: " + place(id) + " is not an angle");
    // The check above looks at the control's type, angleParm() at its described data type. An
    // angle control that was never described therefore fails just below, as showing no value.
    HostVParmId parm = angleParm(id);
    AnimatedValue* value = parm != nullptr ? owner_.values().find(parm) : nullptr;
    if (value == nullptr) throw SimError("panel: " + place(id) + " shows no animated value");
    control = &c;
    return *value;
}

// Scaled by pi / 180 at once: degrees * pi would overflow for a finite angle near the double
// range's end, and the infinity would reach the light as if the user had typed one.
static double radiansOf(double degrees) { return degrees * (std::numbers::pi / 180.0); }

int32_t Panel::setAngleByUser(uint32_t id, double degrees)
{
    PanelControlModel* c = nullptr;
    AnimatedValue& value = userAngle(id, c);
    // A value without keys stays that way and has its plain value replaced. One with keys gets a
    // key at the scene time, so its other times keep theirs.
    if (value.keys.empty()) value.value = radiansOf(degrees);
    else value.setKey(owner_.time().time(), radiansOf(degrees));
    // The value was already changed in place; set gets its handle, fetched anew through get, and
    // not a number.
    return setAndNotify(*c, angleParm(id), kPanelEventValue);
}

int32_t Panel::setAngleKeyByUser(uint32_t id, double time, double degrees)
{
    PanelControlModel* c = nullptr;
    AnimatedValue& value = userAngle(id, c);
    // Unlike setAngleByUser(), this adds a key even to a value that had none.
    value.setKey(time, radiansOf(degrees));
    return setAndNotify(*c, angleParm(id), kPanelEventValue);
}

int32_t Panel::setAngleKeysByUser(uint32_t id, const std::vector<std::pair<double, double>>& degreeKeys)
{
    PanelControlModel* c = nullptr;
    AnimatedValue& value = userAngle(id, c);
    // Old keys go first, or those at times missing from the new list would survive. An empty list
    // leaves the value without keys.
    value.keys.clear();
    for (const auto& [time, degrees] : degreeKeys) value.setKey(time, radiansOf(degrees));
    return setAndNotify(*c, angleParm(id), kPanelEventValue);
}

std::vector<std::pair<double, double>> Panel::angleKeysDegrees(uint32_t id) const
{
    HostVParmId parm = angleParm(id);
    const AnimatedValue* value = parm != nullptr ? owner_.values().find(parm) : nullptr;
    std::vector<std::pair<double, double>> keys;
    // An empty result can mean that there is no live value or that the value has no keys;
    // angleDegrees() tells the two apart.
    if (value == nullptr) return keys;
    for (const auto& [time, radians] : value->keys) keys.emplace_back(time, radians * 180.0 / std::numbers::pi);
    return keys;
}

void Panel::pressByUser(uint32_t id)
{
    PanelControlModel& c = userControl(id, "press");
    if (!c.isButton()) throw SimError("panel: " + place(id) + " is not a button");
    // A press neither sets data nor raises the change notification. A button without a callback
    // does nothing.
    if (c.button != nullptr) c.button(handle_, static_cast<int32_t>(id));
}

// ---- Panels ----

Panels::Panels(AnimatedValues& values, SceneTime& time) : values_(values), time_(time) {}

Panels::~Panels()
{
    // The exchange clears the pointer only if it still holds this object, so destroying an older
    // Panels does not unbind a newer one. It needs a local variable because a failed exchange
    // writes the value found into it.
    Panels* self = this;
    currentPanels.compare_exchange_strong(self, nullptr);
}

Panel& Panels::create(int32_t type, const PanelControl* controls)
{
    // Incremented before use, so the first handle is 1 and no live panel has the null handle.
    const uintptr_t serial = ++lastSerial_;
    auto panel = std::make_unique<Panel>(*this, reinterpret_cast<HostPanelId>(serial), type, controls);
    // Taken before the pointer is moved into the map. The panel itself stays where it is on the
    // heap, so the reference remains good.
    Panel& made = *panel;
    panels_.emplace(serial, std::move(panel));
    order_.push_back(serial);
    return made;
}

void Panels::destroy(HostPanelId handle)
{
    const uintptr_t serial = reinterpret_cast<uintptr_t>(handle);
    // Erasing frees the panel, so pointers to it from find() or panels() are dead afterwards. An
    // unknown handle changes nothing.
    panels_.erase(serial);
    order_.erase(std::remove(order_.begin(), order_.end(), serial), order_.end());
}

Panel* Panels::find(HostPanelId handle) const
{
    // The handle is used as a number and not followed, so looking up a stale one is harmless.
    auto found = panels_.find(reinterpret_cast<uintptr_t>(handle));
    return found != panels_.end() ? found->second.get() : nullptr;
}

std::vector<Panel*> Panels::panels() const
{
    std::vector<Panel*> live;
    // at() finds each serial because create() and destroy() change the map and the order list
    // together; keep them in step.
    for (uintptr_t serial : order_) live.push_back(panels_.at(serial).get());
    return live;
}

const PanelService& Panels::table() { return panelTable; }

Panels* Panels::current() { return currentPanels.load(); }

const PanelService* bindPanels(Panels& panels)
{
    // A later call replaces the earlier binding. The table returned is the same each time, so a
    // module's stored pointer then answers from the new Panels.
    currentPanels.store(&panels);
    return &panelTable;
}

} // namespace sim
