// Every service a host offers the module, one row each: the name it is looked up by and its
// table's type (the name's constant and the table are declared beside each other). Both of our
// hosts walk these rows: layout-sim's host offers each row through its builder for the row, and
// the benchmark's thin host answers the rows it has tables for and states which it leaves out. A
// row that either host has no place for does not build.
//
// A lookup answers the table's (or record's) address, or, for a service whose table type is a
// function pointer ("Instance Update", "File Request 2"), the function itself. Each row has a
// table type of its own, so that a host's builder for a service is found by the table it makes.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <type_traits>

#include "image_services.h"
#include "item_services.h"
#include "node_services.h"
#include "panel.h"
#include "value_services.h"

template <const char* const& Name, typename Table>
struct HostService {
    static constexpr const char* name = Name;
    using table = Table;
};

template <typename... Services>
struct HostServiceList {};

using HostServiceRows = HostServiceList<
    HostService<kItemInfoService, ItemInfoService>,
    HostService<kLightInfoService, LightInfoService>,
    HostService<kInterfaceInfoService, InterfaceInfoService>,
    HostService<kEnvelopesService, EnvelopesService>,
    HostService<kVParmService, VParmService>,
    HostService<kInstanceUpdateService, InstanceUpdateFunc>,
    HostService<kPanelService, PanelService>,
    HostService<kNodeEditorService, NodeEditorService>,
    HostService<kNodeService, NodeService>,
    HostService<kNodeInputService, NodeInputService>,
    HostService<kNodeOutputService, NodeOutputService>,
    HostService<kNodeDrawService, NodeDrawService>,
    HostService<kThreadService, ThreadService>,
    HostService<kBackdropInfoService, BackdropInfoService>,
    HostService<kTimeInfoService, TimeInfo>,
    HostService<kNodeUtilityService, NodeUtilityService>,
    HostService<kImageListService, ImageListService>,
    HostService<kFileRequestService, FileRequestFunc>>;

// The tag a host's builder for a service takes: the service's table type.
template <typename Table>
struct ServiceTable {};

// What a lookup of the service answers, as a host's builder returns it.
template <typename Table>
using ServiceAnswer = std::conditional_t<std::is_pointer_v<Table>, Table, const Table*>;

// The answer as the global lookup hands it over.
template <typename Table>
void* serviceEntry(ServiceAnswer<Table> answer)
{
    if constexpr (std::is_pointer_v<Table>)
        return reinterpret_cast<void*>(answer);
    else
        return const_cast<Table*>(answer);
}

// Calls visit(Service{}) for every row, in order.
template <typename Visit, typename... Services>
constexpr void forEachService(HostServiceList<Services...>, Visit&& visit)
{
    (visit(Services{}), ...);
}
template <typename Visit>
constexpr void forEachHostService(Visit&& visit)
{
    forEachService(HostServiceRows{}, visit);
}

template <typename... Services>
constexpr auto serviceNames(HostServiceList<Services...>)
{
    return std::array<const char*, sizeof...(Services)>{Services::name...};
}

// The name of the row whose table is `Table`; null when no row's is.
template <typename Table, typename... Services>
constexpr const char* nameOfTable(HostServiceList<Services...>)
{
    const char* name = nullptr;
    ((name = std::is_same_v<typename Services::table, Table> ? Services::name : name), ...);
    return name;
}

template <typename Table, typename... Services>
constexpr size_t rowsWithTable(HostServiceList<Services...>)
{
    return (size_t(std::is_same_v<typename Services::table, Table>) + ... + 0);
}

template <typename... Services>
constexpr bool tablesAreDistinct(HostServiceList<Services...> rows)
{
    return ((rowsWithTable<typename Services::table>(rows) == 1) && ...);
}
static_assert(tablesAreDistinct(HostServiceRows{}), "each host service has a table type of its own");

// Every host service's name, in the rows' order.
inline constexpr auto kHostServices = serviceNames(HostServiceRows{});

// The name of the host service whose table is `Table`.
template <typename Table>
inline constexpr const char* kServiceNameOf = nameOfTable<Table>(HostServiceRows{});

// Whether `name` is one of kHostServices (usable at compile time).
constexpr bool isHostService(std::string_view name)
{
    for (const char* service : kHostServices)
        if (name == service) return true;
    return false;
}
