// layout-sim's node networks: one NodeNetwork per node editor, holding a root node (the inputs its
// owner adds), host nodes, module nodes and the connections between them.
//
// Editing happens on the interface thread. Evaluation (evaluateInput, evaluateOutput) only reads
// the network and may run on many render threads at once: it keeps its state on the caller's
// stack and in a scratch of the calling thread, and takes no lock. Within one request (one value
// asked from outside the network) each output is evaluated once: its value is kept in the
// thread's scratch for the rest of the request, so that a network whose nodes share their
// sources (a ladder of diamonds) costs a call per node, not one per path.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/handles.h"
#include "host/module_descriptor.h"
#include "host/node_handler.h"
#include "host/node_services.h"
#include "services/nodes/node_value.h"

namespace sim {

// The most nodes one chain of connections may hold, the root included: evaluating it takes a few
// calls per node on the render thread's stack. A network made by hand chains some tens.
inline constexpr size_t kMaxNodeChain = 1000;


class Node;
class NodeNetwork;
class NodeServices;
struct HostNodeType;

inline constexpr const char* kRootNodeName = "Root";

struct NodeOutput {
    Node* node = nullptr;
    std::string name;
    int32_t type = kNodeScalar;
    size_t slot = 0; // its place among the network's outputs, where a request keeps its value
};

struct NodeInput {
    Node* node = nullptr;
    std::string name;
    int32_t type = kNodeScalar;
    NodeValue constant;                 // a host node's value when unconnected
    const NodeOutput* source = nullptr; // the connected output, or none
    // Root inputs: told of connections (kNodeInputConnect, kNodeInputDisconnect and the type of
    // the output connected or disconnected).
    NodeInputEventFunc event = nullptr;
};

enum class NodeKind { Root, Host, Module };

// [render-thread] How a node gives the value of one of its outputs, for one request: writes it,
// of the output's type, into `result`.
using NodeOutputEvaluator = void (*)(const NodeOutput& output, const NodalAccess& access,
                                     NodeValue& result);
// The root's (and any node's until it is set up): the zero of the output's type.
void evaluateZeroOutput(const NodeOutput& output, const NodalAccess& access, NodeValue& result);

// One key of a colour ramp.
struct RampKey {
    double position = 0.0;
    std::array<double, 3> color{0.0, 0.0, 0.0};
};

// A call of the render life as a node received it.
struct NodeRenderCall {
    enum class Kind { Init, NewTime, Cleanup } kind = Kind::Init;
    int32_t modeOrFrame = 0; // init: the mode; new time: the frame
    double time = 0.0;       // new time only
    bool reachedModule = false; // a module node's own render function (not the host's default)
};

class Node {
public:
    Node(NodeNetwork& network, NodeKind kind, std::string type, std::string name);
    ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    HostNodeId handle() { return reinterpret_cast<HostNodeId>(this); }
    NodeNetwork& network() const { return network_; }
    NodeKind kind() const { return kind_; }
    const std::string& type() const { return type_; } // host type name or module server name
    const std::string& name() const { return name_; }

    const std::vector<std::unique_ptr<NodeInput>>& inputs() const { return inputs_; }
    const std::vector<std::unique_ptr<NodeOutput>>& outputs() const { return outputs_; }
    NodeInput* input(const std::string& name) const;
    NodeOutput* output(const std::string& name) const;
    NodeInput& addInput(int32_t type, const std::string& name, NodeInputEventFunc event);
    NodeOutput& addOutput(int32_t type, const std::string& name);

    // How the node's outputs are evaluated: chosen once, when the node is set up (root, host
    // type, module server), so that an evaluation makes one call per node.
    NodeOutputEvaluator evaluator = &evaluateZeroOutput;

    // Host nodes: the type and its settings.
    const HostNodeType* hostType = nullptr;
    NodeValue constant;            // ConstantColor, ConstantScalar
    std::vector<RampKey> rampKeys; // ColorRamp, Gradient, sorted by position
    HostImageId image = nullptr;   // Image: the scene's image it looks up, or none

    // Module nodes: the server and the handler record the host gave its activation, with the
    // three tables it points to (host defaults in every entry the module did not write).
    const ServerRecord* server = nullptr;
    InstanceFunctions instanceFunctions{};
    ItemFunctions itemFunctions{};
    RenderFunctions renderFunctions{};
    NodeHandlerRecord record{};
    void* instance = nullptr;

    // Appearance, set through "NodeFuncs". The root's preview type starts as the root record's.
    int32_t previewType = kNodePreviewRender;
    std::array<int32_t, 3> color{0, 0, 0}; // 0..255 each
    int32_t previewUpdates = 0;            // UpdateNodePreview calls

    std::vector<NodeRenderCall> renderCalls;

private:
    friend class NodeNetwork;
    NodeNetwork& network_;
    NodeKind kind_;
    std::string type_;
    std::string name_;
    std::vector<std::unique_ptr<NodeInput>> inputs_;
    std::vector<std::unique_ptr<NodeOutput>> outputs_;
};

class NodeNetwork {
public:
    // `root` is the owner's description of the root node (copied); null stands for a zero-filled
    // one.
    NodeNetwork(NodeServices& services, std::string rootName, std::string panelTitle,
                const NodeEditorRoot* root, void* userData);
    ~NodeNetwork(); // destroys every node, module instances included
    NodeNetwork(const NodeNetwork&) = delete;
    NodeNetwork& operator=(const NodeNetwork&) = delete;

