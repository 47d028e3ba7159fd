// The module descriptor: the module's only export, and the list of servers it offers, in this
// order: the Exit Portal's, the Nodal Area Light's, the info node's.
#include <array>
#include <cstddef>

#include "host/module_descriptor.h"
#include "module/activation.h"
#include "nodal/servers.h"
#include "portal/servers.h"

#if defined(_WIN32)
#define ORVS_EXPORT __declspec(dllexport)
#else
#define ORVS_EXPORT __attribute__((visibility("default")))
#endif

namespace {

template <const LightServers& Light>
constexpr std::array<ServerRecord, 3> serverRecords()
{
    return {{
        {kClassLightHandler, Light.name, activateLightHandler<Light>, Light.tags},
        {kClassLightInterface, Light.name, activateLightPanel<Light>, Light.tags},
        {kClassLightGizmo, Light.name, activateLightGizmo<Light>, Light.tags},
    }};
}

template <const NodeServers& Node>
constexpr std::array<ServerRecord, 2> serverRecords()
{
    return {{
        {kClassNodeHandler, Node.name, activateNodeHandler<Node>, Node.tags},
        {kClassNodeInterface, Node.name, nullptr, Node.tags},
    }};
}

// The groups one after the other, then the end record whose four fields are null.
template <size_t... Sizes>
constexpr auto serverList(const std::array<ServerRecord, Sizes>&... groups)
{
    std::array<ServerRecord, (Sizes + ... + 1)> list = {};
    size_t next = 0;
    ((void)[&] { for (const ServerRecord& record : groups) list[next++] = record; }(), ...);
    return list;
}

constexpr auto servers = serverList(serverRecords<portalLightServers>(),
                                    serverRecords<nodalLightServers>(),
                                    serverRecords<infoNodeServers>());

// The module keeps no state of its own from startup: any non-null value says it started.
void* startModule() { return reinterpret_cast<void*>(uintptr_t{4}); }

void stopModule(void*) {}

} // namespace

extern "C" ORVS_EXPORT const ModuleDescriptor _mod_descrip = {
    kModuleSyncWord, kModuleDescriptorVersion, kModuleMachineWord, startModule, stopModule,
    servers.data(),
};
