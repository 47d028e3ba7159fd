// Scene services: items, lights, the interface state, channel groups, the scene time and the
// backdrop. The module looks each up by its name and keeps it for the life of the process.
#pragma once

#include <cstdint>

#include "handles.h"
#include "light_handler.h"
#include "scene_io.h"

inline constexpr const char* kItemInfoService = "LW Item Info 5";
inline constexpr const char* kLightInfoService = "LW Light Info 4";
inline constexpr const char* kInterfaceInfoService = "LW Interface Info 6";
inline constexpr const char* kEnvelopesService = "Animation Envelopes";
inline constexpr const char* kTimeInfoService = "LW Time Info";
inline constexpr const char* kBackdropInfoService = "LW Backdrop Info 2";

// Item types. Nulls are objects; there is no type of their own.
enum ItemType : int32_t { kItemObject = 0, kItemLight = 1, kItemCamera = 2, kItemBone = 3 };

// Item parameter codes of ItemInfoService::param.
enum ItemParam : int32_t {
    kItemPosition = 1,        // keyed position, relative to the parent
    kItemRight = 2,           // right (+x) axis in world coordinates, its length the world x scale
    kItemUp = 3,              // up (+y) axis in world coordinates, its length the world y scale
    kItemForward = 4,         // forward (+z) axis in world coordinates, its length the world z scale
    kItemRotation = 5,        // heading, pitch, bank in radians, relative to the parent
    kItemScaling = 6,         // keyed scale factors, relative to the parent
    kItemPivot = 7,           // pivot point
    kItemWorldPosition = 8,   // world position
    kItemWorldRight = 9,      // world +x in item coordinates
    kItemWorldUp = 10,        // world +y in item coordinates
    kItemWorldForward = 11,   // world +z in item coordinates
    kItemPivotRotation = 12,  // pivot rotation
};

// "LW Item Info 5". [any-thread; read-only during a render]
struct ItemInfoService {
    HostItemId (*first)(int32_t type, HostItemId boneOwner); // first item of an ItemType, or null
    HostItemId (*next)(HostItemId item);                     // next item of the same type, or null
    HostItemId (*firstChild)(HostItemId item);
    HostItemId (*nextChild)(HostItemId parent, HostItemId previousChild);
    HostItemId (*parent)(HostItemId item);                   // parent item, or null
    HostItemId (*target)(HostItemId item);
    HostItemId (*goal)(HostItemId item);
    int32_t (*type)(HostItemId item);                        // ItemType
    const char* (*name)(HostItemId item);                    // display name
    // Writes the vector `code` (ItemParam) of the item at `time` (seconds) into value.
    void (*param)(HostItemId item, int32_t code, double time, double value[3]);
    uint32_t (*limits)(HostItemId item, int32_t code, double minimum[3], double maximum[3]);
    const char* (*getTag)(HostItemId item, int32_t tag);
    void (*setTag)(HostItemId item, int32_t tag, const char* text);
    HostChannelGroupId (*chanGroup)(HostItemId item);        // the item's own channel group
    const char* (*server)(HostItemId item, const char* className, int32_t index);
    uint32_t (*serverFlags)(HostItemId item, const char* className, int32_t index);
    void (*controller)(HostItemId item, int32_t code, int32_t types[3]);
    uint32_t (*flags)(HostItemId item);
    double (*lookAhead)(HostItemId item);
    double (*goalStrength)(HostItemId item, double time);
    void (*stiffness)(HostItemId item, int32_t code, double values[3]);
    uint32_t (*axisLocks)(HostItemId item, int32_t code);
    uint32_t (*maxLookSteps)(HostItemId item);
    double (*reliableDistance)(HostItemId item);
    uint32_t (*goalObjective)(HostItemId item);
    double (*ikfkBlending)(HostItemId item, double time);
    uint32_t (*ikInitialState)(HostItemId item);
    int32_t (*ikInitialStateFrame)(HostItemId item, double time);
    uint32_t (*ikSoft)(HostItemId item, double time, uint32_t* type, double* minimum,
                       double* maximum);
    HostItemId (*pole)(HostItemId item);
    HostItemId (*sameItem)(HostItemId item, int32_t code);
    double (*sameItemBlend)(HostItemId item, int32_t code, double time);
    uint32_t (*sameItemBlendMethod)(HostItemId item, int32_t code);
    uint32_t (*sameItemFlags)(HostItemId item, int32_t code);
};

// Light types of LightInfoService::type.
inline constexpr int32_t kLightDistant = 0, kLightPoint = 1, kLightSpot = 2, kLightLinear = 3,
                         kLightArea = 4, kLightCustom = 100;
// Light flag bit of LightInfoService::flags: the range is limited (range is then meaningful).
inline constexpr uint32_t kLightLimitedRange = 1;

