// layout-sim's node networks: one NodeNetwork per node editor, holding a root node (the inputs its
// owner adds), host nodes, module nodes and the connections between them.
//
// Editing happens on the interface thread. Evaluation (evaluateInput, evaluateOutput) only reads
// the network and may run on many render threads at once: it keeps its state on the caller's
// stack, allocates nothing and takes no lock.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/handles.h"
#include "host/light_handler.h"
#include "host/module_descriptor.h"
#include "host/node_handler.h"
#include "host/node_services.h"
#include "services/node_value.h"

namespace sim {

class Node;
class NodeNetwork;
class NodeServices;
struct HostNodeType;

// Events the network hands its update notifier.
inline constexpr int32_t kNetworkNodeAdded = 1;
inline constexpr int32_t kNetworkNodeRemoved = 2;
inline constexpr int32_t kNetworkConnected = 3;
inline constexpr int32_t kNetworkDisconnected = 4;
inline constexpr int32_t kNetworkSettingsChanged = 5;

// Events a root input's event callback gets.
inline constexpr int32_t kInputConnected = 1;
inline constexpr int32_t kInputDisconnected = 2;

inline constexpr const char* kRootNodeName = "Root";

struct NodeOutput {
    Node* node = nullptr;
    std::string name;
    int32_t type = kNodeScalar;
};

struct NodeInput {
    Node* node = nullptr;
    std::string name;
    int32_t type = kNodeScalar;
    NodeValue constant;                 // a host node's value when unconnected
    const NodeOutput* source = nullptr; // the connected output, or none
    NodeInputEventFunc event = nullptr; // root inputs: told of connections
};

enum class NodeKind { Root, Host, Module };

// One key of a colour ramp.
struct RampKey {
    double position = 0.0;
    std::array<double, 3> color{0.0, 0.0, 0.0};
};

// What a module drew into a node's preview through "NodeDrawFuncs".
struct NodeDrawing {
    bool box = false; // false: one pixel
    int32_t x = 0, y = 0, width = 1, height = 1;
    std::array<float, 3> rgb{0.0f, 0.0f, 0.0f};
};

// A call of the render life as a node received it.
struct NodeRenderCall {
    enum class Kind { Init, NewTime, Cleanup } kind = Kind::Init;
    int32_t modeOrFrame = 0; // init: the mode; new time: the frame
    double time = 0.0;       // new time only
    bool reachedModule = false; // a module node's own render function was called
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

    // Host nodes: the type and its settings.
    const HostNodeType* hostType = nullptr;
    NodeValue constant;            // ConstantColor, ConstantScalar
    std::vector<RampKey> rampKeys; // ColorRamp, sorted by position

    // Module nodes: the server and the handler record the host gave its activation.
    const ServerRecord* server = nullptr;
    InstanceFunctions instanceFunctions{};
    ItemFunctions itemFunctions{};
    RenderFunctions renderFunctions{};
    NodeHandlerRecord record{};
    void* instance = nullptr;

    // Appearance, set through "NodeFuncs" and "NodeDrawFuncs".
    int32_t previewType = kNodePreviewNone;
    std::array<int32_t, 3> color{0, 0, 0};
    int32_t previewUpdates = 0;
    std::vector<NodeDrawing> drawings;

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
    NodeNetwork(NodeServices& services, std::string title, std::string kind,
                const uint64_t* options, void* userData);
    ~NodeNetwork(); // destroys every node, module instances included
    NodeNetwork(const NodeNetwork&) = delete;
    NodeNetwork& operator=(const NodeNetwork&) = delete;

    HostNodeEditorId handle() { return reinterpret_cast<HostNodeEditorId>(this); }
    NodeServices& services() const { return services_; }

    const std::string& title() const { return title_; }
    const std::string& kind() const { return kind_; }
    const std::array<uint64_t, 8>& options() const { return options_; }
    void* userData() const { return userData_; }
    NodeEditorUpdateFunc update = nullptr;
    NodeEditorBoundsFunc bounds = nullptr;
    HostChannelGroupId channelGroup = nullptr;
    int32_t openCount = 0;

    Node& root() const { return *nodes_.front(); }
    // Every node, the root first, then in the order they were added.
    const std::vector<std::unique_ptr<Node>>& nodes() const { return nodes_; }
    Node* findNode(const std::string& name) const;

    // Edits as a user makes them in the editor: each tells the update notifier. They throw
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
    // get new instances of the same server and the module's copy.
    void copyFrom(const NodeNetwork& source);

    // The render life, handed to every node; module nodes get their render functions if filled.
    HostError renderInit(int32_t mode);
    HostError newTime(int32_t frame, double time);
    void renderCleanup();
    std::vector<NodeRenderCall> renderCalls; // as the network itself received them

    // Asks the bounds callback for the owner's box; false when there is none.
    bool queryBounds(double box[6]);

    // [render-thread] The value of `output` for one request.
    NodeValue evaluateOutput(const NodeOutput& output, const NodalAccess& access) const;
    // [render-thread] An input's value: its source's value converted to the input's type, or its
    // constant when unconnected.
    NodeValue inputValue(const NodeInput& input, const NodalAccess& access) const;
    // [render-thread] Writes the connected value, converted to the input's type, into `value`
    // and returns 1; leaves `value` untouched and returns 0 when nothing is connected.
    int32_t evaluateInput(const NodeInput& input, const NodalAccess& access, void* value) const;

private:
    void notify(int32_t event);
    std::string uniqueName(const std::string& type) const;
    bool dependsOn(const Node& node, const Node& upstream) const;
    void unlinkFrom(const Node& node);

    NodeServices& services_;
    std::string title_;
    std::string kind_;
    std::array<uint64_t, 8> options_{};
    void* userData_ = nullptr;
    std::vector<std::unique_ptr<Node>> nodes_;
};

} // namespace sim
