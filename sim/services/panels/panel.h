// "LWXPanel": settings panels built from a module's control list, data description and hints.
//
// A Panel is the model of what a user sees and does: its controls with their labels, values,
// popup entries, groups, tabs and enable rules, read and written through the module's get and set
// callbacks with the viewed instance. User actions (set a value, drag a value, pick a popup entry,
// press a button) do what Layout does: keep the value within the hints, call set, then raise the
// change notification (or call the button's callback).
//
// The service record is process-wide and answers from the Panels made current by bindPanels()
// (one host per process); the module may keep it for the life of the process. Its real entries
// are create, describe, hint, getData, setData, formSet and viewInst; the others are guards, and
// its data (version, drawf) hold unread values. Every call belongs on the interface thread; an
// unknown or destroyed panel handle, an unknown hint tag, or a hint that does not fit its control
// is a broken host rule.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/panel.h"

namespace sim {

class AnimatedValues;
struct AnimatedValue;
class SceneTime;

// An enable rule: the control is enabled while `controller`'s value maps to nonzero through
// `map` (one int32 per choice of the controller), or, with no map, while the value is nonzero.
struct PanelEnableRule {
    uint32_t controller = 0;
    const int32_t* map = nullptr;
};

struct PanelControlModel {
    uint32_t id = 0;
    std::string label;
    std::string type;     // "integer", "iBoolean", "iPopChoice", "vButton", "angle-env"
    std::string dataType; // from the data description; empty when the control has none
    std::optional<int32_t> minimum;
    bool clampLow = false; // a user's value is kept at or above the minimum
    bool clampHigh = false;
    std::optional<std::vector<std::string>> popStrings; // entries given as strings
    PanelPopCountFunc popCount = nullptr;               // or through callbacks
    PanelPopNameFunc popName = nullptr;
    PanelButtonFunc button = nullptr;
    bool dividerAfter = false; // a divider line below the control (kHintDividerAdd)
    bool leftAligned = false;  // kHintLeft: the control is left-aligned
    bool narrow = false;       // kHintNarrow: the control is drawn narrow

    bool isPopup() const { return type == "iPopChoice"; }
    bool isButton() const { return type == "vButton"; }
    bool isAngle() const { return type == "angle-env"; }
};

// A group of controls (or of further groups); a tab set shows its groups as tabs.
struct PanelGroup {
    uint32_t id = 0;
    std::string label;
    std::vector<uint32_t> members;
};

struct PanelTabSet {
    uint32_t id = 0;
    std::vector<uint32_t> groups;
};


class Panels;

class Panel {
public:
    Panel(Panels& owner, HostPanelId handle, int32_t type, const PanelControl* controls);

    HostPanelId handle() const { return handle_; }
    int32_t type() const { return type_; }
    void* instance() const { return instance_; }

    const std::vector<PanelControlModel>& controls() const { return controls_; }
    const PanelControlModel* control(uint32_t id) const;
    const std::vector<PanelGroup>& groups() const { return groups_; }
    const PanelGroup* group(uint32_t id) const;
    // The group directly holding `id` (a control or a group), or null.
    const PanelGroup* groupOf(uint32_t id) const;
    // The tab set showing group `id`, or null.
    const PanelTabSet* tabSetOf(uint32_t groupId) const;

    // ---- what the module's calls do ----
    void applyHints(uint32_t id, const uintptr_t* hints);
    void describe(const PanelDataDesc* data, PanelGetFunc get, PanelSetFunc set);
    void viewInstance(void* instance) { instance_ = instance; }
    void setUserData(uint32_t id, void* data) { userData_[id] = data; }
    void* userData(uint32_t id) const;
    // The module changes what a control shows; the value goes to the set callback too.
    void moduleSetValue(uint32_t id, const void* value);

    // The module's get and set, called as Layout calls them with the viewed instance (null
    // and 0 when the panel has no data description or instance).
    void* callGet(uint32_t id) const;
    int32_t callSet(uint32_t id, void* value) const;

    // ---- what the user sees ----
    // The integer value of an "integer"-data control through get (or what the module last set
    // when get gives none); none for a control without an integer value.
    std::optional<int32_t> intValue(uint32_t id) const;
    // The animatable value that get gives for an "angle-env" control, or null.
    HostVParmId angleParm(uint32_t id) const;
    // An "angle-env" control's value in degrees at the scene time; none without a live value.
    std::optional<double> angleDegrees(uint32_t id) const;
    bool angleAnimated(uint32_t id) const; // whether the value has keys
    // A popup's entries, from its strings or its callbacks (which get the user data stored
    // under the popup's id).
    std::vector<std::string> popupEntries(uint32_t id);
    // The enable rules on a control or group; all must hold.
    const std::vector<PanelEnableRule>& enableRules(uint32_t id) const;
    // Whether every enable rule on the control (and on the groups holding it) holds.
    bool enabled(uint32_t id);

