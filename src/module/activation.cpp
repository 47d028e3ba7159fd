/*
 * Connects the module's servers to the host: service tables found through the host's lookup go
 * into the module's slots, and the module's callbacks go into the record the host passes in. The
 * activate functions at the end drive this, each pairing a version check with the writer for its
 * record type. The slots outlive a single activation, so a repeated activation may refresh some
 * and keep others, depending on each row's fill rule. The gizmo server takes no lookup function
 * and goes straight from its version check to writing.
 */
#include "module/activation.h"

namespace {

// Looks a row's service up into its slot and says whether the host offers it now. A slot filled
// only while empty is not looked up again once filled. A lookup that finds nothing leaves the
// slot as it is: live instances, panels and nodes may still call the table it holds.
bool lookUpRow(const ServiceLookup& row, HostGlobalLookup global)
{
    // A slot already filled counts as offered without asking the host, so this row cannot make a
    // later activation fail.
    if (row.fill == SlotFill::WhileEmpty && row.filled(row.slot)) return true;
    void* found = global(row.service, kLookupTransient);
    // Returning before keep is what preserves an earlier table; the row still reports failure, so
    // the activation is refused even though the slot holds a pointer.
    if (found == nullptr) return false;
    row.keep(row.slot, found);
    return true;
}

// Every lookup is made, in the rows' order, before the results are looked at.
bool lookUpAll(ServiceLookups lookups, HostGlobalLookup global)
{
    bool allOffered = true;
    for (const ServiceLookup& row : lookups) {
        // Kept as its own statement because writing the call after && would skip the remaining
        // lookups once one row failed. If the second of three rows is missing, the third slot is
        // still filled, and the result is false.
        const bool offered = lookUpRow(row, global);
        allOffered = allOffered && offered;
    }
    return allOffered;
}

// A null module entry leaves the host's entry in place, so a server supplies only the callbacks it
// has. Both parameters share one type, so a callback whose signature does not match the host's
// entry fails to compile.
template <typename Entry>
void writeIfSet(Entry& hostEntry, Entry moduleEntry)
{
    if (moduleEntry != nullptr) hostEntry = moduleEntry;
}

void writeLightHandler(LightHandlerRecord& record, const LightHandlerCallbacks& callbacks)
{
    // The instance and render tables are reached through pointers in the record, and a null one
    // skips its whole group; the entries further down lie in the record itself and need no such
    // test.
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
    // Unlike the handler entries, these three are overwritten even when there is nothing to
    // supply, so values already in the record do not survive. The panel is built here, during
    // activation, from the instance the record carries.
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

} // namespace

int32_t activateLightHandler(const LightServers::Handler& server, int32_t version,
                             HostGlobalLookup global, void* local)
{
    // The version is tested before local is cast, because the record's layout is only known for
    // the accepted version.
    if (version != kLightHandlerVersion) return kActivationBadVersion;
    if (!lookUpAll(server.lookups, global)) return kActivationMissingService;
    // Runs once the slots are filled and before the host's record receives any callback; a failed
    // version check or lookup never reaches it.
    if (server.activated != nullptr) server.activated();
    writeLightHandler(*static_cast<LightHandlerRecord*>(local), server.callbacks);
    return kActivationOk;
}

int32_t activateLightPanel(const LightServers::Panel& server, int32_t version,
                           HostGlobalLookup global, void* local)
{
    if (version != kLightInterfaceVersion) return kActivationBadVersion;
    if (!lookUpAll(server.lookups, global)) return kActivationMissingService;
    writeLightPanel(*static_cast<LightInterfaceRecord*>(local), server.callbacks);
    return kActivationOk;
}

int32_t activateLightGizmo(const LightServers::Gizmo& server, int32_t version, void* local)
{
    if (version != kLightGizmoVersion) return kActivationBadVersion;
    writeLightGizmo(*static_cast<LightGizmoRecord*>(local), server.callbacks);
    return kActivationOk;
}

int32_t activateNodeHandler(const NodeServers::Handler& server, int32_t version,
                            HostGlobalLookup global, void* local)
{
    if (version != kNodeHandlerVersion) return kActivationBadVersion;
    if (!lookUpAll(server.lookups, global)) return kActivationMissingService;
    // The lookup function is passed on as well, since the writer stores it in the record's private
    // data.
    writeNodeHandler(*static_cast<NodeHandlerRecord*>(local), global, server.callbacks);
    return kActivationOk;
}
