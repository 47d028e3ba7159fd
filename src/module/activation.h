// One activation per server class, for every server declared with module/server.h. Each checks
// the offered version first, then makes all of its server's lookups in their order, then tests
// what they found, and only then writes the host's record. Results: 0 activated, 1 a version not
// accepted, 2 a service missing (the record is left untouched).
#pragma once

#include "module/server.h"

int32_t activateLightHandler(const LightServers::Handler& server, int32_t version,
                             HostGlobalLookup global, void* local);
int32_t activateLightPanel(const LightServers::Panel& server, int32_t version,
                           HostGlobalLookup global, void* local);
int32_t activateLightGizmo(const LightServers::Gizmo& server, int32_t version, void* local);
int32_t activateNodeHandler(const NodeServers::Handler& server, int32_t version,
                            HostGlobalLookup global, void* local);

// The activation functions the server list holds: one instance per declared server.
template <const LightServers& Light>
int32_t activateLightHandler(int32_t version, HostGlobalLookup global, void* local, void*)
{
    return activateLightHandler(Light.handler, version, global, local);
}

template <const LightServers& Light>
int32_t activateLightPanel(int32_t version, HostGlobalLookup global, void* local, void*)
{
    return activateLightPanel(Light.panel, version, global, local);
}

template <const LightServers& Light>
int32_t activateLightGizmo(int32_t version, HostGlobalLookup, void* local, void*)
{
    return activateLightGizmo(Light.gizmo, version, local);
}

template <const NodeServers& Node>
int32_t activateNodeHandler(int32_t version, HostGlobalLookup global, void* local, void*)
{
    return activateNodeHandler(Node.handler, version, global, local);
}
