// The activation functions of the module's servers.
#pragma once

#include "host/module_descriptor.h"

// A wrong version returns before any lookup; a missing service returns before local is written,
// though services already found stay in their slots.
int32_t activatePortalLight(int32_t version, HostGlobalLookup global, void* local, void* data);
int32_t activatePortalPanel(int32_t version, HostGlobalLookup global, void* local, void* data);
int32_t activatePortalGizmo(int32_t version, HostGlobalLookup global, void* local, void* data);
int32_t activateNodalLight(int32_t version, HostGlobalLookup global, void* local, void* data);
int32_t activateNodalPanel(int32_t version, HostGlobalLookup global, void* local, void* data);
int32_t activateNodalGizmo(int32_t version, HostGlobalLookup global, void* local, void* data);
// Shares the node slot with activateNodalLight; whichever runs first fills it, so either order
// works.
int32_t activateInfoNode(int32_t version, HostGlobalLookup global, void* local, void* data);
