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
// LightWave's machine word for Windows, x86 and x64 alike. The native build carries it too, so
// that one host check serves both builds.
inline constexpr uint32_t kModuleMachineWord = 0x300;

// Name of the exported descriptor symbol.
inline constexpr const char* kModuleDescriptorSymbol = "_mod_descrip";

// Use modes of the global lookup. This module always asks transiently.
inline constexpr int32_t kLookupTransient = 0;
inline constexpr int32_t kLookupAcquire = 1;
inline constexpr int32_t kLookupRelease = 2;

// Host global lookup: what the named service is (a table of functions, a record, or for
// "Instance Update" and "File Request 2" the function itself), or null when the host has none.
// [interface-thread]
typedef void* (*HostGlobalLookup)(const char* serviceName, int32_t useMode);

// Activation results.
enum ActivationResult : int32_t {
    kActivationOk = 0,             // activated; the local record holds the callbacks
    kActivationBadVersion = 1,     // the offered interface version is not accepted
    kActivationMissingService = 2, // a required service is missing; local record untouched
    kActivationBadLocal = 3,       // the local record is not usable
    kActivationBadApp = 4,         // the host is the wrong application
    kActivationBadAppSilent = 5,   // the same, without a message to the user
};

// Server activation: called by the host before the server's first use. [interface-thread]
typedef int32_t (*ServerActivateFunc)(int32_t version, HostGlobalLookup global, void* local,
                                      void* serverData);

// Server tags: a type code in the high 16 bits, ORed with a language id in the low 16 bits (0 for
// any language; the host picks the entry that best fits the user's locale).
inline constexpr uint32_t kServerTagUserName = 0x00000;    // the name shown to the user
inline constexpr uint32_t kServerTagButtonName = 0x10000;  // a button's text
inline constexpr uint32_t kServerTagCommandGroup = 0x20000;
inline constexpr uint32_t kServerTagMenu = 0x30000;
inline constexpr uint32_t kServerTagDescription = 0x40000;
inline constexpr uint32_t kServerTagEnable = 0x50000;
inline constexpr uint32_t kServerTagSelectCommand = 0x60000;
inline constexpr uint32_t kServerTagNodeGroup = 0x70000;   // the node-editor group of a node server
inline constexpr uint32_t kLanguageUSEnglish = 0x409;      // an example language id

// One tag; lists end with { nullptr, 0 }.
struct ServerTag {
    const char* string; // tag text, null in the end entry
    uint32_t tag;       // type code OR language id, 0 in the end entry
};

// One server the module offers. The list ends with a record whose four fields are all null.
struct ServerRecord {
    const char* className;       // "LightHandler", "LightInterface", "LightGizmo", "NodeHandler", ...
    const char* name;            // server name, e.g. "OrvNodalAreaLight"
    ServerActivateFunc activate; // may be null (the server has no activation)
    const ServerTag* tagInfo;    // tag list
};

// The exported module descriptor. Written by the module, read once by the host after loading.
struct ModuleDescriptor {
    uint32_t sysSync;                      // kModuleSyncWord
    uint32_t sysVersion;                   // kModuleDescriptorVersion
    uint32_t sysMachine;                   // kModuleMachineWord
    void* (*startup)(void);                // called once after load; non-null means started
    void (*shutdown)(void* serverData);    // called once before unload with startup's result
    const ServerRecord* serverDefs;        // first record of the server list
};

// Server class names.
inline constexpr const char* kClassLightHandler = "LightHandler";
inline constexpr const char* kClassLightInterface = "LightInterface";
inline constexpr const char* kClassLightGizmo = "LightGizmo";
inline constexpr const char* kClassNodeHandler = "NodeHandler";
inline constexpr const char* kClassNodeInterface = "NodeInterface";

// Interface versions the module's activations accept: LightWave 9.5's. (9.6 offers gizmo
// version 3, whose item-picking callback takes a third argument.)
inline constexpr int32_t kLightHandlerVersion = 1;
inline constexpr int32_t kLightInterfaceVersion = 4;
inline constexpr int32_t kLightGizmoVersion = 2;
inline constexpr int32_t kNodeHandlerVersion = 1;
