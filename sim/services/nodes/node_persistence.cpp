/*
 * Saves a node network as nested blocks of the host's save format and rebuilds it from them.
 * Saving writes one definition per node except the root, then the connections as the names of
 * their two ends. Loading empties the network, makes each node while its block is read, and links
 * the connections only once the blocks are read, because a link needs both of its nodes to exist.
 * Writer and Reader wrap the host's callbacks, and both sides must agree on the order of values
 * inside a block. Where a step fails here, a short fixed text is returned and the full reason goes
 * to the services.
 */
#include "services/nodes/node_persistence.h"

#include <cmath>
#include <string>
#include <vector>

#include "rules/host_rules.h"
#include "services/images/image_list.h"
#include "services/nodes/node_services.h"
#include "services/nodes/node_types.h"

namespace sim {

namespace {

// These identifiers are what is stored and what the loader compares against, so changing one makes
// networks saved with the old one unreadable.
constexpr BlockId kNodesBlock{blockIdentifier("NODS"), "Nodes"};
constexpr BlockId kNodeBlock{blockIdentifier("NDEF"), "NodeDefinition"};
constexpr BlockId kTypeBlock{blockIdentifier("NTYP"), "NodeType"};
constexpr BlockId kNameBlock{blockIdentifier("NNAM"), "NodeName"};
constexpr BlockId kInputBlock{blockIdentifier("NINP"), "NodeInput"};
constexpr BlockId kConstantBlock{blockIdentifier("NCON"), "NodeConstant"};
constexpr BlockId kKeyBlock{blockIdentifier("NKEY"), "RampKey"};
constexpr BlockId kImageBlock{blockIdentifier("NIMG"), "NodeImage"};
constexpr BlockId kModuleBlock{blockIdentifier("NMOD"), "ModuleData"};
constexpr BlockId kConnectionsBlock{blockIdentifier("CONS"), "Connections"};
constexpr BlockId kConnectionBlock{blockIdentifier("CONN"), "Connection"};
// Closes each list below. Its id 0 is also what find gives when a level has no more blocks, so no
// real block may use it.
constexpr BlockId kEnd{0, nullptr};

constexpr BlockId kNetworkBlocks[] = {kNodesBlock, kConnectionsBlock, kEnd};
constexpr BlockId kNodesBlocks[] = {kNodeBlock, kEnd};
// The type and name blocks have to come before the others in a stored node: the first block of
// another kind makes the node from what has been read by then.
constexpr BlockId kNodeBlocks[] = {kTypeBlock,     kNameBlock, kInputBlock, kConstantBlock,
                                   kKeyBlock,      kImageBlock, kModuleBlock, kEnd};
constexpr BlockId kConnectionsBlocks[] = {kConnectionBlock, kEnd};

constexpr const char* kNodeFailed = "Node network: a stored node could not be made.";
constexpr const char* kConnectionFailed =
    "Node network: a stored connection names a missing node, output or input.";

// Colours and vectors are stored as three numbers, and the remaining types, integers included, as
// one.
int componentCount(int32_t type) { return type == kNodeColor || type == kNodeVector ? 3 : 1; }

// --- save

class Writer {
public:
    explicit Writer(const SaveState& state) : state_(state) {}
    void begin(const BlockId& block, bool leaf) { state_.beginBlk(state_.writeData, &block, leaf); }
    void end() { state_.endBlk(state_.writeData); }
    void text(const std::string& value) { state_.writeStr(state_.writeData, value.c_str()); }
    void numbers(const double* values, int count) { state_.writeDP(state_.writeData, values, count); }
    void textLeaf(const BlockId& block, const std::string& value)
    {
        begin(block, true);
        text(value);
        end();
    }
    // An integer value lives in its own member, not in the components, so it is widened to a
    // double first: integer 7 is written as the single number 7.0, a colour as its three
    // components.
    void valueLeaf(const BlockId& block, const NodeValue& value)
    {
        double number = value.type == kNodeInteger ? double(value.integer) : value.components[0];
        begin(block, true);
        numbers(componentCount(value.type) == 3 ? value.components : &number,
                componentCount(value.type));
        end();
    }
    const SaveState& state() const { return state_; }

private:
    const SaveState& state_;
};

// Type and name go first because the loader needs them to make the node before it can apply a
// setting. The root is not passed here, since its owner makes it.
HostError saveNode(const Node& node, Writer& out)
{
    out.begin(kNodeBlock, false);
    out.textLeaf(kTypeBlock, node.type());
    out.textLeaf(kNameBlock, node.name());
    if (node.kind() == NodeKind::Host) {
        for (const auto& input : node.inputs()) {
            double number = input->constant.type == kNodeInteger ? double(input->constant.integer)
                                                                 : input->constant.components[0];
            // The constant is written even when the input is connected, so it is still there if
            // the connection is later removed.
            out.begin(kInputBlock, true);
            out.text(input->name);
            out.numbers(componentCount(input->type) == 3 ? input->constant.components : &number,
                        componentCount(input->type));
            out.end();
        }
        HostNodeSetting setting = node.hostType->setting;
        if (setting == HostNodeSetting::Color || setting == HostNodeSetting::Scalar)
            out.valueLeaf(kConstantBlock, node.constant);
        // One block per key, holding position, red, green and blue. A node without keys writes
        // none, and the loader then leaves its ramp empty.
        for (const RampKey& key : node.rampKeys) {
            double values[4] = {key.position, key.color[0], key.color[1], key.color[2]};
            out.begin(kKeyBlock, true);
            out.numbers(values, 4);
            out.end();
        }
        if (setting == HostNodeSetting::Image) {
            const ImageList* list = node.network().services().imageList();
            // The handle means nothing in another session, so the image list's reference is stored
            // instead. A handle the list does not find writes no block, and the node loads without
            // an image.
            const Image* image = list != nullptr ? list->find(node.image) : nullptr;
            if (image != nullptr) out.textLeaf(kImageBlock, list->reference(*image));
        }
    } else if (node.kind() == NodeKind::Module && node.instanceFunctions.save != nullptr) {
        // Not a leaf, as the module writes its own content inside through the same save state. A
        // module without a save function gets no block.
        out.begin(kModuleBlock, false);
        if (HostError error = node.instanceFunctions.save(node.instance, &out.state()))
            return error;
        out.end();
    }
    out.end();
    return nullptr;
}

// --- load

class Reader {
public:
    explicit Reader(const LoadState& state) : state_(state) {}
    uint32_t find(const BlockId* blocks) { return state_.findBlk(state_.readData, blocks); }
    void end() { state_.endBlk(state_.readData); }
    std::string text()
    {
        char buffer[1024] = {};
        int32_t length = state_.readStr(state_.readData, buffer, int32_t(sizeof buffer));
        // A failed read gives an empty string; for a node's type, makeNode then refuses it.
        return length < 0 ? std::string() : std::string(buffer);
    }
    int numbers(double* values, int count) { return state_.readDP(state_.readData, values, count); }
    const LoadState& state() const { return state_; }

private:
    const LoadState& state_;
};

// Names rather than pointers, because the nodes they refer to may not have been made when the
// connection is read.
struct StoredConnection {
    std::string fromNode, output, toNode, input;
};

// The number of values read decides the shape, not the wanted type: three make a colour, fewer
// make a scalar of the first, and the result is then converted. A single 0.5 stored for a colour
// input is thus converted from scalar to colour. The count must be at least 1.
NodeValue valueFromNumbers(int32_t type, const double* values, int count)
{
    if (count >= 3) return convertNodeValue(NodeValue::color(values[0], values[1], values[2]), type);
    return convertNodeValue(NodeValue::scalar(values[0]), type);
}

// Reads one stored node. It collects type and name, makes the node at the first other block and
// applies the settings to it, so a fresh loader is needed for each node.
class NodeLoader {
public:
    NodeLoader(NodeNetwork& network, Reader& in) : network_(network), in_(in) {}

