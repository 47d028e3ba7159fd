// "LWXPanel": panels described by control lists, data descriptions and hint lists. Every
// operation and callback runs on the interface thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "handles.h"

inline constexpr const char* kPanelService = "LWXPanel";

// Panel types.
inline constexpr int32_t kPanelView = 1; // views an instance through get and set callbacks
inline constexpr int32_t kPanelForm = 2; // holds its own values

// One control; lists end with { 0, nullptr, nullptr }. Ids below 0x8000 are the host's.
struct PanelControl {
    uint32_t cid;          // control id
    const char* label;     // text shown beside the control
    const char* ctrlclass; // control type: "integer", "iBoolean", "iPopChoice", "vButton", "angle-env"
};

// One value's data description; lists end with { 0, nullptr, nullptr }.
struct PanelDataDesc {
    uint32_t vid;         // value id
    const char* name;
    const char* datatype; // "integer", "angle-env", ...
};

// Get: a pointer to the value of vid (for an "...-env" value, its VParm handle); null for none.
typedef void* (*PanelGetFunc)(void* instance, uint32_t vid);
// Set: stores *value for vid; returns a refresh code, kPanelRefreshNone for a vid not handled.
typedef int32_t (*PanelSetFunc)(void* instance, uint32_t vid, void* value);
// Change notification; event is one of kPanelEvent. Returns a refresh code.
typedef int32_t (*PanelNotifyFunc)(HostPanelId panel, uint32_t cid, uint32_t vid, int32_t event);
// A button was pressed.
typedef void (*PanelButtonFunc)(HostPanelId panel, int32_t cid);
// Popup entries from callbacks: the count, then each entry's text; userData is the value stored
// with setData under the popup's id.
typedef int32_t (*PanelPopCountFunc)(void* userData);
typedef const char* (*PanelPopNameFunc)(void* userData, int32_t index);

// Change-notification events.
inline constexpr int32_t kPanelEventTrack = 1;     // a value is being dragged
inline constexpr int32_t kPanelEventValue = 2;     // a value was set
inline constexpr int32_t kPanelEventHit = 3;       // a button was hit
inline constexpr int32_t kPanelEventFocus = 4;
inline constexpr int32_t kPanelEventLoseFocus = 5;

// Refresh codes.
inline constexpr int32_t kPanelRefreshNone = 0;
inline constexpr int32_t kPanelRefreshDefault = 1;
inline constexpr int32_t kPanelRefreshDraw = 2;
inline constexpr int32_t kPanelRefreshFull = 3;

// Hint tags. The low byte of a tag gives the number of arguments that follow it; with the bit
// 0x80 set, its low seven bits give the fixed arguments, then a list of ids ending with 0.
inline constexpr uintptr_t kHintEnd = 0;
inline constexpr uintptr_t kHintLabel = 0x3D000B03;        // id, text, 0
inline constexpr uintptr_t kHintChangeNotify = 0x3D000F01; // notify callback
inline constexpr uintptr_t kHintMinimum = 0x3D014002;      // id, minimum
inline constexpr uintptr_t kHintStrings = 0x3D014503;      // id, null-ended strings, 0
inline constexpr uintptr_t kHintHardMinMax = 0x3D014703;   // id, enforce minimum, enforce maximum
inline constexpr uintptr_t kHintButton = 0x3D015F02;       // id, button callback
inline constexpr uintptr_t kHintPopFunctions = 0x3D016203; // id, count callback, name callback
inline constexpr uintptr_t kHintEnable = 0x3D01F984;       // id, message, 0, map or null; ids..., 0
inline constexpr uintptr_t kHintGroup = 0x3D01FE81;        // group id; ids..., 0
inline constexpr uintptr_t kHintTabs = 0x3D020A81;         // tab set id; group ids..., 0
inline constexpr uintptr_t kHintLeft = 0x3D021280;         // ids..., 0: the first is left-aligned
inline constexpr uintptr_t kHintNarrow = 0x3D021380;       // ids..., 0: the controls are narrow
inline constexpr uintptr_t kHintDividerAdd = 0x3D021481;   // id; a divider after it
inline constexpr uintptr_t kHintDividerRemove = 0x3D021581; // id; no divider after it