    // ---- what the user does (SimError for what a user cannot do) ----
    // Sets an integer, boolean or popup value: kept within the hints, set, then the change
    // notification with event kPanelEventValue. Returns what the notification returned (0 without).
    int32_t setByUser(uint32_t id, int32_t value);
    // The same while dragging: the notification has event kPanelEventTrack.
    int32_t dragByUser(uint32_t id, int32_t value);
    // Picks the popup entry with this text.
    int32_t chooseByUser(uint32_t id, const std::string& entry);
    // Sets an "angle-env" control's value, in degrees: the key at the scene time when the value
    // has keys, else its plain value; then set (with the value's handle) and the notification.
    int32_t setAngleByUser(uint32_t id, double degrees);
    // Sets a key of an "angle-env" control's value at `time`, in degrees (the value becomes keyed).
    int32_t setAngleKeyByUser(uint32_t id, double time, double degrees);
    // Replaces an "angle-env" control's keys by these (time, degrees), rising in time.
    int32_t setAngleKeysByUser(uint32_t id, const std::vector<std::pair<double, double>>& degreeKeys);
    // The keys of an "angle-env" control's value as (time, degrees); empty when it has none.
    std::vector<std::pair<double, double>> angleKeysDegrees(uint32_t id) const;
    // Calls the button's callback.
    void pressByUser(uint32_t id);

private:
    friend struct PanelHintHandlers; // services/panels/panel_hints.cpp

    PanelControlModel* findControl(uint32_t id);
    PanelGroup* findGroup(uint32_t id);
    PanelControlModel& userControl(uint32_t id, const char* action);
    void applyHint(uintptr_t tag, const std::vector<uintptr_t>& args,
                   const std::vector<uint32_t>& list);
    PanelControlModel* hintedControl(uintptr_t tag, uintptr_t id);
    int32_t choiceCount(uint32_t id);
    bool ruleHolds(const PanelEnableRule& rule);
    std::optional<PanelEnableRule> failingRule(uint32_t id); // the first that does not hold
    std::string whatEnables(const PanelEnableRule& rule);
    int32_t keptInHints(const PanelControlModel& control, int32_t value);
    int32_t setAndNotify(const PanelControlModel& control, void* value, int32_t event);
    AnimatedValue& userAngle(uint32_t id, PanelControlModel*& control);
    std::string place(uint32_t id) const;

    Panels& owner_;
    HostPanelId handle_;
    int32_t type_;
    std::vector<PanelControlModel> controls_;
    std::vector<PanelGroup> groups_;
    std::vector<PanelTabSet> tabSets_;
    PanelNotifyFunc notify_ = nullptr;
    PanelGetFunc get_ = nullptr;
    PanelSetFunc set_ = nullptr;
    void* instance_ = nullptr;
    std::map<uint32_t, std::vector<PanelEnableRule>> enableRules_;
    std::map<uint32_t, void*> userData_;
    std::map<uint32_t, int32_t> moduleValues_; // what the module last set, per control
};

class Panels {
public:
    // Angle values are read from `values` at `time`'s current time.
    Panels(AnimatedValues& values, SceneTime& time);
    ~Panels();
    Panels(const Panels&) = delete;
    Panels& operator=(const Panels&) = delete;

    Panel& create(int32_t type, const PanelControl* controls);
    void destroy(HostPanelId handle);
    // The live panel behind a handle, or null.
    Panel* find(HostPanelId handle) const;
    // Live panels in creation order.
    std::vector<Panel*> panels() const;

    AnimatedValues& values() { return values_; }
    SceneTime& time() { return time_; }

    // The process-wide "LWXPanel" table.
    static const PanelService& table();
    static Panels* current();

private:
    friend const PanelService* bindPanels(Panels& panels);

    AnimatedValues& values_;
    SceneTime& time_;
    // Handles are serial numbers, never reused, so that a destroyed handle stays unknown.
    std::unordered_map<uintptr_t, std::unique_ptr<Panel>> panels_;
    std::vector<uintptr_t> order_;
    uintptr_t lastSerial_ = 0;
};

// Makes `panels` the current backend and returns the "LWXPanel" table.
const PanelService* bindPanels(Panels& panels);

} // namespace sim
