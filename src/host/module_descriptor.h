// The module descriptor and server list: the one datum a module exports.
//
// The host loads the module file, finds the exported symbol `_mod_descrip`, checks its three
// words and walks the server list. It then activates a server (once per use, possibly many
// times) by calling its activation function with the version of the class interface it offers,
// its global lookup and the class's handler record ("local record").
#pragma once

#include <cstdint>

inline constexpr uint32_t kModuleSyncWord = 0x04121994;
inline constexpr uint32_t kModuleDescriptorVersion = 3;
inline constexpr uint32_t kModuleMachineWord = 0x300;

// Name of the exported descriptor symbol.
inline constexpr const char* kModuleDescriptorSymbol = "_mod_descrip";

// Host global lookup: the table of the named service, or null when the host has none.
// useMode is always 0 from this module. [interface-thread]
typedef void* (*HostGlobalLookup)(const char* serviceName, int32_t useMode);

// Activation results.
enum ActivationResult : int32_t {
    kActivationOk = 0,             // activated; the local record holds the callbacks
    kActivationBadVersion = 1,     // the offered interface version is not accepted
    kActivationMissingService = 2, // a required service is missing; local record untouched
};

// Server activation: called by the host before the server's first use. [interface-thread]
typedef int32_t (*ServerActivateFunc)(int32_t version, HostGlobalLookup global, void* local,
                                      void* serverData);

// Server tags: pairs ended by { nullptr, 0 }.
inline constexpr uint32_t kServerTagUserName = 0;        // the name shown to the user
inline constexpr uint32_t kServerTagNodeGroup = 0x70000; // the node-editor group of a node server

struct ServerTag {
    const char* text; // tag text, null in the end entry
    uint32_t tag;     // one of the kServerTag codes, 0 in the end entry
};

// One server the module offers. The list ends with a record whose four fields are all null.
struct ServerRecord {
    const char* className;       // "LightHandler", "LightInterface", "LightGizmo", "NodeHandler", ...
    const char* name;            // server name, e.g. "OrvNodalAreaLight"
    ServerActivateFunc activate; // may be null (the server has no activation)
    const ServerTag* tags;       // tag list
};

// The exported module descriptor, fields in the host's published order.
struct ModuleDescriptor {
    uint32_t syncWord;                 // kModuleSyncWord
    uint32_t version;                  // kModuleDescriptorVersion
    uint32_t machineWord;              // kModuleMachineWord
    void* (*startup)(void);            // called once after load; non-null means the module started
    void (*shutdown)(void* serverData); // called once before unload with startup's result
    const ServerRecord* servers;       // first record of the server list
};

// Server class names.
inline constexpr const char* kClassLightHandler = "LightHandler";
inline constexpr const char* kClassLightInterface = "LightInterface";
inline constexpr const char* kClassLightGizmo = "LightGizmo";
inline constexpr const char* kClassNodeHandler = "NodeHandler";
inline constexpr const char* kClassNodeInterface = "NodeInterface";

// Interface versions the module's activations accept.
inline constexpr int32_t kLightHandlerVersion = 1;
inline constexpr int32_t kLightInterfaceVersion = 4;
inline constexpr int32_t kLightGizmoVersion = 2;
inline constexpr int32_t kNodeHandlerVersion = 1;
