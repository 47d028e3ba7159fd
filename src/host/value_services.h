// Animatable values, instance updates and the multithreading utilities.
#pragma once

#include <cstdint>

#include "handles.h"
#include "scene_io.h"

inline constexpr const char* kVParmService = "LWVParmFuncs 2";
inline constexpr const char* kInstanceUpdateService = "Instance Update";
inline constexpr const char* kThreadService = "MultiThreading Utilities 2";

// Value types of VParmService::create; add kVParmVector for a three-component value.
inline constexpr int32_t kVParmFloat = 0x10;
inline constexpr int32_t kVParmPercent = 0x20;
inline constexpr int32_t kVParmDistance = 0x30;
inline constexpr int32_t kVParmAngle = 0x40;
inline constexpr int32_t kVParmColor = 0x51;
inline constexpr int32_t kVParmColorSimple = 0x61;
inline constexpr int32_t kVParmVector = 0x1;
// How a vector value's channels are named.
inline constexpr int32_t kVParmVectorDefaultNames = 0x0, kVParmVectorNoNames = 0x2,
                         kVParmVectorParmNames = 0x4;
// Texture types.
inline constexpr int32_t kVParmNoTexture = -1;
inline constexpr int32_t kVParmTextureVector = 0, kVParmTextureColor = 1,
                         kVParmTexturePercent = 2, kVParmTextureScalar = 3,
                         kVParmTextureDisplacement = 4;
// State bits of getState and setState.
inline constexpr int32_t kVParmHasEnvelope = 1, kVParmHasTexture = 2;

// "LWVParmFuncs 2": a value with optional keys over time. [interface-thread, except getVal]
struct VParmService {
    HostVParmId (*create)(int32_t type, int32_t textureType); // null on failure
    void (*destroy)(HostVParmId parm);
    // Names the value's channel and places it in a channel group (required once).
    void (*setup)(HostVParmId parm, const char* channelName, HostChannelGroupId group,
                  void* textureContext, void* event, const char* pluginName, void* userData);
    HostError (*copy)(HostVParmId to, HostVParmId from); // value and keys
    HostError (*load)(HostVParmId parm, const LoadState* state);
    HostError (*save)(HostVParmId parm, const SaveState* state);
    // Writes the value at `time` into value (always three doubles, even for a scalar) and
    // returns the texture's opacity; micropolygon may be null. [any-thread]
    double (*getVal)(HostVParmId parm, double time, void* micropolygon, double value[3]);
    // Sets the unkeyed value; returns the number of components set.
    int32_t (*setVal)(HostVParmId parm, const double* value);
    int32_t (*getState)(HostVParmId parm);
    void (*setState)(HostVParmId parm, int32_t state);
    void (*editEnv)(HostVParmId parm);
    void (*editTex)(HostVParmId parm);
    void (*initMP)(void* micropolygon);
    void (*getEnv)(HostVParmId parm, void* envelopes[3]);
    void* (*getTex)(HostVParmId parm);
};

// "Instance Update": the lookup returns this function itself. Tells the host that an instance of
// a server class changed. [interface-thread]
typedef void (*InstanceUpdateFunc)(const char* className, void* instance);

// "MultiThreading Utilities 2". The lights only ask the calling render thread's index.
struct ThreadService {
    void* (*create)(void);                          // a set of 129 mutexes (deprecated)
    void (*destroy)(void* mutexes);
    int32_t (*lock)(void* mutexes, int32_t id);
    int32_t (*unlock)(void* mutexes, int32_t id);
    void* (*groupCreate)(int32_t count);
    void (*groupDestroy)(void* group);
    int32_t (*groupLockMutex)(void* group, int32_t id);
    int32_t (*groupUnlockMutex)(void* group, int32_t id);
    void* (*groupAddThread)(void* group, int32_t (*body)(void* argument), int32_t size,
                            void* argument);
    void* (*groupGetThreadID)(void* group, int32_t index);
    int32_t (*groupGetThreadCount)(void* group);
    int32_t (*groupRun)(void* group);
    int32_t (*groupBegin)(void* group);
    void (*groupSync)(void* group);
    void (*groupAbort)(void* group);
    void (*groupKill)(void* group);
    int32_t (*groupIsDone)(void* group);
    int32_t (*groupIsAborted)(void* group);
    int32_t (*groupThreadResult)(void* group, int32_t index);
    void* (*threadGetID)(void);
    void (*threadSetData)(void* data);
    void* (*threadGetData)(void);
    void* (*threadGetArg)(void);
    void* (*threadGetArgByID)(void* thread);
    int32_t (*threadGetIndex)(void); // the calling render thread's index, 0 to T-1 [render-thread]
    int32_t (*threadGetIndexByID)(void* thread);
    int32_t (*threadGetThreadCount)(void* thread);
    void* (*threadGetGroupID)(void* thread);
    int32_t (*threadCheckAbort)(void);
    int32_t (*threadCheckAbortByID)(void* thread);
    void (*threadSleep)(int32_t delay);
    void (*threadSetArg)(void* argument);
    void (*threadSetIndex)(int32_t index);
    int32_t (*groupWait)(void* group, uint32_t milliseconds);
    void* (*rwlockCreate)(void);
    void (*rwlockDestroy)(void* lock);
    void (*rwlockReadLock)(void* lock);
    int32_t (*rwlockReadLockTimeout)(void* lock, uint32_t spins);
    void (*rwlockReadUnlock)(void* lock);
    void (*rwlockWriteLock)(void* lock);
    void (*rwlockWriteUnlock)(void* lock);
    void (*rwlockWriteToReadLock)(void* lock);
};
