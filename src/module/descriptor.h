// The module descriptor's machinery: the records one server declaration gives the list, the list
// put together from them, and the descriptor that hands it to the host. The list itself, the one
// place that names every server, is src/servers.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "host/module_descriptor.h"
#include "module/activation.h"

#if defined(_WIN32)
#define ORVS_EXPORT __declspec(dllexport)
#else
#define ORVS_EXPORT __attribute__((visibility("default")))
#endif

// A light's servers: its handler, its panel, its gizmo.
template <const LightServers& Light>
constexpr std::array<ServerRecord, 3> serverRecords()
{
    return {{
        {kClassLightHandler, Light.name, activateLightHandler<Light>, Light.tags},
        {kClassLightInterface, Light.name, activateLightPanel<Light>, Light.tags},
        {kClassLightGizmo, Light.name, activateLightGizmo<Light>, Light.tags},
    }};
}

// A node's servers: its handler and its interface (which has no activation of its own).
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

// The module keeps no state of its own from startup: any non-null value says it started.
void* startModule();
void stopModule(void*);

// The descriptor for a server list (its end record included).
constexpr ModuleDescriptor moduleDescriptor(const ServerRecord* servers)
{
    return {kModuleSyncWord, kModuleDescriptorVersion, kModuleMachineWord, startModule, stopModule,
            servers};
}
