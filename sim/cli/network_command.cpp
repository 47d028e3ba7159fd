// layout-sim network SCENE --light NAME: prints a Nodal Area Light's node network as a tree, from
// the root's inputs back through what feeds them: each node with its type and settings, each
// input with the output connected to it or its own value. layout-sim network --types: every node
// type a network can hold, with its inputs and their defaults, its outputs and its settings.
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/commands.h"
#include "layout/host.h"
#include "services/nodes/node_json.h"
#include "services/nodes/node_network.h"
#include "services/nodes/node_services.h"
#include "services/nodes/node_types.h"
#include "layout/panel_light.h"

namespace sim::cli {

namespace {

struct NetworkOptions {
    std::string scene;
    std::string light;
    bool types = false;
};

std::string valueText(const NodeValue& value)
{
    auto number = [](double v) { return nlohmann::json(v).dump(); };
    switch (value.type) {
    case kNodeColor:
    case kNodeVector:
        return "(" + number(value.components[0]) + ", " + number(value.components[1]) + ", " +
               number(value.components[2]) + ")";
    case kNodeInteger: return std::to_string(value.integer);
    default: return number(value.components[0]);
    }
}

class NetworkTree {
public:
    explicit NetworkTree(const NodeNetwork& network) : saved_(networkToJson(network)) {}

    // A node's line: name, type and the settings it is saved with (a constant, ramp keys, a
    // module node's blocks); then its inputs, one level in.
    void printNode(const Node& node, const std::string& indent)
    {
        std::string line = indent + node.name();
        if (node.kind() != NodeKind::Root) line += " (" + node.type() + ")";
        for (const auto& entry : saved_["nodes"])
            if (entry["name"] == node.name())
                for (const auto& [key, value] : entry.items())
                    if (key != "name" && key != "type" && key != "inputs") line += ", " + key + " " + value.dump();
        std::printf("%s\n", printableText(line).c_str());
        shown_.insert(&node);
        for (const auto& input : node.inputs()) printInput(*input, indent + "  ");
    }

    std::set<const Node*> shown_;

private:
    void printInput(const NodeInput& input, const std::string& indent)
    {
        const std::string head = indent + input.name + " [" + nodeTypeName(input.type) + "]";
        if (input.source == nullptr) {
            if (input.node->kind() == NodeKind::Host)
                std::printf("%s = %s\n", printableText(head).c_str(), valueText(input.constant).c_str());
            else
                std::printf("%s: not connected\n", printableText(head).c_str());
            return;
        }
        const Node& from = *input.source->node;
        const std::string source = from.name() + "." + input.source->name;
        if (shown_.count(&from) != 0) {
            std::printf("%s <- %s (shown above)\n", printableText(head).c_str(), printableText(source).c_str());
            return;
        }
        std::printf("%s <- %s\n", printableText(head).c_str(), printableText(source).c_str());
        printNode(from, indent + "  ");
    }

    nlohmann::json saved_;
};

template <typename Port>
std::string portsText(const std::vector<std::unique_ptr<Port>>& ports, const Node* withValues)
{
    std::string text;
    for (const auto& port : ports) {
        if (!text.empty()) text += ", ";
        text += "\"" + port->name + "\" [" + nodeTypeName(port->type) + "]";
        if constexpr (std::is_same_v<Port, NodeInput>)
            if (withValues != nullptr) text += " = " + valueText(port->constant);
    }
    return text;
}

const char* settingField(HostNodeSetting setting)
{
    switch (setting) {
    case HostNodeSetting::Color: return "color";
    case HostNodeSetting::Scalar: return "value";
    case HostNodeSetting::Ramp: return "keys";
    case HostNodeSetting::Image: return "image";
    case HostNodeSetting::None: break;
    }
    return nullptr;
}

// Each type made once in a network of its own, and told as made: inputs with their defaults,
// outputs, and the field its setting has in a scene file.
void printNodeTypes(Host& host)
{
    NodeServices& services = host.nodeServices();
    NodeNetwork& network = services.createNetwork("Types", "Types", nullptr, nullptr);
    std::printf("Host nodes (inputs = default -> output; setting):\n");
    for (const HostNodeType& type : hostNodeTypes()) {
        const Node& node = network.insertNode(type.name);
        std::string line = std::string("  ") + type.name + ": " + portsText(node.inputs(), &node);
        line += (node.inputs().empty() ? "-> " : " -> ") + portsText(node.outputs(), nullptr);
        if (const char* field = settingField(type.setting)) line += "; " + std::string(field);
        std::printf("%s\n", line.c_str());
    }
    std::printf("Module nodes (outputs):\n");
    for (const std::string& name : services.nodeServerNames()) {
        const Node& node = network.insertNode(name);
        std::printf("  %s: %s\n", printableText(name).c_str(), printableText(portsText(node.outputs(), nullptr)).c_str());
    }
    services.destroyNetwork(network);
}

void runNetwork(const NetworkOptions& options, const CommonOptions& common)
{
    Host host(common.modulePath());
    common.prepare(host);
    if (options.types) {
        printNodeTypes(host);
        return;
    }
    if (options.scene.empty() || options.light.empty())
        throw SimError("network needs SCENE and --light NAME (or --types alone)");
    host.loadScene(options.scene);
    LightInstance& light = pluginLight(host, options.light, options.scene);
    const NodeNetwork* network = host.lightNetwork(light);
    if (network == nullptr)
        throw SimError("light \"" + light.item->name + "\" (" + light.item->light.server + ") has no node network");
    std::printf("Light \"%s\" (%s): %zu node(s) beside the root\n", printableText(light.item->name).c_str(),
                printableText(light.item->light.server).c_str(), network->nodes().size() - 1);
    NetworkTree tree(*network);
    tree.printNode(network->root(), "");
    bool first = true;
    for (size_t n = 1; n < network->nodes().size(); ++n) {
        const Node& node = *network->nodes()[n];
        if (tree.shown_.count(&node) != 0) continue;
        if (first) std::printf("Not feeding the root:\n");
        first = false;
        tree.printNode(node, "  ");
    }
}

} // namespace

void addNetworkCommand(CLI::App& app, CommonOptions& common)
{
    CLI::App* command = app.add_subcommand("network", "print a light's node network as a tree");
    auto options = std::make_shared<NetworkOptions>(); // kept by the callback
    command->add_option("SCENE", options->scene, "scene file");
    command->add_option("--light", options->light, "the nodal light's name");
    command->add_flag("--types", options->types, "list every node type instead: inputs, defaults, outputs");
    command->callback([options, &common] { runNetwork(*options, common); });
}

} // namespace sim::cli
