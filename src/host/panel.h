// "LWXPanel": settings panels described by control lists, data descriptions and hint lists.
// Every operation and callback runs on the interface thread.
#pragma once

#include <cstdint>

#include "handles.h"

inline constexpr const char* kPanelService = "LWXPanel";

inline constexpr int32_t kPanelViewType = 1; // a panel that views an instance through get and set

// One control; lists end with { 0, nullptr, nullptr }.
struct PanelControl {
    uint32_t id;       // value id, from 0x8001
    const char* label; // text shown beside the control
    const char* type;  // control type: "integer", "iBoolean", "iPopChoice", "vButton", "angle-env"
};

// One value's data description; lists end with { 0, nullptr, nullptr }.
struct PanelDataDesc {
    uint32_t id;
    const char* name;
    const char* type; // "integer", "angle-env", ...
};

// Get: a pointer to the value of id (or, for an animatable value, its VParm handle); null for
// an id the instance has no value for.
typedef void* (*PanelGetFunc)(void* instance, uint32_t id);
// Set: stores *value for id; 1 when the id was handled, 0 otherwise.
typedef int32_t (*PanelSetFunc)(void* instance, uint32_t id, void* value);
// Change notification; event is one of kPanelEvent. Returns 2 to have the host refresh.
typedef int32_t (*PanelNotifyFunc)(HostPanelId panel, uint32_t controlId, uint32_t valueId,
                                   int32_t event);
// A button was pressed.
typedef int32_t (*PanelButtonFunc)(HostPanelId panel, uint32_t controlId);
// Popup entries from callbacks: the count, then each entry's text; userData is the value stored
// with setUserData under the popup's id.
typedef int32_t (*PanelPopCountFunc)(void* userData);
typedef const char* (*PanelPopNameFunc)(void* userData, int32_t index);

// Change-notification events.
inline constexpr int32_t kPanelEventTrack = 1; // a value is being dragged
inline constexpr int32_t kPanelEventValue = 2; // a value was set

// Hint tags. The low byte of a tag gives the number of arguments that follow it; with the bit
// 0x80 set, its low seven bits give the fixed arguments, then a list of ids ending with 0.
inline constexpr uintptr_t kHintEnd = 0;
inline constexpr uintptr_t kHintChangeNotify = 0x3D000F01; // notify callback
inline constexpr uintptr_t kHintLabel = 0x3D000B03;        // id, text, 0
inline constexpr uintptr_t kHintMinimum = 0x3D014002;      // id, minimum
inline constexpr uintptr_t kHintClamp = 0x3D014703;        // id, clamp low, clamp high
inline constexpr uintptr_t kHintPopStrings = 0x3D014503;   // id, null-ended strings, 0
inline constexpr uintptr_t kHintPopFunctions = 0x3D016203; // id, count callback, name callback
inline constexpr uintptr_t kHintButton = 0x3D015F02;       // id, button callback
inline constexpr uintptr_t kHintEnableMap = 0x3D01F984;    // id, 0, 0, map or null, ids..., 0
inline constexpr uintptr_t kHintGroup = 0x3D01FE81;        // group id, ids..., 0
inline constexpr uintptr_t kHintTabs = 0x3D020A81;         // tab set id, group ids..., 0
inline constexpr uintptr_t kHintDividerAfter = 0x3D021280; // ids..., 0 (a line below)
inline constexpr uintptr_t kHintDividerBefore = 0x3D021380; // ids..., 0 (a line above)

struct PanelService {
    HostPanelId (*create)(int32_t type, const PanelControl* controls); // null on failure
    void (*destroy)(HostPanelId panel);
    // Applies a hint list (pointer-sized words ended by kHintEnd) to the control id (0: the panel).
    void (*hint)(HostPanelId panel, uint32_t id, const uintptr_t* hints);
    void (*describe)(HostPanelId panel, const PanelDataDesc* data, PanelGetFunc get,
                     PanelSetFunc set);
    void (*viewInstance)(HostPanelId panel, void* instance); // get and set receive it
    void (*setUserData)(HostPanelId panel, uint32_t id, void* data);
    void* (*userData)(HostPanelId panel, uint32_t id);
    // Changes the value a control shows (and hands it to the set callback).
    void (*setValue)(HostPanelId panel, uint32_t id, const void* value);
};
