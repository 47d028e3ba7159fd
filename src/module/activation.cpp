// Server activations. Each checks the offered version first, then makes all of its lookups in a
// fixed order, then tests the slots it needs, and only then writes the host's record.
#include "module/activation.h"

#include <type_traits>

#include "module/host_services.h"
#include "module/image_request.h"
#include "module/server_callbacks.h"

namespace {

// Looks a service up into its slot and says whether the host offers it now. A slot holds what
// the lookup returns: a pointer to a table or record, or (for "Instance Update" and "File
// Request 2") the function itself. A lookup that finds nothing leaves the slot as it is: live
// instances, panels and nodes may still call the table it holds.
template <typename Slot>
bool lookUp(HostGlobalLookup global, const char* name, Slot& slot)
{
    void* found = global(name, kLookupTransient);
    if (found == nullptr) return false;
    if constexpr (std::is_function_v<std::remove_pointer_t<Slot>>)
        slot = reinterpret_cast<Slot>(found);
    else
        slot = static_cast<Slot>(found);
    return true;
}

// Shared slots are looked up only while empty, so that a table already in use is never replaced.
template <typename Slot>
bool lookUpIfEmpty(HostGlobalLookup global, const char* name, Slot& slot)
{
    return slot != nullptr || lookUp(global, name, slot);
}

// Every lookup is made, in the order given (a braced list is evaluated left to right), before
// the results are looked at.
template <size_t N>
bool allOffered(const bool (&offered)[N])
{
    for (bool found : offered)
        if (!found) return false;
    return true;
}

template <typename Entry>
void writeIfSet(Entry& hostEntry, Entry moduleEntry)
{
    if (moduleEntry != nullptr) hostEntry = moduleEntry;
}

void writeLightHandler(LightHandlerRecord& record, const LightHandlerCallbacks& callbacks)
{
    if (InstanceFunctions* instance = record.inst) {
        writeIfSet(instance->create, callbacks.create);
        writeIfSet(instance->destroy, callbacks.destroy);
        writeIfSet(instance->copy, callbacks.copy);
        writeIfSet(instance->load, callbacks.load);
        writeIfSet(instance->save, callbacks.save);
        writeIfSet(instance->descln, callbacks.describe);
    }
    if (RenderFunctions* render = record.rend) {
        writeIfSet(render->init, callbacks.renderInit);
        writeIfSet(render->cleanup, callbacks.renderCleanup);
        writeIfSet(render->newTime, callbacks.newTime);
    }
    writeIfSet(record.flags, callbacks.flags);
    writeIfSet(record.newFrame, callbacks.newFrame);
    writeIfSet(record.evaluate, callbacks.evaluate);
    writeIfSet(record.preview, callbacks.preview);
}

void writeLightPanel(LightInterfaceRecord& record, const LightPanelCallbacks& callbacks)
{
    record.panel = callbacks.buildPanel != nullptr ? callbacks.buildPanel(record.inst) : nullptr;
    record.options = nullptr;
    record.command = nullptr;
}

void writeLightGizmo(LightGizmoRecord& record, const LightGizmoCallbacks& callbacks)
{
    if (record.gizmo != nullptr) writeIfSet(record.gizmo->draw, callbacks.draw);
    writeIfSet(record.pickItems, callbacks.pickItems);
}

void writeNodeHandler(NodeHandlerRecord& record, HostGlobalLookup global,
                      const NodeHandlerCallbacks& callbacks)
{
    if (InstanceFunctions* instance = record.inst) {
        // The private data reaches create as its first argument; create does not use it.
        instance->priv = reinterpret_cast<void*>(global);
        writeIfSet(instance->create, callbacks.create);
        writeIfSet(instance->destroy, callbacks.destroy);
        writeIfSet(instance->copy, callbacks.copy);
        writeIfSet(instance->load, callbacks.load);
        writeIfSet(instance->save, callbacks.save);
    }
    writeIfSet(record.evaluate, callbacks.evaluate);
}

int32_t activateLightGizmo(int32_t version, void* local, const LightGizmoCallbacks& callbacks)
{
    if (version != kLightGizmoVersion) return kActivationBadVersion;
    writeLightGizmo(*static_cast<LightGizmoRecord*>(local), callbacks);
    return kActivationOk;
}

} // namespace