    HostError load()
    {
        for (uint32_t id = in_.find(kNodeBlocks); id != 0; id = in_.find(kNodeBlocks)) {
            if (id == kTypeBlock.id) {
                type_ = in_.text();
            } else if (id == kNameBlock.id) {
                name_ = in_.text();
            } else {
                if (!makeNode()) return kNodeFailed;
                if (HostError error = readSetting(id)) return error;
            }
            in_.end();
        }
        // Makes a node that had only a type and a name, for which the loop never got that far;
        // otherwise it does nothing.
        if (!makeNode()) return kNodeFailed;
        // Keys were appended in stored order, while the node's ramp has to be sorted by position.
        sortRampKeys(node_->rampKeys);
        return nullptr;
    }

private:
    bool makeNode()
    {
        if (node_ != nullptr) return true;
        if (type_.empty()) {
            network_.services().setLastError("a stored node has no type");
            return false;
        }
        // An unknown type or a name already in use throws; the exception is turned into an error
        // text here because the load reports failure by return value.
        try {
            node_ = &network_.insertNode(type_, name_);
        } catch (const SimError& error) {
            network_.services().setLastError(std::string("stored node: ") + error.what());
            return false;
        }
        node_->rampKeys.clear(); // the stored keys replace the defaults, even when there are none
        return true;
    }