// "LW Light Info 4" (LightWave 9.6's version 5 appends two ambient entries). [any-thread]
struct LightInfoService {
    void (*ambient)(double time, double color[3]);
    int32_t (*type)(HostItemId light);
    void (*color)(HostItemId light, double time, double color[3]); // colour times intensity
    int32_t (*shadowType)(HostItemId light);
    void (*coneAngles)(HostItemId light, double time, double* radius, double* edge);
    uint32_t (*flags)(HostItemId light);
    double (*range)(HostItemId light, double time); // falloff distance parameter
    int32_t (*falloff)(HostItemId light);           // LightFalloff
    HostImageId (*projImage)(HostItemId light);
    int32_t (*shadMapSize)(HostItemId light);
    double (*shadMapAngle)(HostItemId light, double time);
    double (*shadMapFuzz)(HostItemId light, double time);
    int32_t (*quality)(HostItemId light, double time);
    void (*rawColor)(HostItemId light, double time, double color[3]); // without intensity
    double (*intensity)(HostItemId light, double time);
    void (*shadowColor)(HostItemId light, double time, double color[3]);
};

// "LW Interface Info 6": a record of the interface's state (values the host keeps current) and
// functions. [interface-thread]
struct InterfaceInfoService {
    double curTime;                          // the interface's current time, seconds
    const HostItemId* selItems;              // selected items, null-ended
    uint32_t (*itemFlags)(HostItemId item);
    int32_t previewStart, previewEnd, previewStep; // preview range, frames
    int32_t dynaUpdate;                      // dynamic update mode
    void (*schemaPos)(HostItemId item, double* x, double* y);
    int32_t (*itemVis)(HostItemId item);
    uint32_t displayFlags;
    uint32_t generalFlags;
    int32_t boxThreshold;
    int32_t (*itemColor)(HostItemId item);   // wireframe colour index
    void (*setItemColorIndex)(HostItemId item, int32_t index);
    void (*setItemColorCustom)(HostItemId item, const double rgb[3]);
    int32_t alertLevel;
    int32_t autoKeyCreate;
    void (*defaultItemTypeColor)(int32_t itemType, float rgb[3], int32_t set);
    // The colour the item is drawn in, in its current state (9.6's version 7 adds a state
    // argument before rgba).
    void (*itemColorRgba)(HostItemId item, float rgba[4]);
    float (*itemIconScale)(HostItemId item);
};

// "Animation Envelopes": envelopes and the channel-group tree. [interface-thread]
struct EnvelopesService {
    void* (*create)(HostChannelGroupId group, const char* name, int32_t type);
    void (*destroy)(void* envelope);
    // Makes a group named `name` under `parent` (null: the scene's root) and returns it.
    HostChannelGroupId (*createGroup)(HostChannelGroupId parent, const char* name);
    void (*destroyGroup)(HostChannelGroupId group);
    HostError (*copy)(void* to, void* from);
    HostError (*load)(void* envelope, const LoadState* state);
    HostError (*save)(void* envelope, const SaveState* state);
    double (*evaluate)(void* envelope, double time);
    int32_t (*edit)(HostChannelGroupId group, void* envelope, int32_t flags, void* data);
    int32_t (*envAge)(void* envelope);
    void* (*createKey)(void* envelope, double time, double value);
    void (*destroyKey)(void* envelope, void* key);
    void* (*findKey)(void* envelope, double time);
    void* (*nextKey)(void* envelope, void* key);
    void* (*prevKey)(void* envelope, void* key);
    int32_t (*keySet)(void* envelope, void* key, int32_t tag, void* value);
    int32_t (*keyGet)(void* envelope, void* key, int32_t tag, void* value);
    int32_t (*setEnvEvent)(void* envelope,
                           int32_t (*event)(void* data, void* envelope, int32_t event,
                                            void* eventData),
                           void* data);
    int32_t (*egSet)(void* envelope, HostChannelGroupId group, int32_t tag, void* value);
    int32_t (*egGet)(void* envelope, HostChannelGroupId group, int32_t tag, void* value);
};

// "LW Time Info": a record the host keeps current, not a table of functions. Look it up again
// before each use. [interface-thread]
struct TimeInfo {
    double time;   // time of the current frame, seconds
    int32_t frame; // the current frame number
};

// Backdrop kinds of BackdropInfoService::type.
inline constexpr int32_t kBackdropSolid = 0;
inline constexpr int32_t kBackdropGradient = 1;

// "LW Backdrop Info 2": functions and one value.
struct BackdropInfoService {
    // Writes the colour of the backdrop seen along the unit direction at `time`. [render-thread]
    void (*backdrop)(double time, const double ray[3], double color[3]);
    int32_t type; // kBackdrop kind (a value the host keeps current)
    void (*color)(double time, double zenith[3], double sky[3], double ground[3],
                  double nadir[3]);
    void (*squeeze)(double time, double* sky, double* ground);
};
