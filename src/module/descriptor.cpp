// The module descriptor: the module's only export, and the list of servers it offers.
#include "host/module_descriptor.h"
#include "module/activation.h"

#if defined(_WIN32)
#define ORVS_EXPORT __declspec(dllexport)
#else
#define ORVS_EXPORT __attribute__((visibility("default")))
#endif

namespace {

const ServerTag portalTags[] = {
    {"Exit Portal", kServerTagUserName},
    {nullptr, 0},
};

const ServerTag nodalTags[] = {
    {"Nodal Area Light", kServerTagUserName},
    {nullptr, 0},
};

const ServerTag infoNodeTags[] = {
    {"Nodal Area Light Info", kServerTagUserName},
    {"Orv's Lights", kServerTagNodeGroup},
    {nullptr, 0},
};

const ServerRecord servers[] = {
    {kClassLightHandler, "OrvExitPortalLight", activatePortalLight, portalTags},
    {kClassLightInterface, "OrvExitPortalLight", activatePortalPanel, portalTags},
    {kClassLightGizmo, "OrvExitPortalLight", activatePortalGizmo, portalTags},
    {kClassLightHandler, "OrvNodalAreaLight", activateNodalLight, nodalTags},
    {kClassLightInterface, "OrvNodalAreaLight", activateNodalPanel, nodalTags},
    {kClassLightGizmo, "OrvNodalAreaLight", activateNodalGizmo, nodalTags},
    {kClassNodeHandler, "OrvsAreaLightNode", activateInfoNode, infoNodeTags},
    {kClassNodeInterface, "OrvsAreaLightNode", nullptr, infoNodeTags},
    {nullptr, nullptr, nullptr, nullptr},
};

// The module keeps no state of its own from startup: any non-null value says it started.
void* startModule() { return reinterpret_cast<void*>(uintptr_t{4}); }

void stopModule(void*) {}

} // namespace

extern "C" ORVS_EXPORT const ModuleDescriptor _mod_descrip = {
    kModuleSyncWord, kModuleDescriptorVersion, kModuleMachineWord, startModule, stopModule, servers,
};
