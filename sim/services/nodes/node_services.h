// The node services layout-sim offers a module: "NodeEditorFuncs", "NodeFuncs",
// "NodeInputFuncs 2", "NodeOutputFuncs" and "NodeDrawFuncs", over real node networks. Each table
// has LightWave's layout; the entries a module uses are real, every other entry is a guard that
// reports its call as a broken host rule (sim/rules/guards.h).
//
// The tables have no context argument: bindNodeServices() makes one NodeServices the current
// backend of the process. Destroy the NodeServices (which destroys the networks still alive and so
// their module node instances) before the module file is closed.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/module_descriptor.h"
#include "rules/live_handles.h"
#include "host/node_services.h"
#include "loading/registry.h"
#include "services/nodes/node_network.h"

namespace sim {

class ImageList;

class NodeServices {
public:
    NodeServices();
    ~NodeServices();
    NodeServices(const NodeServices&) = delete;
    NodeServices& operator=(const NodeServices&) = delete;

    // Where module node types come from: a module's server list (ended by the all-null record)
    // and the global lookup and server datum their activations get.
    void setServers(const ServerRecord* servers, HostGlobalLookup lookup,
                    void* serverData = nullptr);
    // The "NodeHandler" server of that name, or null.
    const ServerRecord* findNodeServer(const std::string& name) const;
    HostGlobalLookup globalLookup() const { return lookup_; }
    void* serverData() const { return serverData_; }
    // The name of every "NodeHandler" server, in the module's order.
    std::vector<std::string> nodeServerNames() const;

    // The scene's image list, which "Image" nodes look their images up in; none until it is set
    // (an Image node then names no image and gives black).
    void setImageList(ImageList* images) { images_ = images; }
    ImageList* imageList() const { return images_; }

    // A network as "NodeEditorFuncs" create makes it; `root` is copied (null: a zero-filled one).
    NodeNetwork& createNetwork(const std::string& rootName, const std::string& panelTitle,
                               const NodeEditorRoot* root, void* userData);
    void destroyNetwork(NodeNetwork& network);
    const std::vector<std::unique_ptr<NodeNetwork>>& networks() const { return networks_; }
    // The networks shown to the user through "NodeEditorFuncs" OpenNodeEditor, in order.
    const std::vector<NodeNetwork*>& openedNetworks() const { return opened_; }
    void recordOpened(NodeNetwork& network) { opened_.push_back(&network); }

    // Live objects behind a module's handles; null for a handle that is not (or no longer) one.
    NodeNetwork* network(HostNodeEditorId handle) const { return live<NodeNetwork>(kNetworkHandle, handle); }
    Node* node(HostNodeId handle) const { return live<Node>(kNodeHandle, handle); }
    NodeInput* input(HostNodeInputId handle) const { return live<NodeInput>(kInputHandle, handle); }
    NodeOutput* output(HostNodeOutputId handle) const { return live<NodeOutput>(kOutputHandle, handle); }

    // Why the last network load failed, in full (the module only gets a short static text).
    const std::string& lastError() const { return lastError_; }
    void setLastError(std::string text) { lastError_ = std::move(text); }

    // Recording, for tests, of the nodal-access records that input evaluations receive. While on,
    // every "NodeInputFuncs 2" evaluate copies the whole record it was given (all
    // sizeof(NodalAccess) bytes, the 9.6 tail included) into the slot of the calling render
    // thread's index. Off by default: an evaluation then pays one relaxed atomic load. Switching
    // it on empties the slots.
    void recordNodalAccess(bool on);
    // Copies (every byte, padding included) the last record an input evaluation on the render
    // thread of that index was given while recording into `copy`; false when there was none.
    bool recordedNodalAccess(int32_t threadIndex, NodalAccess& copy) const;
    // [render-thread] Called by the evaluate entry with the record it was given.
    void noteNodalAccess(const NodalAccess& access)
    {
        if (recording_.load(std::memory_order_relaxed)) keepNodalAccess(access);
    }

    NodeEditorService editorTable{};
    NodeService nodeTable{};
    NodeInputService inputTable{};
    NodeOutputService outputTable{};
    NodeDrawService drawTable{};

    static NodeServices* current() { return current_.load(std::memory_order_acquire); }
    void makeCurrent() { current_.store(this, std::memory_order_release); }

private:
    friend class Node;
    friend class NodeNetwork;
    enum HandleKind { kNetworkHandle, kNodeHandle, kInputHandle, kOutputHandle, kHandleKinds };
    void track(HandleKind kind, const void* object) { live_[kind].add(object); }
    void forget(HandleKind kind, const void* object) { live_[kind].remove(object); }
    bool isLive(HandleKind kind, const void* object) const { return live_[kind].contains(object); }
    template <typename Object, typename Handle>
    Object* live(HandleKind kind, Handle handle) const
    {
        return isLive(kind, handle) ? reinterpret_cast<Object*>(handle) : nullptr;
    }
    static inline std::atomic<NodeServices*> current_{nullptr}; // the process's backend
    void keepNodalAccess(const NodalAccess& access);

    const ServerRecord* servers_ = nullptr;
    HostGlobalLookup lookup_ = nullptr;
    void* serverData_ = nullptr;
    ImageList* images_ = nullptr;
    std::vector<std::unique_ptr<NodeNetwork>> networks_;
    std::vector<NodeNetwork*> opened_;
    // Every live network, node, input and output by kind; changed on the interface thread only.
    LiveHandles live_[kHandleKinds];
    std::string lastError_;
    std::atomic<bool> recording_{false};
    mutable std::mutex recordMutex_;
    std::map<int32_t, NodalAccess> recorded_; // by render-thread index, under recordMutex_
};

// Makes `services` the current backend (and returns it); provideNodeServices also offers its
// five tables in `registry`.
NodeServices& bindNodeServices(NodeServices& services);
void provideNodeServices(ServiceRegistry& registry, NodeServices& services);

} // namespace sim
