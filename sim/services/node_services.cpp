/*
 * Implements the function tables through which modules work on node editors, nodes, inputs,
 * outputs and previews. An entry gets a bare handle and no context, so it finds the current
 * NodeServices, has the handle checked there, and passes the call on to the network or node; a
 * dead handle is reported and the call dropped. NodeServices owns the networks and the tables, and
 * provideNodeServices makes it current before offering them. Editing entries belong to the
 * interface thread, while input evaluation, value handover and drawing do not ask for it.
 */
#include "services/node_services.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>

#include "host_rules.h"
#include "services/node_module.h"
#include "services/node_persistence.h"

namespace sim {

namespace {

// Table functions have no argument for the services, so they reach them here. Atomic because
// render threads read it without a lock.
std::atomic<NodeServices*> currentServices{nullptr};

void violation(const char* service, const std::string& what)
{
    HostRules::instance().violation(std::string(service) + ": " + what);
}

// Runs a table entry's body; nothing thrown in layout-sim crosses back into the module.
template <typename Result, typename Body>
Result guarded(const char* what, Result failure, Body body)
{
    // An exception's text becomes a violation and the caller gets `failure`, whose type is also
    // the one the body's result is converted to.
    try {
        return body();
    } catch (const std::exception& error) {
        violation(what, error.what());
    } catch (...) {
        violation(what, "unexpected failure");
    }
    return failure;
}

NodeNetwork* liveNetwork(HostNodeEditorId editor, const char* what)
{
    NodeServices* services = NodeServices::current();
    NodeNetwork* network = services ? services->network(editor) : nullptr;
    if (network == nullptr) violation(what, "not a live node editor");
    return network;
}

Node* liveNode(HostNodeId handle, const char* what)
{
    NodeServices* services = NodeServices::current();
    Node* node = services ? services->node(handle) : nullptr;
    if (node == nullptr) violation(what, "not a live node");
    return node;
}

NodeInput* liveInput(HostNodeInputId handle, const char* what)
{
    NodeServices* services = NodeServices::current();
    NodeInput* input = services ? services->input(handle) : nullptr;
    if (input == nullptr) violation(what, "not a live node input");
    return input;
}

void onInterfaceThread(const char* what) { HostRules::instance().requireInterfaceThread(what); }

// "NodeEditorFuncs"

HostNodeEditorId editorCreate(const char* title, const char* kind, const uint64_t* options,
                              void* userData)
{
    onInterfaceThread("NodeEditorFuncs create");
    return guarded("NodeEditorFuncs create", HostNodeEditorId{}, [&] {
        NodeServices* services = NodeServices::current();
        if (services == nullptr) return HostNodeEditorId{};
        return services
            ->createNetwork(title ? title : "", kind ? kind : "", options, userData)
            .handle();
    });
}

void editorDestroy(HostNodeEditorId editor)
{
    onInterfaceThread("NodeEditorFuncs destroy");
    // guarded has to return something, so the void call is wrapped to yield a dummy 0.
    if (NodeNetwork* network = liveNetwork(editor, "NodeEditorFuncs destroy"))
        guarded("NodeEditorFuncs destroy", 0, [&] {
            NodeServices::current()->destroyNetwork(*network);
            return 0;
        });
}

void editorSetUpdate(HostNodeEditorId editor, NodeEditorUpdateFunc update)
{
    onInterfaceThread("NodeEditorFuncs setUpdate");
    if (NodeNetwork* network = liveNetwork(editor, "NodeEditorFuncs setUpdate"))
        network->update = update;
}

void editorCopy(HostNodeEditorId destination, HostNodeEditorId source)
{
    onInterfaceThread("NodeEditorFuncs copy");
    // Both handles are looked up before either is tested, so two dead ones are each reported by
    // role.
    NodeNetwork* to = liveNetwork(destination, "NodeEditorFuncs copy (destination)");
    NodeNetwork* from = liveNetwork(source, "NodeEditorFuncs copy (source)");
    if (to != nullptr && from != nullptr)
        guarded("NodeEditorFuncs copy", 0, [&] {
            to->copyFrom(*from);
            return 0;
        });
}

HostError editorRenderInit(HostNodeEditorId editor, int32_t mode)
{
    onInterfaceThread("NodeEditorFuncs renderInit");
    NodeNetwork* network = liveNetwork(editor, "NodeEditorFuncs renderInit");
    return network ? network->renderInit(mode) : nullptr;
}

HostError editorNewTime(HostNodeEditorId editor, int32_t frame, double time)
{
    onInterfaceThread("NodeEditorFuncs newTime");
    NodeNetwork* network = liveNetwork(editor, "NodeEditorFuncs newTime");
    return network ? network->newTime(frame, time) : nullptr;
}

void editorRenderCleanup(HostNodeEditorId editor)
{
    onInterfaceThread("NodeEditorFuncs renderCleanup");
    if (NodeNetwork* network = liveNetwork(editor, "NodeEditorFuncs renderCleanup"))
        network->renderCleanup();
}

HostNodeInputId editorAddInput(HostNodeEditorId editor, int32_t type, const char* name,
                               NodeInputEventFunc event)
{
    const char* what = "NodeEditorFuncs addInput";
    onInterfaceThread(what);
    NodeNetwork* network = liveNetwork(editor, what);
    if (network == nullptr) return nullptr;
    if (!isNodeType(type)) {
        violation(what, "unknown connection type " + std::to_string(type));
        return nullptr;
    }
    if (name == nullptr || *name == '\0') {
        violation(what, "an input needs a name");
        return nullptr;
    }
    // Inputs are found by name, so a second one with the same name could not be told apart. The
    // null test has to come before this, as no std::string can be made from null.
    if (network->root().input(name) != nullptr) {
        violation(what, std::string("the root already has an input \"") + name + "\"");
        return nullptr;
    }
    return guarded(what, HostNodeInputId{}, [&] {
        // The root holds each input by unique_ptr, so this address stays the same when more inputs
        // are added and can serve as the handle.
        return reinterpret_cast<HostNodeInputId>(&network->root().addInput(type, name, event));
    });
}

void editorSetChannelGroup(HostNodeEditorId editor, HostChannelGroupId group)
{
    onInterfaceThread("NodeEditorFuncs setChannelGroup");
    if (NodeNetwork* network = liveNetwork(editor, "NodeEditorFuncs setChannelGroup"))
        network->channelGroup = group;
}

void editorSetBounds(HostNodeEditorId editor, NodeEditorBoundsFunc bounds)
{
    onInterfaceThread("NodeEditorFuncs setBounds");
    if (NodeNetwork* network = liveNetwork(editor, "NodeEditorFuncs setBounds"))
        network->bounds = bounds;
}

void* editorUserData(HostNodeEditorId editor, int32_t)
{
    onInterfaceThread("NodeEditorFuncs userData");
    NodeNetwork* network = liveNetwork(editor, "NodeEditorFuncs userData");
    return network ? network->userData() : nullptr;
}

HostNodeId editorRootNode(HostNodeEditorId editor)
{
    onInterfaceThread("NodeEditorFuncs rootNode");
    NodeNetwork* network = liveNetwork(editor, "NodeEditorFuncs rootNode");
    return network ? network->root().handle() : nullptr;
}

// A string literal, so the pointer stays valid after the call. It is also the error returned when
// saving or loading throws; the exception's own text goes to the violation.
constexpr const char* kNoState = "Node editor: no save or load state.";

HostError editorSave(HostNodeEditorId editor, const SaveState* state)
{
    const char* what = "NodeEditorFuncs save";
    onInterfaceThread(what);
    NodeNetwork* network = liveNetwork(editor, what);
    if (network == nullptr) return kNoState;
    if (state == nullptr) {
        violation(what, "null save state");
        return kNoState;
    }
    return guarded(what, HostError{kNoState}, [&] { return saveNetwork(*network, *state); });
}

HostError editorLoad(HostNodeEditorId editor, const LoadState* state)
{
    const char* what = "NodeEditorFuncs load";
    onInterfaceThread(what);
    NodeNetwork* network = liveNetwork(editor, what);
    if (network == nullptr) return kNoState;
    if (state == nullptr) {
        violation(what, "null load state");
        return kNoState;
    }
    return guarded(what, HostError{kNoState}, [&] { return loadNetwork(*network, *state); });
}

int32_t editorOpen(HostNodeEditorId editor)
{
    onInterfaceThread("NodeEditorFuncs open");
    NodeNetwork* network = liveNetwork(editor, "NodeEditorFuncs open");
    if (network == nullptr) return 0;
    ++network->openCount;
    NodeServices::current()->recordOpened(*network);
    return 1;
}

// "NodeFuncs"

void nodeSetPreviewType(HostNodeId handle, int32_t type)
{
    onInterfaceThread("NodeFuncs setPreviewType");
    Node* node = liveNode(handle, "NodeFuncs setPreviewType");
    if (node == nullptr) return;
    if (type < kNodePreviewNone || type > kNodePreviewValue)
        violation("NodeFuncs setPreviewType", "unknown preview type " + std::to_string(type));
    node->previewType = type;
}

void nodeSetColor(HostNodeId handle, int32_t red, int32_t green, int32_t blue)
{
    onInterfaceThread("NodeFuncs setColor");
    Node* node = liveNode(handle, "NodeFuncs setColor");
    if (node == nullptr) return;
    // Each level is checked by itself: 256, 0, -1 gives two violations.
    for (int32_t level : {red, green, blue})
        if (level < 0 || level > 255)
            violation("NodeFuncs setColor", "colour level " + std::to_string(level) +
                                                " outside 0..255");
    node->color = {red, green, blue};
}

void nodeUpdatePreview(HostNodeId handle)
{
    onInterfaceThread("NodeFuncs updatePreview");
    if (Node* node = liveNode(handle, "NodeFuncs updatePreview")) ++node->previewUpdates;
}

const char* nodeName(HostNodeId handle)
{
    onInterfaceThread("NodeFuncs nodeName");
    Node* node = liveNode(handle, "NodeFuncs nodeName");
    // Points into the node's own string, so it must not be used once the node is gone.
    return node ? node->name().c_str() : nullptr;
}

// "NodeInputFuncs 2"

int32_t inputEvaluate(HostNodeInputId handle, const NodalAccess* access, void* value)
{
    // No interface thread check here: modules call this from their evaluate, on whichever thread
    // is rendering.
    const char* what = "NodeInputFuncs evaluate";
    NodeInput* input = liveInput(handle, what);
    if (input == nullptr) return 0;
    if (access == nullptr || value == nullptr) {
        violation(what, "null nodal access or value place");
        return 0;
    }
    // The source may be another module's output, whose evaluate can call back into this entry. The
    // recursion ends because the network refuses connections that would make a loop.
    return input->node->network().evaluateInput(*input, *access, value);
}

int32_t inputConnected(HostNodeInputId handle)
{
    NodeInput* input = liveInput(handle, "NodeInputFuncs connected");
    return input != nullptr && input->source != nullptr ? 1 : 0;
}

// "NodeOutputFuncs"

HostNodeOutputId outputCreate(HostNodeId handle, int32_t type, const char* name)
{
    const char* what = "NodeOutputFuncs create";
    onInterfaceThread(what);
    Node* node = liveNode(handle, what);
    if (node == nullptr) return nullptr;
    // An output added here gets its value from the module's evaluate, which root and host nodes do
    // not have.
    if (node->kind() != NodeKind::Module) {
        violation(what, "node \"" + node->name() + "\" is not a module's node");
        return nullptr;
    }
    if (!isNodeType(type)) {
        violation(what, "unknown connection type " + std::to_string(type));
        return nullptr;
    }
    // The null test comes first because output() takes a std::string. A name must be unique only
    // within its node; two nodes may use the same one.
    if (name == nullptr || *name == '\0' || node->output(name) != nullptr) {
        violation(what, "an output needs a name of its own");
        return nullptr;
    }
    return guarded(what, HostNodeOutputId{}, [&] {
        return reinterpret_cast<HostNodeOutputId>(&node->addOutput(type, name));
    });
}

// No thread check is needed here: handOverModuleValue searches only the calling thread's requests,
// so a handle used on another thread is reported there.
void outputSetValue(HostNodeValueId value, const void* source) { handOverModuleValue(value, source); }

// "NodeDrawFuncs"

void record(HostNodeId handle, const char* what, NodeDrawing drawing, const float rgb[3])
{
    Node* node = liveNode(handle, what);
    if (node == nullptr) return;
    // A size of 0 passes; -1 is reported and nothing is stored.
    if (rgb == nullptr || drawing.width < 0 || drawing.height < 0) {
        violation(what, "null colour or negative size");
        return;
    }
    std::copy(rgb, rgb + 3, drawing.rgb.begin());
    // One mutex serves all nodes, so several threads may draw at once. The colour was copied into
    // this call's own drawing, which needs no lock.
    std::lock_guard<std::mutex> lock(NodeServices::current()->drawMutex());
    node->drawings.push_back(drawing);
}

void drawPixel(HostNodeId node, int32_t x, int32_t y, float rgb[3])
{
    // The colour is left empty for record to fill once it has checked the pointer.
    record(node, "NodeDrawFuncs drawPixel", {false, x, y, 1, 1, {}}, rgb);
}

void drawBox(HostNodeId node, int32_t x, int32_t y, int32_t w, int32_t h, float rgb[3])
{
    record(node, "NodeDrawFuncs drawRGBBox", {true, x, y, w, h, {}}, rgb);
}

} // namespace

NodeServices::NodeServices()
{
    // Filled by position, so each list must keep the order of its table's fields. editorDestroy
    // and editorRenderCleanup, for one, have the same signature: swapped, they would still
    // compile.
    editorTable = {&editorCreate,        &editorDestroy,  &editorSetUpdate,
                   &editorCopy,          &editorRenderInit, &editorNewTime,
                   &editorRenderCleanup, &editorAddInput, &editorSetChannelGroup,
                   &editorSetBounds,     &editorUserData, &editorRootNode,
                   &editorSave,          &editorLoad,     &editorOpen};
    nodeTable = {&nodeSetPreviewType, &nodeSetColor, &nodeUpdatePreview, &nodeName};
    inputTable = {&inputEvaluate, &inputConnected};
    outputTable = {&outputCreate, &outputSetValue};
    drawTable = {&drawPixel, &drawBox};
}

NodeServices::~NodeServices()
{
    while (!networks_.empty()) networks_.pop_back();
    // The networks are gone by now, newest first, destroyed while these services could still be
    // current, since a module's destroy function may call the tables. The exchange clears the
    // pointer only if it still names this object, so services made current later stay. `self` is a
    // local copy because a failed exchange overwrites it.
    NodeServices* self = this;
    currentServices.compare_exchange_strong(self, nullptr);
}

void NodeServices::setServers(const ServerRecord* servers, HostGlobalLookup lookup,
                              void* serverData)
{
    // Kept as pointers, not copied: the record array must outlive the searches here and the nodes
    // that refer to a record as their `server`.
    servers_ = servers;
    lookup_ = lookup;
    serverData_ = serverData;
}

const ServerRecord* NodeServices::findNodeServer(const std::string& name) const
{
    if (servers_ == nullptr) return nullptr;
    // The array ends at a record with neither class nor name; one with only one of them is
    // skipped. A matching name under another class does not count, and the first full match wins.
    for (const ServerRecord* server = servers_; server->className || server->name; ++server)
        if (server->className && server->name && name == server->name &&
            std::strcmp(server->className, kClassNodeHandler) == 0)
            return server;
    return nullptr;
}

NodeNetwork& NodeServices::createNetwork(const std::string& title, const std::string& kind,
                                         const uint64_t* options, void* userData)
{
    // unique_ptr keeps the network's address fixed when the vector grows, so the returned
    // reference and the handle hold until the network is destroyed.
    networks_.push_back(std::make_unique<NodeNetwork>(*this, title, kind, options, userData));
    return *networks_.back();
}

void NodeServices::destroyNetwork(NodeNetwork& network)
{
    // Forgets the network before it is destroyed, so that no dangling pointer stays behind. Each
    // entry for it goes: A, B, A without A leaves B.
    opened_.erase(std::remove(opened_.begin(), opened_.end(), &network), opened_.end());
    auto found = std::find_if(networks_.begin(), networks_.end(),
                              [&](const auto& entry) { return entry.get() == &network; });
    if (found != networks_.end()) networks_.erase(found);
}

NodeNetwork* NodeServices::network(HostNodeEditorId handle) const
{
    // The handle is the object's address under another type, cast back only after isLive has
    // accepted it for this kind of handle.
    return isLive(kNetworkHandle, handle) ? reinterpret_cast<NodeNetwork*>(handle) : nullptr;
}

Node* NodeServices::node(HostNodeId handle) const
{
    return isLive(kNodeHandle, handle) ? reinterpret_cast<Node*>(handle) : nullptr;
}

NodeInput* NodeServices::input(HostNodeInputId handle) const
{
    return isLive(kInputHandle, handle) ? reinterpret_cast<NodeInput*>(handle) : nullptr;
}

NodeOutput* NodeServices::output(HostNodeOutputId handle) const
{
    return isLive(kOutputHandle, handle) ? reinterpret_cast<NodeOutput*>(handle) : nullptr;
}

// Pairs with the release in makeCurrent: a thread that sees the pointer also sees what was written
// to the services before, such as the filled tables.
NodeServices* NodeServices::current() { return currentServices.load(std::memory_order_acquire); }

void NodeServices::makeCurrent() { currentServices.store(this, std::memory_order_release); }

void provideNodeServices(ServiceRegistry& registry, NodeServices& services)
{
    // Comes before the tables are offered, so that a module's first call finds the services. The
    // registry gets addresses inside `services`, which must stay alive and in place while modules
    // use the tables.
    services.makeCurrent();
    registry.provide(kNodeEditorService, &services.editorTable);
    registry.provide(kNodeService, &services.nodeTable);
    registry.provide(kNodeInputService, &services.inputTable);
    registry.provide(kNodeOutputService, &services.outputTable);
    registry.provide(kNodeDrawService, &services.drawTable);
}

} // namespace sim
