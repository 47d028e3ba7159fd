// How a server is declared: its name and tags, the services its activations look up, and the
// callbacks they write into the host's records.
//
// Each light type and the info node declare their servers once, beside their code; the
// descriptor lists the servers from those declarations and one activation per class
// (module/activation.h) serves them all.
#pragma once

#include <span>
#include <string_view>
#include <type_traits>

#include "host/host_services.h"
#include "host/light_handler.h"
#include "host/light_interface.h"
#include "host/module_descriptor.h"
#include "host/node_handler.h"

// Whether an activation fills a slot each time, or only while it is empty: a slot shared with
// another server's activation, or one that live instances may be using, is never replaced.
enum class SlotFill { Always, WhileEmpty };

// One service an activation looks up, and the slot that keeps it. A slot holds what the lookup
// returns: a pointer to a table or record, or (for "Instance Update" and "File Request 2") the
// function itself.
struct ServiceLookup {
    const char* service;                   // the service's global name
    void* slot;                            // the process-wide slot
    void (*keep)(void* slot, void* found); // stores a found service in the slot's own type
    bool (*filled)(const void* slot);      // whether the slot holds a service
    SlotFill fill;
};

template <typename Slot>
void keepService(void* slot, void* found)
{
    if constexpr (std::is_function_v<std::remove_pointer_t<Slot>>)
        *static_cast<Slot*>(slot) = reinterpret_cast<Slot>(found);
    else
        *static_cast<Slot*>(slot) = static_cast<Slot>(found);
}

template <typename Slot>
bool slotFilled(const void* slot)
{
    return *static_cast<const Slot*>(slot) != nullptr;
}

// Whether `service` is a host service (host/host_services.h) whose lookup answers a `Slot`.
template <typename Slot, typename... Services>
constexpr bool slotHoldsService(const char* service, HostServiceList<Services...>)
{
    return ((std::string_view(service) == Services::name &&
             std::is_same_v<Slot, ServiceAnswer<typename Services::table>>) ||
            ...);
}

// Not constexpr: a row of constant lookups that reaches it does not build.
inline void slotHoldsNoSuchService() {}

// A row of a server's lookups: the service's name, its slot, and how the slot is filled. In a
// constant list of lookups, a service no host offers, or a slot of another type than what the
// service's lookup answers, does not build.
template <typename Slot>
constexpr ServiceLookup lookUp(const char* service, Slot& slot, SlotFill fill = SlotFill::Always)
{
    if (!slotHoldsService<Slot>(service, HostServiceRows{})) slotHoldsNoSuchService();
    return {service, &slot, keepService<Slot>, slotFilled<Slot>, fill};
}

// A server's lookups, made in this order.
using ServiceLookups = std::span<const ServiceLookup>;

// The callbacks an activation writes into the host's record. An entry left null leaves the
// host's entry in place.
struct LightHandlerCallbacks {
    // Instance functions.
    void* (*create)(void* privateData, void* context, HostError* errorText);
    void (*destroy)(void* instance);
    HostError (*copy)(void* to, void* from);
    HostError (*load)(void* instance, const LoadState* state);
    HostError (*save)(void* instance, const SaveState* state);
    const char* (*describe)(void* instance);
    // Render functions.
    HostError (*renderInit)(void* instance, int32_t mode);
    void (*renderCleanup)(void* instance);
    HostError (*newTime)(void* instance, int32_t frame, double time);
    // The record's own callbacks.
    uint32_t (*flags)(void* instance);
    HostError (*newFrame)(void* instance, const FrameInfo* frame, uint32_t* maxIlluminations,
                          const LightAccess* access);
    int32_t (*evaluate)(void* instance, const double spot[3], double fraction,
                        IlluminationSample* samples, const LightAccess* access);
    PreviewLight* (*preview)(void* instance);
};

struct LightPanelCallbacks {
    HostPanelId (*buildPanel)(void* instance); // the panel for the instance, or none
};

struct LightGizmoCallbacks {
    void (*draw)(void* instance, const CustomDrawAccess* access);
    const HostItemId* (*pickItems)(void* instance, const HostItemId* drawItems);
};

struct NodeHandlerCallbacks {
    void* (*create)(void* privateData, void* context, HostError* errorText);
    void (*destroy)(void* instance);
    HostError (*copy)(void* to, void* from);
    HostError (*load)(void* instance, const LoadState* state);
    HostError (*save)(void* instance, const SaveState* state);
    void (*evaluate)(void* instance, const NodalAccess* access, HostNodeOutputId output,
                     HostNodeValueId value);
};

// The servers of one light type: "LightHandler", "LightInterface" and "LightGizmo", under one
// name and one tag list.
struct LightServers {
    const char* name;      // the server name, e.g. "OrvNodalAreaLight"
    const ServerTag* tags; // ended by { nullptr, 0 }
    struct Handler {
        ServiceLookups lookups;
        void (*activated)(); // runs when every lookup succeeded, before the record is written
        LightHandlerCallbacks callbacks;
    } handler;
    struct Panel {
        ServiceLookups lookups;
        LightPanelCallbacks callbacks;
    } panel;
    struct Gizmo {
        LightGizmoCallbacks callbacks; // the gizmo looks no service up
    } gizmo;
};

// The servers of a node: "NodeHandler", and "NodeInterface" without an activation (the node has
// no panel of its own).
struct NodeServers {
    const char* name;
    const ServerTag* tags;
    struct Handler {
        ServiceLookups lookups;
        NodeHandlerCallbacks callbacks;
    } handler;
};
