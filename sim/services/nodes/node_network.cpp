#include "services/nodes/node_network.h"

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "rules/host_rules.h"
#include "services/nodes/node_module.h"
#include "services/nodes/node_services.h"
#include "services/nodes/node_types.h"

namespace sim {

Node::Node(NodeNetwork& network, NodeKind kind, std::string type, std::string name)
    : network_(network), kind_(kind), type_(std::move(type)), name_(std::move(name))
{
    network_.services().track(NodeServices::kNodeHandle, this);
}

Node::~Node()
{
    destroyModuleInstance(*this); // the module may still use the node's handles in destroy
    NodeServices& services = network_.services();
    for (const auto& input : inputs_) services.forget(NodeServices::kInputHandle, input.get());
    for (const auto& output : outputs_) services.forget(NodeServices::kOutputHandle, output.get());
    services.forget(NodeServices::kNodeHandle, this);
}

NodeInput* Node::input(const std::string& name) const
{
    for (const auto& input : inputs_)
        if (input->name == name) return input.get();
    return nullptr;
}

NodeOutput* Node::output(const std::string& name) const
{
    for (const auto& output : outputs_)
        if (output->name == name) return output.get();
    return nullptr;
}

NodeInput& Node::addInput(int32_t type, const std::string& name, NodeInputEventFunc event)
{
    auto input = std::make_unique<NodeInput>();
    input->node = this;
    input->name = name;
    input->type = type;
    input->constant = convertNodeValue(NodeValue::scalar(0.0), type);
    input->event = event;
    inputs_.push_back(std::move(input));
    network_.services().track(NodeServices::kInputHandle, inputs_.back().get());
    return *inputs_.back();
}

NodeOutput& Node::addOutput(int32_t type, const std::string& name)
{
    auto output = std::make_unique<NodeOutput>();
    output->node = this;
    output->name = name;
    output->type = type;
    output->slot = network_.outputSlots_++;
    outputs_.push_back(std::move(output));
    network_.services().track(NodeServices::kOutputHandle, outputs_.back().get());
    return *outputs_.back();
}

NodeNetwork::NodeNetwork(NodeServices& services, std::string rootName, std::string panelTitle,
                         const NodeEditorRoot* root, void* userData)
    : services_(services), rootName_(std::move(rootName)), panelTitle_(std::move(panelTitle)),
      userData_(userData)
{
    if (root != nullptr) rootRecord_ = *root;
    services_.track(NodeServices::kNetworkHandle, this);
    nodes_.push_back(std::make_unique<Node>(*this, NodeKind::Root, "Root", kRootNodeName));
    nodes_.front()->previewType = rootRecord_.previewType;
}

NodeNetwork::~NodeNetwork()
{
    while (!nodes_.empty()) nodes_.pop_back();
    services_.forget(NodeServices::kNetworkHandle, this);
}

Node* NodeNetwork::findNode(const std::string& name) const
{
    for (const auto& node : nodes_)
        if (node->name() == name) return node.get();
    return nullptr;
}

std::string NodeNetwork::uniqueName(const std::string& type) const
{
    for (int n = 1;; ++n) {
        std::string name = type + " (" + std::to_string(n) + ")";
        if (findNode(name) == nullptr) return name;
    }
}

Node& NodeNetwork::insertNode(const std::string& type, const std::string& name)
{
    std::string nodeName = name.empty() ? uniqueName(type) : name;
    if (findNode(nodeName) != nullptr)
        throw SimError("a node named \"" + nodeName + "\" already exists");
    if (const HostNodeType* hostType = findHostNodeType(type)) {
        nodes_.push_back(std::make_unique<Node>(*this, NodeKind::Host, type, nodeName));
        setUpHostNode(*nodes_.back(), *hostType);
        return *nodes_.back();
    }
    const ServerRecord* server = services_.findNodeServer(type);
    if (server == nullptr) throw SimError("unknown node type \"" + type + "\"");
    nodes_.push_back(std::make_unique<Node>(*this, NodeKind::Module, type, nodeName));
    try {
        createModuleInstance(*nodes_.back(), *server, services_.globalLookup(),
                             services_.serverData());
    } catch (...) {
        nodes_.pop_back();
        throw;
    }
    return *nodes_.back();
}

void NodeNetwork::unlinkFrom(const Node& node)
{
    for (const auto& other : nodes_)
        for (const auto& input : other->inputs())
            if (input->source != nullptr && input->source->node == &node) unlink(*input);
}

void NodeNetwork::eraseNode(Node& node)
{
    if (&node == &root()) throw SimError("the root node cannot be removed");
    auto found = std::find_if(nodes_.begin(), nodes_.end(),
                              [&](const auto& entry) { return entry.get() == &node; });
    if (found == nodes_.end()) throw SimError("node \"" + node.name() + "\" is not in this network");
    unlinkFrom(node);
    nodes_.erase(found);
}

namespace {

// [render-thread] The outputs one request of this thread has evaluated, by slot: an entry holds
// the output's value when it was made in the current request. Only what is asked with the
// request's own record is kept: a module node may ask its inputs with a record of its own, made
// on its stack, whose place a later one may take with other contents. The list grows to a
// network's output count once per thread and is reused after.
struct KeptOutput {
    uint64_t request = 0;
    const NodeOutput* output = nullptr;
    NodeValue value;
};

struct RequestScratch {
    uint64_t request = 0;                // the current one, or the last
    const NodalAccess* access = nullptr; // the record it was asked with
    int depth = 0;                       // evaluations open on this thread
    std::vector<KeptOutput> kept;
};

thread_local RequestScratch scratch;

// Opens a request for the outermost evaluation of the thread; nested ones belong to it.
class RequestDepth {
public:
    explicit RequestDepth(const NodalAccess& access)
    {
        if (scratch.depth++ == 0) {
            ++scratch.request;
            scratch.access = &access;
        }
    }
    ~RequestDepth() { --scratch.depth; }
    RequestDepth(const RequestDepth&) = delete;
    RequestDepth& operator=(const RequestDepth&) = delete;
};

} // namespace

void NodeNetwork::evaluateOutput(const NodeOutput& output, const NodalAccess& access, NodeValue& result)
{
    RequestDepth depth(access);
    if (&access != scratch.access) {
        output.node->evaluator(output, access, result);
        return;
    }
    if (output.slot < scratch.kept.size()) {
        const KeptOutput& kept = scratch.kept[output.slot];
        if (kept.request == scratch.request && kept.output == &output) {
            result = kept.value;
            return;
        }
    }
    output.node->evaluator(output, access, result);
    // Looked up again: the evaluation may have grown the list.
    if (output.slot >= scratch.kept.size())
        scratch.kept.resize(std::max(output.slot + 1, output.node->network().outputSlots()));
    scratch.kept[output.slot] = {scratch.request, &output, result};
}

// Walked with a list of nodes to visit, each once: a network's shape comes from a file, and a
// recursion as deep as its longest chain (or as many paths as a ladder of diamonds has) would not
// end well.
bool NodeNetwork::dependsOn(const Node& node, const Node& upstream) const
{
    std::vector<const Node*> toVisit = {&node};
    std::unordered_set<const Node*> seen = {&node};
    while (!toVisit.empty()) {
        const Node* next = toVisit.back();
        toVisit.pop_back();
        if (next == &upstream) return true;
        for (const auto& input : next->inputs())
            if (input->source != nullptr && seen.insert(input->source->node).second)
                toVisit.push_back(input->source->node);
    }
    return false;
}

namespace {

// The most nodes on one path ending at `node` (walking up its inputs), `node` included, or
// beginning at it (walking down to the nodes its outputs feed), from each node's neighbours
// in that direction. Depth first with a list of its own, each node's length kept once found.
size_t longestChainFrom(const Node& start,
                        const std::function<std::vector<const Node*>(const Node&)>& neighbours)
{
    std::unordered_map<const Node*, size_t> length;
    std::vector<std::pair<const Node*, bool>> toVisit = {{&start, false}}; // node, its neighbours done
    while (!toVisit.empty()) {
        auto [node, expanded] = toVisit.back();
        toVisit.pop_back();
        if (length.count(node) != 0) continue;
        const std::vector<const Node*> next = neighbours(*node);
        if (expanded) {
            size_t longest = 0;
            for (const Node* n : next) longest = std::max(longest, length.at(n));
            length[node] = longest + 1;
            continue;
        }
        toVisit.push_back({node, true});
        for (const Node* n : next)
            if (length.count(n) == 0) toVisit.push_back({n, false});
    }
    return length.at(&start);
}

} // namespace

size_t NodeNetwork::longestChainThrough(const Node& from, const Node& to) const
{
    std::unordered_map<const Node*, std::vector<const Node*>> fed; // node -> the nodes it feeds
    for (const auto& node : nodes_)
        for (const auto& input : node->inputs())
            if (input->source != nullptr) fed[input->source->node].push_back(node.get());
    auto up = [](const Node& node) {
        std::vector<const Node*> sources;
        for (const auto& input : node.inputs())
            if (input->source != nullptr) sources.push_back(input->source->node);
        return sources;
    };
    auto down = [&fed](const Node& node) {
        const auto found = fed.find(&node);
        return found == fed.end() ? std::vector<const Node*>{} : found->second;
    };
    return longestChainFrom(from, up) + longestChainFrom(to, down);
}

void NodeNetwork::link(const NodeOutput& from, NodeInput& to)
{
    if (&from.node->network() != this || &to.node->network() != this)
        throw SimError("a connection must stay inside one network");
    if (dependsOn(*from.node, *to.node))
        throw SimError("connecting " + from.node->name() + "." + from.name + " to " +
                       to.node->name() + "." + to.name + " would make a loop");
    // Evaluation walks a chain by a call per node: its length is bounded here, where it is made.
    const size_t chain = longestChainThrough(*from.node, *to.node);
    if (chain > kMaxNodeChain)
        throw SimError("connecting " + from.node->name() + "." + from.name + " to " + to.node->name() + "." +
                       to.name + " would make a chain of " + std::to_string(chain) + " nodes (at most " +
                       std::to_string(kMaxNodeChain) + ")");
    if (to.source == &from) return;
    unlink(to); // an input takes one connection: the one it had goes first
    to.source = &from;
    if (to.event != nullptr)
        to.event(userData_, reinterpret_cast<HostNodeInputId>(&to), kNodeInputConnect, from.type);
}

void NodeNetwork::unlink(NodeInput& input)
{
    if (input.source == nullptr) return;
    const int32_t type = input.source->type;
    input.source = nullptr;
    if (input.event != nullptr)
        input.event(userData_, reinterpret_cast<HostNodeInputId>(&input), kNodeInputDisconnect,
                    type);
}

void NodeNetwork::clear()
{
    while (nodes_.size() > 1) eraseNode(*nodes_.back());
    for (const auto& input : root().inputs()) unlink(*input);
}

void NodeNetwork::notify()
{
    if (update != nullptr) update(handle());
}

Node& NodeNetwork::addNode(const std::string& type, const std::string& name)
{
    Node& node = insertNode(type, name);
    notify();
    return node;
}

void NodeNetwork::removeNode(Node& node)
{
    eraseNode(node);
    notify();
}

void NodeNetwork::connect(const NodeOutput& from, NodeInput& to)
{
    link(from, to);
    notify();
}

void NodeNetwork::disconnect(NodeInput& input)
{
    unlink(input);
    notify();
}

void NodeNetwork::settingsChanged(Node&) { notify(); }

HostError NodeNetwork::copyFrom(const NodeNetwork& source)
{
    if (&source == this) return nullptr;
    HostError firstError = nullptr;
    clear();
    for (size_t n = 1; n < source.nodes_.size(); ++n) {
        const Node& original = *source.nodes_[n];
        Node& copy = insertNode(original.type(), original.name());
        for (size_t i = 0; i < original.inputs().size() && i < copy.inputs().size(); ++i)
            copy.inputs()[i]->constant = original.inputs()[i]->constant;
        copy.constant = original.constant;
        copy.rampKeys = original.rampKeys;
        copy.image = original.image;
        if (copy.kind() == NodeKind::Module && copy.instanceFunctions.copy != nullptr) {
            if (HostError error = copy.instanceFunctions.copy(copy.instance, original.instance)) {
                services_.setLastError(std::string("copying node \"") + copy.name() +
                                       "\": " + error);
                if (firstError == nullptr) firstError = error;
            }
        }
    }
    for (const auto& original : source.nodes_) {
        Node* node = findNode(original->name());
        for (const auto& input : original->inputs()) {
            if (input->source == nullptr) continue;
            NodeInput* to = node ? node->input(input->name) : nullptr;
            Node* fromNode = findNode(input->source->node->name());
            NodeOutput* from = fromNode ? fromNode->output(input->source->name) : nullptr;
            if (to != nullptr && from != nullptr) link(*from, *to);
        }
    }
    return firstError;
}

HostError NodeNetwork::renderInit(int32_t mode)
{
    renderCalls.push_back({NodeRenderCall::Kind::Init, mode, 0.0, false});
    HostError first = rootRecord_.init ? rootRecord_.init(handle(), mode) : nullptr;
    for (const auto& node : nodes_) {
        bool reach = node->instance != nullptr && moduleFilled(node->renderFunctions.init);
        node->renderCalls.push_back({NodeRenderCall::Kind::Init, mode, 0.0, reach});
        if (!reach) continue;
        HostError error = node->renderFunctions.init(node->instance, mode);
        if (first == nullptr) first = error;
    }
    return first;
}

HostError NodeNetwork::newTime(int32_t frame, double time)
{
    renderCalls.push_back({NodeRenderCall::Kind::NewTime, frame, time, false});
    HostError first = rootRecord_.newTime ? rootRecord_.newTime(handle(), frame, time) : nullptr;
    for (const auto& node : nodes_) {
        bool reach = node->instance != nullptr && moduleFilled(node->renderFunctions.newTime);
        node->renderCalls.push_back({NodeRenderCall::Kind::NewTime, frame, time, reach});
        if (!reach) continue;
        HostError error = node->renderFunctions.newTime(node->instance, frame, time);
        if (first == nullptr) first = error;
    }
    return first;
}

void NodeNetwork::renderCleanup()
{
    renderCalls.push_back({NodeRenderCall::Kind::Cleanup, 0, 0.0, false});
    if (rootRecord_.cleanup) rootRecord_.cleanup(handle());
    for (const auto& node : nodes_) {
        bool reach = node->instance != nullptr && moduleFilled(node->renderFunctions.cleanup);
        node->renderCalls.push_back({NodeRenderCall::Kind::Cleanup, 0, 0.0, reach});
        if (reach) node->renderFunctions.cleanup(node->instance);
    }
}

bool NodeNetwork::queryBounds(double box[3][2])
{
    if (autosize == nullptr) return false;
    autosize(handle(), userData_, box);
    return true;
}

void evaluateZeroOutput(const NodeOutput& output, const NodalAccess&, NodeValue& result)
{
    result = zeroNodeValue(output.type);
}

} // namespace sim