    // Numbers that are not finite (which no editor makes) fail the load: a ramp key at NaN
    // would break the ramp's order.
    HostError readSetting(uint32_t id)
    {
        double values[4] = {0.0, 0.0, 0.0, 0.0};
        if (id == kInputBlock.id) {
            std::string inputName = in_.text();
            int count = in_.numbers(values, 3);
            if (!allFinite(values, count)) return notFinite("input \"" + inputName + "\"");
            NodeInput* input = node_->input(inputName);
            // An input the node does not have is skipped, and an empty block keeps the default
            // constant.
            if (input != nullptr && count > 0)
                input->constant = valueFromNumbers(input->type, values, count);
        } else if (id == kConstantBlock.id) {
            int count = in_.numbers(values, 3);
            if (!allFinite(values, count)) return notFinite("constant");
            if (count > 0) node_->constant = valueFromNumbers(node_->constant.type, values, count);
        } else if (id == kKeyBlock.id) {
            const int count = in_.numbers(values, 4);
            if (!allFinite(values, count)) return notFinite("ramp key");
            // A key needs its position and all three colour components; a block with fewer numbers
            // adds none.
            if (count == 4) node_->rampKeys.push_back({values[0], {values[1], values[2], values[3]}});
        } else if (id == kImageBlock.id) {
            // As a light's image: one that does not load is told by the image list, and the node
            // is left without it (black).
            ImageList* list = network_.services().imageList();
            Image* image = list != nullptr && node_->hostType != nullptr && node_->hostType->setting == HostNodeSetting::Image
                               ? list->resolve(in_.text())
                               : nullptr;
            if (image != nullptr) node_->image = ImageList::handle(*image);
        } else if (id == kModuleBlock.id) {
            // The module's own error text is passed on unchanged and ends the load. Without a load
            // function the block's content is left unread.
            if (node_->kind() == NodeKind::Module && node_->instanceFunctions.load != nullptr)
                return node_->instanceFunctions.load(node_->instance, &in_.state());
        }
        return nullptr;
    }

    // A count of zero or less passes, and the callers' own checks on the count then ignore the
    // block.
    static bool allFinite(const double* values, int count)
    {
        for (int k = 0; k < count; ++k)
            if (!std::isfinite(values[k])) return false;
        return true;
    }

    HostError notFinite(const std::string& what)
    {
        network_.services().setLastError("stored node \"" + node_->name() + "\": a " + what +
                                         " value that is not a finite number");
        return kNodeFailed;
    }

    NodeNetwork& network_;
    Reader& in_;
    std::string type_, name_;
    Node* node_ = nullptr;
};

// Looks both ends up by name. The link itself can still refuse, for example when the connection
// would close a loop, and that reason is kept together with the endpoints.
HostError linkStored(NodeNetwork& network, const StoredConnection& stored)
{
    Node* from = network.findNode(stored.fromNode);
    Node* to = network.findNode(stored.toNode);
    NodeOutput* output = from ? from->output(stored.output) : nullptr;
    NodeInput* input = to ? to->input(stored.input) : nullptr;
    std::string endpoints = stored.fromNode + "." + stored.output + " -> " + stored.toNode + "." +
                            stored.input;
    if (output == nullptr || input == nullptr) {
        network.services().setLastError("stored connection " + endpoints + ": no such node, "
                                        "output or input");
        return kConnectionFailed;
    }
    try {
        network.link(*output, *input);
    } catch (const SimError& error) {
        network.services().setLastError("stored connection " + endpoints + ": " + error.what());
        return kConnectionFailed;
    }
    return nullptr;
}

} // namespace

HostError saveNetwork(const NodeNetwork& network, const SaveState& state)
{
    Writer out(state);
    out.begin(kNodesBlock, false);
    // Starts at 1 because the root is always the first node.
    for (size_t n = 1; n < network.nodes().size(); ++n)
        if (HostError error = saveNode(*network.nodes()[n], out)) return error;
    out.end();
    out.begin(kConnectionsBlock, false);
    // Includes the root this time, as its inputs can be connected. Each connection is held by its
    // receiving input, so going through the inputs writes it once: a root fed by one node A gives
    // one definition, for A, and one connection, from A to the root.
    for (const auto& node : network.nodes()) {
        for (const auto& input : node->inputs()) {
            if (input->source == nullptr) continue;
            out.begin(kConnectionBlock, true);
            out.text(input->source->node->name());
            out.text(input->source->name);
            out.text(node->name());
            out.text(input->name);
            out.end();
        }
    }
    out.end();
    return nullptr;
}

HostError loadNetwork(NodeNetwork& network, const LoadState& state)
{
    Reader in(state);
    // Done before reading, since names still in use would make the stored nodes fail. After an
    // error the network holds what was loaded up to then, not its former nodes.
    network.clear();
    std::vector<StoredConnection> connections;
    for (uint32_t id = in.find(kNetworkBlocks); id != 0; id = in.find(kNetworkBlocks)) {
        if (id == kNodesBlock.id) {
            for (uint32_t node = in.find(kNodesBlocks); node != 0; node = in.find(kNodesBlocks)) {
                NodeLoader loader(network, in);
                if (HostError error = loader.load()) return error;
                in.end();
            }
        } else {
            for (uint32_t c = in.find(kConnectionsBlocks); c != 0; c = in.find(kConnectionsBlocks)) {
                StoredConnection stored;
                // The same order as saveNetwork writes: source node, output, receiving node,
                // input.
                stored.fromNode = in.text();
                stored.output = in.text();
                stored.toNode = in.text();
                stored.input = in.text();
                connections.push_back(std::move(stored));
                in.end();
            }
        }
        in.end();
    }
    // The first connection that cannot be made ends the load; those linked before it stay.
    for (const StoredConnection& stored : connections)
        if (HostError error = linkStored(network, stored)) return error;
    return nullptr;
}

} // namespace sim