    HostNodeEditorId handle() { return reinterpret_cast<HostNodeEditorId>(this); }
    NodeServices& services() const { return services_; }

    const std::string& rootName() const { return rootName_; }
    const std::string& panelTitle() const { return panelTitle_; }
    const NodeEditorRoot& rootRecord() const { return rootRecord_; }
    void* userData() const { return userData_; }
    NodeEditorUpdateFunc update = nullptr;     // setUpdateFunc
    NodeEditorAutosizeFunc autosize = nullptr; // setAutosize
    HostChannelGroupId envGroup = nullptr;     // setEnvGroup
    int32_t openCount = 0;                     // OpenNodeEditor calls

    Node& root() const { return *nodes_.front(); }
    // Every node, the root first, then in the order they were added.
    const std::vector<std::unique_ptr<Node>>& nodes() const { return nodes_; }
    Node* findNode(const std::string& name) const;

    // Edits as a user makes them in the editor: each calls the update notifier once. They throw
    // SimError for a type that does not exist, a name in use, a connection between mismatched
    // networks or one that would make a loop.
    Node& addNode(const std::string& type, const std::string& name = "");
    void removeNode(Node& node);
    void connect(const NodeOutput& from, NodeInput& to);
    void disconnect(NodeInput& input);
    void settingsChanged(Node& node);

    // The same without telling the notifier, for loading, copying and scene files.
    Node& insertNode(const std::string& type, const std::string& name = "");
    void eraseNode(Node& node);
    void link(const NodeOutput& from, NodeInput& to);
    void unlink(NodeInput& input);
    void clear(); // every node but the root; the root's inputs stay, unconnected

    // Replaces this network's nodes and connections with copies of those of `source`; module nodes
    // get new instances of the same server and the module's copy. Returns the first module copy's
    // error text (the services keep the full reason), null when all went well.
    HostError copyFrom(const NodeNetwork& source);

    // The render life, handed to every node: the root gets the root record's functions when
    // given, module nodes their render table. Returns the first error text.
    HostError renderInit(int32_t mode);
    HostError newTime(int32_t frame, double time);
    void renderCleanup();
    std::vector<NodeRenderCall> renderCalls; // as the network itself received them

    // How many output slots the network has handed out (see NodeOutput::slot).
    size_t outputSlots() const { return outputSlots_; }

    // Asks the autosize callback for the owner's box (per axis minimum, maximum); false when
    // there is none.
    bool queryBounds(double box[3][2]);

    // [render-thread] The value of `output` for one request.
    NodeValue evaluateOutput(const NodeOutput& output, const NodalAccess& access) const
    {
        NodeValue result;
        evaluateOutput(output, access, result);
        return result;
    }
    // [render-thread] The same, written into `result` (no copy on the way). A call from outside
    // an evaluation begins a request; the calls it makes (through the nodes' inputs, or a module
    // node's own input evaluations) belong to it, and each output asked with the request's
    // nodal-access record is computed once in it.
    static void evaluateOutput(const NodeOutput& output, const NodalAccess& access,
                               NodeValue& result);
    // [render-thread] An input's value: its source's value converted to the input's type, or its
    // constant when unconnected.
    NodeValue inputValue(const NodeInput& input, const NodalAccess& access) const
    {
        NodeValue result;
        inputValue(input, access, result);
        return result;
    }
    // [render-thread] The same, written into `result`.
    static void inputValue(const NodeInput& input, const NodalAccess& access, NodeValue& result)
    {
        if (input.source == nullptr) {
            result = input.constant;
            return;
        }
        evaluateOutput(*input.source, access, result);
        convertNodeValueInPlace(result, input.type);
    }
    // [render-thread] The same, without a copy of an unconnected input's constant: gives the
    // constant itself, or `scratch` with the connected value in it.
    static const NodeValue& inputValueRef(const NodeInput& input, const NodalAccess& access,
                                          NodeValue& scratch)
    {
        if (input.source == nullptr) return input.constant;
        evaluateOutput(*input.source, access, scratch);
        convertNodeValueInPlace(scratch, input.type);
        return scratch;
    }
    // [render-thread] Writes the connected value, converted to the input's type, into `value`
    // and returns 1; leaves `value` untouched and returns 0 when nothing is connected.
    static int32_t evaluateInput(const NodeInput& input, const NodalAccess& access, void* value)
    {
        if (input.source == nullptr) return 0;
        NodeValue result;
        evaluateOutput(*input.source, access, result);
        convertNodeValueInPlace(result, input.type);
        writeNodeValue(result, value);
        return 1;
    }

private:
    friend class Node; // hands out output slots
    void notify();
    std::string uniqueName(const std::string& type) const;
    bool dependsOn(const Node& node, const Node& upstream) const;
    // The most nodes on one path through a connection from `from` to `to`.
    size_t longestChainThrough(const Node& from, const Node& to) const;
    void unlinkFrom(const Node& node);

    NodeServices& services_;
    std::string rootName_;
    std::string panelTitle_;
    NodeEditorRoot rootRecord_{};
    void* userData_ = nullptr;
    std::vector<std::unique_ptr<Node>> nodes_;
    size_t outputSlots_ = 0; // never reused, so a slot names one output for the network's life
};

} // namespace sim
