// The services the host offers: for each row of host/host_services.h, the builder that makes the
// row's table over the host's state (binding the state its table answers from). The host walks
// the rows, so a row without a builder here does not build.
#include <concepts>

#include "layout/host.h"
#include "services/items/item_info.h"
#include "services/nodes/node_utility.h"
#include "services/render/render_threads.h"

namespace sim {

namespace {

// The tag argument carries no value that is read. Its type alone picks the overload, which lets
// builders with different return types share one name.
const ItemInfoService* tableFor(Host& host, ServiceTable<ItemInfoService>)
{
    return bindItemInfo(host.scene().items);
}
const LightInfoService* tableFor(Host& host, ServiceTable<LightInfoService>)
{
    return bindLightInfo(host.scene().items);
}
const InterfaceInfoService* tableFor(Host& host, ServiceTable<InterfaceInfoService>)
{
    return bindInterfaceInfo(host.scene().items);
}
const EnvelopesService* tableFor(Host& host, ServiceTable<EnvelopesService>)
{
    return bindEnvelopes(host.channelGroups());
}
const VParmService* tableFor(Host& host, ServiceTable<VParmService>)
{
    return bindVParms(host.animatedValues());
}
InstanceUpdateFunc tableFor(Host& host, ServiceTable<InstanceUpdateFunc>)
{
    return bindInstanceUpdates(host.instanceUpdates());
}
const PanelService* tableFor(Host& host, ServiceTable<PanelService>)
{
    return bindPanels(host.panels());
}
const NodeEditorService* tableFor(Host& host, ServiceTable<NodeEditorService>)
{
    // The node builders bind the same node state and each hands out the address of one member of
    // the result, so that result has to outlive every use of the table.
    return &bindNodeServices(host.nodeServices()).editorTable;
}
const NodeService* tableFor(Host& host, ServiceTable<NodeService>)
{
    return &bindNodeServices(host.nodeServices()).nodeTable;
}
const NodeInputService* tableFor(Host& host, ServiceTable<NodeInputService>)
{
    return &bindNodeServices(host.nodeServices()).inputTable;
}
const NodeOutputService* tableFor(Host& host, ServiceTable<NodeOutputService>)
{
    return &bindNodeServices(host.nodeServices()).outputTable;
}
const NodeDrawService* tableFor(Host& host, ServiceTable<NodeDrawService>)
{
    return &bindNodeServices(host.nodeServices()).drawTable;
}
// The host is unnamed because this table is built without its state.
const ThreadService* tableFor(Host&, ServiceTable<ThreadService>)
{
    return &threadService();
}
const BackdropInfoService* tableFor(Host& host, ServiceTable<BackdropInfoService>)
{
    return bindBackdropInfo(host.backdrop());
}
const TimeInfo* tableFor(Host& host, ServiceTable<TimeInfo>)
{
    // The pointer leads to the record itself, not to a copy, so a reader sees what is written
    // there later.
    return &host.sceneTime().record;
}
const NodeUtilityService* tableFor(Host&, ServiceTable<NodeUtilityService>)
{
    return &nodeUtilityTable();
}
const ImageListService* tableFor(Host& host, ServiceTable<ImageListService>)
{
    return bindImageList(host.images());
}
FileRequestFunc tableFor(Host& host, ServiceTable<FileRequestFunc>)
{
    return bindFileRequests(host.fileRequests());
}

} // namespace

void Host::provideServices()
{
    forEachHostService([this]<typename Service>(Service) {
        using Table = typename Service::table;
        // Beyond the existence of a builder, this checks that its result converts to the row's
        // answer type, so a builder with the wrong return type stops the build with this message
        // as well.
        static_assert(requires(Host& host) {
            { tableFor(host, ServiceTable<Table>{}) } -> std::convertible_to<ServiceAnswer<Table>>;
        }, "every host service has a builder here");
        registry_.offer<Table>(tableFor(*this, ServiceTable<Table>{}));
    });
    // Done outside the walk because it is not a row: the nodes get the address of the host's own
    // image list, which must stay in place while they use it.
    nodes_->setImageList(&images_);
}

} // namespace sim