// "LWXPanel": a version, the host's drawing functions, then the operations.
struct PanelService {
    int32_t version;       // the XPanel interface version
    const void* drawf;     // the host's panel drawing functions (not used here)
    HostPanelId (*create)(int32_t type, const PanelControl* controls); // null on failure
    void (*destroy)(HostPanelId panel);
    void (*describe)(HostPanelId panel, const PanelDataDesc* data, PanelGetFunc get,
                     PanelSetFunc set);
    // Applies a hint list (pointer-sized words ended by kHintEnd) to the id (0: the panel).
    void (*hint)(HostPanelId panel, uint32_t id, const uintptr_t* hints);
    void* (*getData)(HostPanelId panel, uint32_t id);         // user data of the panel (0) or a control
    void (*setData)(HostPanelId panel, uint32_t id, void* data);
    void* (*formGet)(HostPanelId panel, uint32_t vid);        // a form panel's value
    // Sets the value a control shows (a view panel hands it to the set callback).
    void (*formSet)(HostPanelId panel, uint32_t vid, const void* value);
    void (*viewInst)(HostPanelId panel, void* instance);      // get and set receive it
    void (*viewRefresh)(HostPanelId panel);
    int32_t (*post)(HostPanelId panel);                       // modal display
    int32_t (*open)(HostPanelId panel);                       // non-modal display
};

// A hint list built from typed hints, for PanelService::hint: each hint takes the callbacks and
// texts its tag expects, so that a callback of the wrong type does not compile. The list ends
// with kHintEnd. A list that would outgrow its capacity holds no hints at all, which any look at
// the panel shows at once, rather than a list cut short.
class PanelHints {
public:
    PanelHints& changeNotify(PanelNotifyFunc notify) { return add({kHintChangeNotify, word(notify)}); }
    PanelHints& minimum(uint32_t id, int32_t minimum)
    {
        return add({kHintMinimum, id, uintptr_t(intptr_t(minimum))});
    }
    PanelHints& hardMinMax(uint32_t id, bool enforceMinimum, bool enforceMaximum)
    {
        return add({kHintHardMinMax, id, uintptr_t(enforceMinimum), uintptr_t(enforceMaximum)});
    }
    // The popup's entries: a null-ended array of texts.
    PanelHints& strings(uint32_t id, const char* const* texts)
    {
        return add({kHintStrings, id, word(texts), 0});
    }
    PanelHints& button(uint32_t id, PanelButtonFunc pressed) { return add({kHintButton, id, word(pressed)}); }
    PanelHints& popFunctions(uint32_t id, PanelPopCountFunc count, PanelPopNameFunc name)
    {
        return add({kHintPopFunctions, id, word(count), word(name)});
    }
    // The controls enabled by the value of `id`: when it is nonzero, or where `map` (an entry per
    // value) holds nonzero.
    PanelHints& enable(uint32_t id, const int32_t* map, std::initializer_list<uint32_t> controls)
    {
        return add({kHintEnable, id, 0, 0, word(map)}, controls);
    }
    PanelHints& group(uint32_t groupId, std::initializer_list<uint32_t> controls)
    {
        return add({kHintGroup, groupId}, controls);
    }
    PanelHints& label(uint32_t id, const char* text) { return add({kHintLabel, id, word(text), 0}); }
    PanelHints& tabs(uint32_t tabsId, std::initializer_list<uint32_t> groups)
    {
        return add({kHintTabs, tabsId}, groups);
    }
    // The first control left-aligned.
    PanelHints& left(std::initializer_list<uint32_t> controls) { return add({kHintLeft}, controls); }
    PanelHints& narrow(std::initializer_list<uint32_t> controls) { return add({kHintNarrow}, controls); }

    const uintptr_t* list() const { return words_; }

private:
    static constexpr size_t kCapacity = 127; // words, besides the end word

    template <typename Pointer>
    static uintptr_t word(Pointer pointer)
    {
        return reinterpret_cast<uintptr_t>(pointer);
    }

    // The tag with its fixed arguments, then (for a tag that takes one) the 0-ended id list.
    PanelHints& add(std::initializer_list<uintptr_t> hint, std::initializer_list<uint32_t> ids = {})
    {
        const bool takesIds = (hint.begin()[0] & 0x80) != 0;
        const size_t size = hint.size() + (takesIds ? ids.size() + 1 : 0);
        if (overflowed_ || count_ + size > kCapacity) {
            overflowed_ = true;
            count_ = 0;
            words_[0] = kHintEnd;
            return *this;
        }
        for (uintptr_t w : hint) words_[count_++] = w;
        if (takesIds) {
            for (uint32_t id : ids) words_[count_++] = id;
            words_[count_++] = 0;
        }
        words_[count_] = kHintEnd;
        return *this;
    }

    uintptr_t words_[kCapacity + 1] = {kHintEnd};
    size_t count_ = 0;
    bool overflowed_ = false;
};
