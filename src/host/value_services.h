// Animatable values, instance updates and render-thread services.
#pragma once

#include <cstdint>

#include "handles.h"
#include "scene_io.h"

inline constexpr const char* kVParmService = "LWVParmFuncs 2";
inline constexpr const char* kInstanceUpdateService = "Instance Update";
inline constexpr const char* kThreadService = "MultiThreading Utilities 2";

// Value type codes of VParmService::create.
inline constexpr int32_t kVParmDistance = 1;
inline constexpr int32_t kVParmPercent = 2;
inline constexpr int32_t kVParmAngle = 64;
inline constexpr int32_t kVParmNoTexture = -1;

// "LWVParmFuncs 2": a value with optional keys over time. [interface-thread, except getValue]
struct VParmService {
    HostVParmId (*create)(int32_t type, int32_t textureType);   // null on failure
    void (*destroy)(HostVParmId parm);
    // Names the value's channel and places it in a channel group; the last four are unused.
    void (*setup)(HostVParmId parm, const char* channelName, HostChannelGroupId group,
                  void* unused1, void* unused2, void* unused3, void* unused4);
    HostError (*load)(HostVParmId parm, const LoadState* state);
    HostError (*save)(HostVParmId parm, const SaveState* state);
    // Writes the value at `time` into value[0] (value has room for three doubles); returns the
    // number of components written. [any-thread]
    int32_t (*getValue)(HostVParmId parm, double time, void* unused, double value[3]);
    int32_t (*setValue)(HostVParmId parm, const double* value); // sets the unkeyed value
    HostError (*copy)(HostVParmId destination, HostVParmId source); // value and keys
};

// "Instance Update": tells the host an instance of a server class changed. [interface-thread]
struct InstanceUpdateService {
    int32_t (*update)(const char* className, void* instance);
};

// "MultiThreading Utilities 2". [render-thread]
struct ThreadService {
    int32_t (*threadIndex)(void); // the calling render thread's index, 0 to T-1
    int32_t (*threadCount)(void); // T, the render threads of the current render
};
