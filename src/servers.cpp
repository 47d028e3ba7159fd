// The module's servers, in this order: the Exit Portal's, the Nodal Area Light's, the info
// node's; and the descriptor, the module's only export, that hands them to the host.
#include "module/descriptor.h"
#include "nodal/servers.h"
#include "portal/servers.h"

namespace {

constexpr auto servers = serverList(serverRecords<portalLightServers>(),
                                    serverRecords<nodalLightServers>(),
                                    serverRecords<infoNodeServers>());

} // namespace

extern "C" ORVS_EXPORT constinit const ModuleDescriptor _mod_descrip = moduleDescriptor(servers.data());
