/*
 * Fills the function tables a module calls to build, edit, save and evaluate node networks, and
 * owns the networks behind them. The tables carry no context, so an entry finds its backend
 * through NodeServices::current(), which bindNodeServices must have set first. Handles are
 * addresses of networks, nodes, inputs and outputs, cast back only once the register of live
 * objects knows them. Editing entries belong to the interface thread, while inputEvaluate runs
 * inside a light's evaluation on the thread doing it. Broken rules are reported to HostRules.
 */
#include "services/nodes/node_services.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>

#include "rules/guards.h"
#include "rules/host_rules.h"
#include "services/nodes/node_module.h"
#include "services/nodes/node_persistence.h"
#include "services/render/render_threads.h"

namespace sim {

namespace {

// Puts the entry's name before the complaint, as in "NodeFuncs setNodeColor3: not a live node".
void violation(const char* service, const std::string& what)
{
    HostRules::instance().violation(std::string(service) + ": " + what);
}

// The same for a fixed text, kept out of line so that the render-thread entries that report
// one carry no text building on their way through.
[[gnu::noinline, gnu::cold]] void violation(const char* service, const char* what)
{
    // The explicit std::string picks the other overload; passing `what` as it is would call this
    // function again without end.
    violation(service, std::string(what));
}

// Runs a table entry's body; nothing thrown in layout-sim crosses back into the module.
template <typename Result, typename Body>
Result guarded(const char* what, Result failure, Body body)
{
    // Result is deduced from `failure`, so callers spell the type out there, as in
    // HostNodeInputId{}, and the body's value must convert to it. Bodies with nothing to give
    // return a dummy 0. Whatever a body changed before it threw stays changed.
    try {
        return body();
    } catch (const std::exception& error) {
        violation(what, error.what());
    } catch (...) {
        violation(what, "unexpected failure");
    }
    return failure;
}

// Gives null after the report, both for a handle that is not live and when no backend is bound, so
// callers must test the result.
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

// The editing entries take no lock on the networks and so depend on being called from this one
// thread.
void onInterfaceThread(const char* what) { HostRules::instance().requireInterfaceThread(what); }

// "NodeEditorFuncs"

HostNodeEditorId editorCreate(const char* rootName, const char* panelTitle,
                              const NodeEditorRoot* root, void* userData)
{
    const char* what = "NodeEditorFuncs create";
    onInterfaceThread(what);
    // Null is reported and still passed on, since createNetwork takes it as a zero-filled record.
    // The else keeps the preview check from reading through a null root.
    if (root == nullptr) violation(what, "null root record (a zero-filled one will do)");
    else if (root->previewType < kNodePreviewRender || root->previewType > kNodePreviewOff)
        violation(what, "unknown root preview type " + std::to_string(root->previewType));
    return guarded(what, HostNodeEditorId{}, [&] {
        NodeServices* services = NodeServices::current();
        if (services == nullptr) return HostNodeEditorId{};
        // Null names become empty texts, because building a std::string from a null pointer is
        // undefined.
        return services
            ->createNetwork(rootName ? rootName : "", panelTitle ? panelTitle : "", root, userData)
            .handle();
    });
}

void editorDestroy(HostNodeEditorId editor)
{
    onInterfaceThread("NodeEditorFuncs destroy");
    if (NodeNetwork* network = liveNetwork(editor, "NodeEditorFuncs destroy"))
        guarded("NodeEditorFuncs destroy", 0, [&] {
            // current() is not null here, as liveNetwork found the editor through it. The network
            // is gone after this call, and `network` must not be used again.
            NodeServices::current()->destroyNetwork(*network);
            return 0;
        });
}

void editorSetUpdateFunc(HostNodeEditorId editor, NodeEditorUpdateFunc update)
{
    onInterfaceThread("NodeEditorFuncs setUpdateFunc");
    if (NodeNetwork* network = liveNetwork(editor, "NodeEditorFuncs setUpdateFunc"))
        network->update = update;
}

// A string literal, so the pointer a module receives stays valid after the entry has returned.
constexpr const char* kNoEditor = "Node editor: not a live node editor.";

HostError editorCopy(HostNodeEditorId to, HostNodeEditorId from)
{
    const char* what = "NodeEditorFuncs copy";
    onInterfaceThread(what);
    // Both handles are resolved before either is tested, so a call with two dead handles reports
    // both, each under its own label.
    NodeNetwork* destination = liveNetwork(to, "NodeEditorFuncs copy (to)");
    NodeNetwork* source = liveNetwork(from, "NodeEditorFuncs copy (from)");
    if (destination == nullptr || source == nullptr) return kNoEditor;
    return guarded(what, HostError{kNoEditor}, [&] { return destination->copyFrom(*source); });
}

constexpr const char* kNoState = "Node editor: no save or load state.";

HostError editorSave(HostNodeEditorId editor, const SaveState* state)
{
    const char* what = "NodeEditorFuncs save";
    onInterfaceThread(what);
    NodeNetwork* network = liveNetwork(editor, what);
    if (network == nullptr) return kNoEditor;
    // Tested before the pointer is turned into the reference saveNetwork takes.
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
    if (network == nullptr) return kNoEditor;
    if (state == nullptr) {
        violation(what, "null load state");
        return kNoState;
    }
    return guarded(what, HostError{kNoState}, [&] { return loadNetwork(*network, *state); });
}

HostError editorInit(HostNodeEditorId editor, int32_t mode)
{
    const char* what = "NodeEditorFuncs init";
    onInterfaceThread(what);
    NodeNetwork* network = liveNetwork(editor, what);
    if (network == nullptr) return kNoEditor;
    return guarded(what, HostError{}, [&] { return network->renderInit(mode); });
}

HostError editorNewTime(HostNodeEditorId editor, int32_t frame, double time)
{
    const char* what = "NodeEditorFuncs newTime";
    onInterfaceThread(what);
    NodeNetwork* network = liveNetwork(editor, what);
    if (network == nullptr) return kNoEditor;
    return guarded(what, HostError{}, [&] { return network->newTime(frame, time); });
}

void editorCleanup(HostNodeEditorId editor)
{
    const char* what = "NodeEditorFuncs cleanup";
    onInterfaceThread(what);
    if (NodeNetwork* network = liveNetwork(editor, what))
        guarded(what, 0, [&] {
            network->renderCleanup();
            return 0;
        });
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
    // Saved connections name their input by text, so two root inputs called "Color" could not be
    // told apart on loading.
    if (network->root().input(name) != nullptr) {
        violation(what, std::string("the root already has an input \"") + name + "\"");
        return nullptr;
    }
    return guarded(what, HostNodeInputId{}, [&] {
        // The handle is the input's address, which NodeServices::input later casts back. The input
        // must therefore stay at this address for as long as the module may use the handle.
        return reinterpret_cast<HostNodeInputId>(&network->root().addInput(type, name, event));
    });
}

void editorSetEnvGroup(HostNodeEditorId editor, HostChannelGroupId group)
{
    onInterfaceThread("NodeEditorFuncs setEnvGroup");
    if (NodeNetwork* network = liveNetwork(editor, "NodeEditorFuncs setEnvGroup"))
        network->envGroup = group;
}

void editorSetAutosize(HostNodeEditorId editor, NodeEditorAutosizeFunc autosize)
{
    onInterfaceThread("NodeEditorFuncs setAutosize");
    if (NodeNetwork* network = liveNetwork(editor, "NodeEditorFuncs setAutosize"))
        network->autosize = autosize;
}

void* editorGetUserData(HostNodeEditorId editor)
{
    onInterfaceThread("NodeEditorFuncs getUserData");
    NodeNetwork* network = liveNetwork(editor, "NodeEditorFuncs getUserData");
    return network ? network->userData() : nullptr;
}

int32_t editorOpenNodeEditor(HostNodeEditorId editor)
{
    onInterfaceThread("NodeEditorFuncs OpenNodeEditor");
    NodeNetwork* network = liveNetwork(editor, "NodeEditorFuncs OpenNodeEditor");
    if (network == nullptr) return 0;
    // No window is opened: the call is counted and the network listed, once per call. Two calls
    // for one editor raise openCount by 2 and add two entries to openedNetworks().
    ++network->openCount;
    NodeServices::current()->recordOpened(*network);
    return 1;
}

HostNodeId editorGetRootNodeID(HostNodeEditorId editor)
{
    onInterfaceThread("NodeEditorFuncs getRootNodeID");
    NodeNetwork* network = liveNetwork(editor, "NodeEditorFuncs getRootNodeID");
    return network ? network->root().handle() : nullptr;
}

// "NodeFuncs"

void nodeSetNodeColor3(HostNodeId handle, int32_t red, int32_t green, int32_t blue)
{
    const char* what = "NodeFuncs setNodeColor3";
    onInterfaceThread(what);
    Node* node = liveNode(handle, what);
    if (node == nullptr) return;
    // Each level is checked on its own, so 300, 20, 20 gives one report, for the 300.
    for (int32_t level : {red, green, blue})
        if (level < 0 || level > 255)
            violation(what, "colour level " + std::to_string(level) + " outside 0..255");
    node->color = {red, green, blue};
}

void nodeSetNodePreviewType(HostNodeId handle, int32_t type)
{
    const char* what = "NodeFuncs setNodePreviewType";
    onInterfaceThread(what);
    Node* node = liveNode(handle, what);
    if (node == nullptr) return;
    if (type < kNodePreviewRender || type > kNodePreviewOff)
        violation(what, "unknown preview type " + std::to_string(type));
    node->previewType = type;
}

void nodeUpdateNodePreview(HostNodeId handle)
{
    onInterfaceThread("NodeFuncs UpdateNodePreview");
    // No preview is drawn; the request only raises a counter on the node.
    if (Node* node = liveNode(handle, "NodeFuncs UpdateNodePreview")) ++node->previewUpdates;
}

// "NodeInputFuncs 2"

int32_t inputEvaluate(HostNodeInputId handle, const NodalAccess* access, void* value)
{
    const char* what = "NodeInputFuncs evaluate";
    // The live-input check, keeping the services: a live input's network is theirs.
    NodeServices* services = NodeServices::current();
    NodeInput* input = services ? services->input(handle) : nullptr;
    if (input == nullptr) {
        violation(what, "not a live node input");
        return 0;
    }
    // These pointers become references or are written through below. `value` is left untouched
    // when a check here refuses the call.
    if (access == nullptr || value == nullptr) {
        violation(what, "null nodal access or value place");
        return 0;
    }
    // Takes the place of the interface-thread check, as this entry belongs to the threads
    // evaluating lights. It comes before the recording, so a refused call leaves nothing in the
    // recorded accesses.
    if (!insideLightEvaluation()) {
        violation(what, "outside a light's evaluate: node inputs are evaluated for the spot it "
                        "lights, on the thread evaluating it");
        return 0;
    }
    // A module node evaluated below may call this entry again on the same thread; its record then
    // replaces this one in the thread's slot.
    services->noteNodalAccess(*access);
    return NodeNetwork::evaluateInput(*input, *access, value);
}

// "NodeOutputFuncs"

HostNodeOutputId outputCreate(HostNodeId handle, int32_t type, const char* name)
{
    const char* what = "NodeOutputFuncs create";
    onInterfaceThread(what);
    Node* node = liveNode(handle, what);
    if (node == nullptr) return nullptr;
    if (node->kind() != NodeKind::Module) {
        violation(what, "node \"" + node->name() + "\" is not a module's node");
        return nullptr;
    }
    if (!isNodeType(type)) {
        violation(what, "unknown connection type " + std::to_string(type));
        return nullptr;
    }
    // The duplicate test comes last so that output() is not asked with a null name. Outputs need
    // distinct names because saved connections refer to them by text.
    if (name == nullptr || *name == '\0' || node->output(name) != nullptr) {
        violation(what, "an output needs a name of its own");
        return nullptr;
    }
    return guarded(what, HostNodeOutputId{}, [&] {
        return reinterpret_cast<HostNodeOutputId>(&node->addOutput(type, name));
    });
}

} // namespace

NodeServices::NodeServices()
{
    // Entry numbers are those of LightWave's layout. Real: what a module calls; guards: the rest.
    NodeEditorService& e = editorTable;
    e.create = &editorCreate;
    e.destroy = &editorDestroy;
    // A guard is told which entry it stands for by number and name, for its report. The number is
    // the zero-based place in the table, real entries counted too: setAutosize is entry 12, so
    // setUserData is 13. A wrong number here would make the report point at another entry.
    guard<"NodeEditorFuncs", 2, "rename">(e.rename);
    e.setUpdateFunc = &editorSetUpdateFunc;
    e.copy = &editorCopy;
    e.save = &editorSave;
    e.load = &editorLoad;
    e.init = &editorInit;
    e.newTime = &editorNewTime;
    e.cleanup = &editorCleanup;
    e.addInput = &editorAddInput;
    e.setEnvGroup = &editorSetEnvGroup;
    e.setAutosize = &editorSetAutosize;
    guard<"NodeEditorFuncs", 13, "setUserData">(e.setUserData);
    e.getUserData = &editorGetUserData;
    guard<"NodeEditorFuncs", 15, "numberOfNodes">(e.numberOfNodes);
    guard<"NodeEditorFuncs", 16, "getInputByName">(e.getInputByName);
    guard<"NodeEditorFuncs", 17, "getInputByIndex">(e.getInputByIndex);
    guard<"NodeEditorFuncs", 18, "getState">(e.getState);
    guard<"NodeEditorFuncs", 19, "setState">(e.setState);
    e.OpenNodeEditor = &editorOpenNodeEditor;
    guard<"NodeEditorFuncs", 21, "isOpenNodeEditor">(e.isOpenNodeEditor);
    e.getRootNodeID = &editorGetRootNodeID;
    guard<"NodeEditorFuncs", 23, "connect">(e.connect);

    NodeService& n = nodeTable;
    guard<"NodeFuncs", 0, "nodeName">(n.nodeName);
    guard<"NodeFuncs", 1, "serverUserName">(n.serverUserName);
    guard<"NodeFuncs", 2, "chanGrp">(n.chanGrp);
    guard<"NodeFuncs", 3, "setNodeColor">(n.setNodeColor);
    n.setNodeColor3 = &nodeSetNodeColor3;
    n.setNodePreviewType = &nodeSetNodePreviewType;
    n.UpdateNodePreview = &nodeUpdateNodePreview;

    NodeInputService& i = inputTable;
    guard<"NodeInputFuncs 2", 0, "create">(i.create);
    guard<"NodeInputFuncs 2", 1, "destroy">(i.destroy);
    i.evaluate = &inputEvaluate;
    guard<"NodeInputFuncs 2", 3, "check">(i.check);
    guard<"NodeInputFuncs 2", 4, "first">(i.first);
    guard<"NodeInputFuncs 2", 5, "next">(i.next);
    guard<"NodeInputFuncs 2", 6, "previous">(i.previous);
    guard<"NodeInputFuncs 2", 7, "numInputs">(i.numInputs);
    guard<"NodeInputFuncs 2", 8, "byIndex">(i.byIndex);
    guard<"NodeInputFuncs 2", 9, "getIndex">(i.getIndex);
    guard<"NodeInputFuncs 2", 10, "disconnect">(i.disconnect);
    guard<"NodeInputFuncs 2", 11, "node">(i.node);

    NodeOutputService& o = outputTable;
    o.create = &outputCreate;
    guard<"NodeOutputFuncs", 1, "destroy">(o.destroy);
    o.setValue = &handOverModuleValue; // "NodeOutputFuncs setValue", with its checks
    guard<"NodeOutputFuncs", 3, "getValue">(o.getValue);
    guard<"NodeOutputFuncs", 4, "getType">(o.getType);
    guard<"NodeOutputFuncs", 5, "first">(o.first);
    guard<"NodeOutputFuncs", 6, "next">(o.next);
    guard<"NodeOutputFuncs", 7, "previous">(o.previous);
    guard<"NodeOutputFuncs", 8, "numInputs">(o.numInputs);
    guard<"NodeOutputFuncs", 9, "byIndex">(o.byIndex);
    guard<"NodeOutputFuncs", 10, "getIndex">(o.getIndex);
    guard<"NodeOutputFuncs", 11, "node">(o.node);

    // The nodal light requires "NodeDrawFuncs" but draws nothing.
    NodeDrawService& d = drawTable;
    guard<"NodeDrawFuncs", 0, "drawPixel">(d.drawPixel);
    guard<"NodeDrawFuncs", 1, "drawRGBPixel">(d.drawRGBPixel);
    guard<"NodeDrawFuncs", 2, "drawLine">(d.drawLine);
    guard<"NodeDrawFuncs", 3, "drawBox">(d.drawBox);
    guard<"NodeDrawFuncs", 4, "drawRGBBox">(d.drawRGBBox);
    guard<"NodeDrawFuncs", 5, "textWidth">(d.textWidth);
    guard<"NodeDrawFuncs", 6, "textHeight">(d.textHeight);
    guard<"NodeDrawFuncs", 7, "drawText">(d.drawText);
    guard<"NodeDrawFuncs", 8, "blitNode">(d.blitNode);
}

// Destroys the networks from the body, newest first, while the register of live objects still
// exists and the current-backend pointer is still set. Nodes being destroyed can then still be
// struck off the register, and table calls made meanwhile still find a backend.
NodeServices::~NodeServices()
{
    while (!networks_.empty()) networks_.pop_back();
    NodeServices* self = this;
    // Clears the pointer only if it still names this object; another NodeServices bound in the
    // meantime stays current.
    current_.compare_exchange_strong(self, nullptr);
}

void NodeServices::setServers(const ServerRecord* servers, HostGlobalLookup lookup,
                              void* serverData)
{
    // Only the pointers are kept, so the server list must outlive its use here.
    servers_ = servers;
    lookup_ = lookup;
    serverData_ = serverData;
}

const ServerRecord* NodeServices::findNodeServer(const std::string& name) const
{
    if (servers_ == nullptr) return nullptr;
    // The list ends at the record with both class and name null; a record lacking just one of them
    // is passed over. Of two node servers with the same name, the first wins.
    for (const ServerRecord* server = servers_; server->className || server->name; ++server)
        if (server->className && server->name && name == server->name &&
            std::strcmp(server->className, kClassNodeHandler) == 0)
            return server;
    return nullptr;
}

std::vector<std::string> NodeServices::nodeServerNames() const
{
    std::vector<std::string> names;
    if (servers_ == nullptr) return names;
    for (const ServerRecord* server = servers_; server->className || server->name; ++server)
        if (server->className && server->name && std::strcmp(server->className, kClassNodeHandler) == 0)
            names.push_back(server->name);
    return names;
}

NodeNetwork& NodeServices::createNetwork(const std::string& rootName,
                                         const std::string& panelTitle,
                                         const NodeEditorRoot* root, void* userData)
{
    // The vector holds pointers, so its growth leaves the networks where they are; the returned
    // reference stays good until the network is destroyed.
    networks_.push_back(std::make_unique<NodeNetwork>(*this, rootName, panelTitle, root, userData));
    return *networks_.back();
}

void NodeServices::destroyNetwork(NodeNetwork& network)
{
    // Removes every entry, since each opening added one; otherwise openedNetworks() would keep a
    // pointer to a destroyed network.
    opened_.erase(std::remove(opened_.begin(), opened_.end(), &network), opened_.end());
    auto found = std::find_if(networks_.begin(), networks_.end(),
                              [&](const auto& entry) { return entry.get() == &network; });
    // Destroys the network, so the caller's reference dangles from here on. A network this object
    // does not own is left alone.
    if (found != networks_.end()) networks_.erase(found);
}

void NodeServices::recordNodalAccess(bool on)
{
    std::lock_guard<std::mutex> lock(recordMutex_);
    // Slots are emptied on switching on but kept on switching off, so a test can stop recording
    // and then read what was gathered.
    if (on) recorded_.clear();
    recording_.store(on, std::memory_order_relaxed);
}

bool NodeServices::recordedNodalAccess(int32_t threadIndex, NodalAccess& copy) const
{
    std::lock_guard<std::mutex> lock(recordMutex_);
    auto found = recorded_.find(threadIndex);
    if (found == recorded_.end()) return false;
    // memcpy instead of assignment, because assignment need not carry padding bytes over.
    std::memcpy(&copy, &found->second, sizeof(NodalAccess));
    return true;
}

void NodeServices::keepNodalAccess(const NodalAccess& access)
{
    const int32_t index = renderThreadIndex();
    std::lock_guard<std::mutex> lock(recordMutex_);
    // The map makes a slot on a thread's first record and later ones overwrite it: after three
    // evaluations on thread 2, slot 2 holds the third.
    std::memcpy(&recorded_[index], &access, sizeof(NodalAccess));
}

NodeServices& bindNodeServices(NodeServices& services)
{
    services.makeCurrent();
    return services;
}

void provideNodeServices(ServiceRegistry& registry, NodeServices& services)
{
    // Bound before the tables are offered, so an entry called as soon as its table is handed out
    // finds a backend. The registry gets pointers into `services`, which must outlive their use.
    bindNodeServices(services);
    registry.offer<NodeEditorService>(&services.editorTable);
    registry.offer<NodeService>(&services.nodeTable);
    registry.offer<NodeInputService>(&services.inputTable);
    registry.offer<NodeOutputService>(&services.outputTable);
    registry.offer<NodeDrawService>(&services.drawTable);
}

} // namespace sim