int32_t activateNodalLight(int32_t version, HostGlobalLookup global, void* local, void*)
{
    if (version != kLightHandlerVersion) return kActivationBadVersion;
    NodalServices& nodal = hostServices.nodal;
    NodeServices& node = hostServices.node;
    const bool offered[] = {
        lookUp(global, kLightInfoService, nodal.lightInfo),
        lookUp(global, kItemInfoService, nodal.itemInfo),
        lookUp(global, kNodeEditorService, node.nodeEditor),
        lookUpIfEmpty(global, kNodeService, node.node),
        lookUp(global, kNodeInputService, node.nodeInput),
        lookUp(global, kNodeDrawService, node.nodeDraw),
        lookUp(global, kThreadService, node.threads),
        lookUp(global, kInterfaceInfoService, nodal.interfaceInfo),
        lookUp(global, kVParmService, nodal.vparm),
        lookUp(global, kEnvelopesService, nodal.envelopes),
    };
    if (!allOffered(offered)) return kActivationMissingService;
    writeLightHandler(*static_cast<LightHandlerRecord*>(local), nodalLightCallbacks);
    return kActivationOk;
}

int32_t activateNodalPanel(int32_t version, HostGlobalLookup global, void* local, void*)
{
    if (version != kLightInterfaceVersion) return kActivationBadVersion;
    NodalServices& nodal = hostServices.nodal;
    const bool offered[] = {
        lookUpIfEmpty(global, kInstanceUpdateService, nodal.instanceUpdate),
        lookUpIfEmpty(global, kPanelService, nodal.panel),
    };
    if (!allOffered(offered)) return kActivationMissingService;
    writeLightPanel(*static_cast<LightInterfaceRecord*>(local), nodalPanelCallbacks);
    return kActivationOk;
}

int32_t activateNodalGizmo(int32_t version, HostGlobalLookup, void* local, void*)
{
    return activateLightGizmo(version, local, nodalGizmoCallbacks);
}

int32_t activateInfoNode(int32_t version, HostGlobalLookup global, void* local, void*)
{
    if (version != kNodeHandlerVersion) return kActivationBadVersion;
    NodeServices& node = hostServices.node;
    const bool offered[] = {
        lookUpIfEmpty(global, kNodeService, node.node),
        lookUp(global, kNodeOutputService, node.nodeOutput),
    };
    if (!allOffered(offered)) return kActivationMissingService;
    writeNodeHandler(*static_cast<NodeHandlerRecord*>(local), global, infoNodeCallbacks);
    return kActivationOk;
}

int32_t activatePortalLight(int32_t version, HostGlobalLookup global, void* local, void*)
{
    if (version != kLightHandlerVersion) return kActivationBadVersion;
    PortalServices& portal = hostServices.portal;
    const bool offered[] = {
        lookUp(global, kLightInfoService, portal.lightInfo),
        lookUp(global, kItemInfoService, portal.itemInfo),
        lookUp(global, kBackdropInfoService, portal.backdrop),
        lookUp(global, kNodeUtilityService, portal.nodeUtility),
        lookUp(global, kTimeInfoService, portal.timeInfo),
        lookUp(global, kImageListService, portal.imageList),
        lookUp(global, kFileRequestService, portal.fileRequest),
        lookUp(global, kInterfaceInfoService, portal.interfaceInfo),
        lookUp(global, kVParmService, portal.vparm),
        lookUp(global, kEnvelopesService, portal.envelopes),
    };
    if (!allOffered(offered)) return kActivationMissingService;
    prepareImageFileRequest();
    writeLightHandler(*static_cast<LightHandlerRecord*>(local), portalLightCallbacks);
    return kActivationOk;
}

int32_t activatePortalPanel(int32_t version, HostGlobalLookup global, void* local, void*)
{
    if (version != kLightInterfaceVersion) return kActivationBadVersion;
    PortalServices& portal = hostServices.portal;
    const bool offered[] = {
        lookUp(global, kInstanceUpdateService, portal.instanceUpdate),
        lookUp(global, kPanelService, portal.panel),
    };
    if (!allOffered(offered)) return kActivationMissingService;
    writeLightPanel(*static_cast<LightInterfaceRecord*>(local), portalPanelCallbacks);
    return kActivationOk;
}

int32_t activatePortalGizmo(int32_t version, HostGlobalLookup, void* local, void*)
{
    return activateLightGizmo(version, local, portalGizmoCallbacks);
}
