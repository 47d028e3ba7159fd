// Scene services: items, lights, their viewport colour, channel groups, the scene time and the
// backdrop. The module looks each table up by its name and keeps it for the life of the process.
#pragma once

#include <cstdint>

#include "handles.h"

inline constexpr const char* kItemInfoService = "LW Item Info 5";
inline constexpr const char* kLightInfoService = "LW Light Info 4";
inline constexpr const char* kInterfaceInfoService = "LW Interface Info 6";
inline constexpr const char* kEnvelopesService = "Animation Envelopes";
inline constexpr const char* kTimeInfoService = "LW Time Info";
inline constexpr const char* kBackdropInfoService = "LW Backdrop Info 2";

// Item parameter codes of ItemInfoService::param. All vectors are in world space.
enum ItemParam : int32_t {
    kItemPosition = 1,      // position relative to the parent
    kItemRight = 2,         // right axis, its length the item's accumulated x scale
    kItemUp = 3,            // up axis, its length the accumulated y scale
    kItemForward = 4,       // forward axis, its length the accumulated z scale
    kItemRotation = 5,      // heading, pitch, bank in radians
    kItemScaling = 6,       // the item's own scale factors
    kItemPivot = 7,         // pivot point
    kItemWorldPosition = 8, // world position
};

// Item kinds.
enum ItemKind : int32_t { kItemObject = 1, kItemLight = 2, kItemCamera = 3, kItemNull = 4 };

// "LW Item Info 5". [any-thread; read-only during a render]
struct ItemInfoService {
    HostItemId (*first)(int32_t kind, HostItemId parent); // first item of a kind, or null
    HostItemId (*next)(HostItemId item);                  // next item of the same kind, or null
    const char* (*name)(HostItemId item);                 // display name
    int32_t (*kind)(HostItemId item);                     // ItemKind
    // Writes the vector `code` of the item at `time` (seconds) into value.
    void (*param)(HostItemId item, int32_t code, double time, double value[3]);
    HostItemId (*parent)(HostItemId item);                // parent item, or null
    HostChannelGroupId (*channelGroup)(HostItemId item);  // the item's own channel group
};

// Falloff kinds of a light item.
enum LightFalloff : int32_t {
    kFalloffNone = 0,
    kFalloffLinear = 1,
    kFalloffInverseDistance = 2,
    kFalloffInverseSquare = 3,
};

// "LW Light Info 4". [any-thread]
struct LightInfoService {
    double (*range)(HostItemId light, double time); // falloff distance parameter
    int32_t (*falloff)(HostItemId light);           // LightFalloff
    void (*color)(HostItemId light, double time, double rgb[3]); // the item's light colour
    double (*intensity)(HostItemId light, double time);          // the item's light intensity
};

// "LW Interface Info 6". [interface-thread]
struct InterfaceInfoService {
    void (*itemColor)(HostItemId item, float rgba[4]); // colour the item is drawn in
};

// "Animation Envelopes": the channel-group tree. [interface-thread]
struct EnvelopesService {
    // Makes a group named `name` under `parent` (null: the scene's root) and returns it.
    HostChannelGroupId (*createGroup)(HostChannelGroupId parent, const char* name);
    void (*destroyGroup)(HostChannelGroupId group);
    const char* (*groupName)(HostChannelGroupId group);
    HostChannelGroupId (*parentGroup)(HostChannelGroupId group);
};

// "LW Time Info": a record the host keeps current, not a table of functions.
struct TimeInfoService {
    double time;   // the scene's current time, seconds
    int32_t frame; // the scene's current frame
};

// "LW Backdrop Info 2". [render-thread]
struct BackdropInfoService {
    // Writes the colour of the backdrop seen along the unit direction at `time`.
    void (*backdrop)(double time, const double direction[3], double rgb[3]);
    int32_t (*kind)(double time); // 0 solid colour, 1 gradient
};
