#include "services/nodes/node_json.h"

#include <cmath>
#include <set>

#include "rules/host_rules.h"
#include "scene/block_tree.h"
#include "scene/scene_file.h"
#include "services/images/image_list.h"
#include "services/nodes/node_services.h"
#include "services/nodes/node_types.h"
#include "rules/name_hints.h"

namespace sim {

namespace {

using nlohmann::json;

[[noreturn]] void fail(const std::string& where, const std::string& what)
{
    throw SimError(where + ": " + what);
}

void allowOnly(const json& object, const std::set<std::string>& fields, const std::string& where)
{
    for (const auto& [key, value] : object.items())
        if (!fields.count(key))
            fail(where + "." + key, unknownFieldText(key, "field", std::vector<std::string>(fields.begin(), fields.end())));
}

template <typename Port>
std::vector<std::string> portNames(const std::vector<std::unique_ptr<Port>>& ports)
{
    std::vector<std::string> names;
    for (const auto& port : ports) names.push_back(port->name);
    return names;
}

std::string textField(const json& object, const char* field, const std::string& where,
                      bool required)
{
    auto found = object.find(field);
    if (found == object.end()) {
        if (required) fail(where, std::string("missing field \"") + field + "\"");
        return {};
    }
    if (!found->is_string()) fail(where + "." + field, "must be a text");
    return found->get<std::string>();
}

double number(const json& value, const std::string& where)
{
    if (!value.is_number()) fail(where, "must be a number");
    const double result = value.get<double>();
    if (!std::isfinite(result)) fail(where, "must be a finite number");
    return result;
}

NodeValue colorValue(const json& value, const std::string& where)
{
    if (!value.is_array() || value.size() != 3) fail(where, "must be an array of three numbers");
    return NodeValue::color(number(value[0], where + "[0]"), number(value[1], where + "[1]"),
                            number(value[2], where + "[2]"));
}

// A number or an array of three numbers, converted to `type`.
NodeValue anyValue(const json& value, int32_t type, const std::string& where)
{
    if (value.is_array()) return convertNodeValue(colorValue(value, where), type);
    if (type == kNodeInteger && value.is_number_integer())
        return NodeValue::integerValue(value.get<int32_t>());
    return convertNodeValue(NodeValue::scalar(number(value, where)), type);
}

json valueJson(const NodeValue& value)
{
    if (value.type == kNodeColor || value.type == kNodeVector)
        return json::array({value.components[0], value.components[1], value.components[2]});
    if (value.type == kNodeInteger) return value.integer;
    return value.components[0];
}

void applyInputs(Node& node, const json& inputs, const std::string& where)
{
    if (!inputs.is_object()) fail(where, "must be an object of input names and values");
    for (const auto& [name, value] : inputs.items()) {
        NodeInput* input = node.input(name);
        if (input == nullptr)
            fail(where + "." + name, "node \"" + node.name() + "\" has no such input" +
                                         nameHint(name, portNames(node.inputs()), "inputs:"));
        input->constant = anyValue(value, input->type, where + "." + name);
    }
}

std::vector<RampKey> rampKeys(const json& keys, const std::string& where)
{
    if (!keys.is_array()) fail(where, "must be an array of keys");
    std::vector<RampKey> result;
    for (size_t k = 0; k < keys.size(); ++k) {
        std::string place = where + "[" + std::to_string(k) + "]";
        const json& key = keys[k];
        if (!key.is_object()) fail(place, "must be an object with \"position\" and \"color\"");
        allowOnly(key, {"position", "color"}, place);
        if (!key.contains("position") || !key.contains("color"))
            fail(place, "needs \"position\" and \"color\"");
        NodeValue color = colorValue(key["color"], place + ".color");
        result.push_back({number(key["position"], place + ".position"),
                          {color.components[0], color.components[1], color.components[2]}});
    }
    sortRampKeys(result);
    return result;
}

// An Image node's image: the scene's image of that name, else the image file the text names
// (relative to the scene's folder), loaded into the list.
HostImageId imageNamed(const NodeNetwork& network, const json& value, const std::string& where)
{
    if (!value.is_string()) fail(where, "must be a text: the name of one of the scene's images");
    const std::string name = value.get<std::string>();
    ImageList* list = network.services().imageList();
    if (list == nullptr) fail(where, "there is no image list to find \"" + name + "\" in");
    std::vector<std::string> names;
    for (const auto& image : list->images()) {
        if (image->name == name) return ImageList::handle(*image);
        names.push_back(image->name);
    }
    if (Image* image = list->resolve(name)) return ImageList::handle(*image);
    fail(where, "\"" + name + "\" is none of the scene's images, nor an image file that loads" +
                    nameHint(name, names, "images:"));
}

// How an Image node's image is written: its name, or its file's reference when an image before
// it has the same name.
json imageJson(const NodeNetwork& network, HostImageId handle)
{
    ImageList* list = network.services().imageList();
    const Image* image = list != nullptr ? list->find(handle) : nullptr;
    if (image == nullptr) return nullptr;
    for (const auto& other : list->images())
        if (other->name == image->name) return other.get() == image ? image->name : list->reference(*image);
    return image->name;
}

void applyModuleSettings(Node& node, const json& settings, const std::string& where)
{
    BlockTree tree = blockTreeFromJson(settings, where);
    if (node.instanceFunctions.load == nullptr) return;
    BlockReader reader(tree);
    HostError error = node.instanceFunctions.load(node.instance, reader.state());
    if (!reader.typeFault().empty()) fail(where, reader.typeFault()); // why a failed load failed
    if (error != nullptr) fail(where, std::string("the node's module did not load its settings: ") + error);
}

void applyNode(NodeNetwork& network, const json& entry, const std::string& where)
{
    if (!entry.is_object()) fail(where, "a node must be an object");
    std::string type = textField(entry, "type", where, true);
    std::string name = textField(entry, "name", where, false);
    if (name == kRootNodeName) fail(where + ".name", "\"Root\" is the root node's name");
    if (!name.empty() && network.findNode(name)) fail(where + ".name", "\"" + name + "\" is used twice");
    const HostNodeType* hostType = findHostNodeType(type);
    if (hostType == nullptr && network.services().findNodeServer(type) == nullptr)
        fail(where + ".type", unknownNodeTypeText(type, network.services()));

    std::set<std::string> fields = {"name", "type"};
    if (hostType != nullptr) {
        if (!hostType->inputs.empty()) fields.insert("inputs");
        if (hostType->setting == HostNodeSetting::Color) fields.insert("color");
        if (hostType->setting == HostNodeSetting::Scalar) fields.insert("value");
        if (hostType->setting == HostNodeSetting::Ramp) fields.insert("keys");
        if (hostType->setting == HostNodeSetting::Image) fields.insert("image");
    } else {
        fields.insert("settings");
    }
    allowOnly(entry, fields, where);

    Node* node = nullptr;
    try {
        node = &network.insertNode(type, name);
    } catch (const SimError& error) {
        fail(where, error.what());
    }
    if (entry.contains("inputs")) applyInputs(*node, entry["inputs"], where + ".inputs");
    if (entry.contains("color")) node->constant = colorValue(entry["color"], where + ".color");
    if (entry.contains("value"))
        node->constant = NodeValue::scalar(number(entry["value"], where + ".value"));
    if (entry.contains("keys")) node->rampKeys = rampKeys(entry["keys"], where + ".keys");
    if (entry.contains("image")) node->image = imageNamed(network, entry["image"], where + ".image");
    if (entry.contains("settings")) applyModuleSettings(*node, entry["settings"], where + ".settings");
}

// "Node.Port": the node is named by everything before the last dot.
std::pair<Node*, std::string> endpoint(const NodeNetwork& network, const json& entry,
                                       const char* field, const std::string& where)
{
    std::string text = textField(entry, field, where, true);
    std::string place = where + "." + field;
    size_t dot = text.rfind('.');
    if (dot == std::string::npos) fail(place, "\"" + text + "\" is not of the form Node.Port");
    std::string nodeName = text.substr(0, dot);
    Node* node = network.findNode(nodeName);
    if (node == nullptr) {
        std::vector<std::string> names;
        for (const auto& known : network.nodes()) names.push_back(known->name());
        fail(place, "no node named \"" + nodeName + "\"" + nameHint(nodeName, names, "nodes:"));
    }
    return {node, text.substr(dot + 1)};
}

void applyConnection(NodeNetwork& network, const json& entry, const std::string& where)
{
    if (!entry.is_object()) fail(where, "a connection must be an object");
    allowOnly(entry, {"from", "to"}, where);
    auto [fromNode, outputName] = endpoint(network, entry, "from", where);
    auto [toNode, inputName] = endpoint(network, entry, "to", where);
    NodeOutput* output = fromNode->output(outputName);
    if (output == nullptr)
        fail(where + ".from", "node \"" + fromNode->name() + "\" has no output \"" + outputName + "\"" +
                                  nameHint(outputName, portNames(fromNode->outputs()), "outputs:"));
    NodeInput* input = toNode->input(inputName);
    if (input == nullptr)
        fail(where + ".to", "node \"" + toNode->name() + "\" has no input \"" + inputName + "\"" +
                                nameHint(inputName, portNames(toNode->inputs()), "inputs:"));
    if (input->source != nullptr)
        fail(where + ".to", "input \"" + toNode->name() + "." + inputName + "\" is connected twice");
    try {
        network.link(*output, *input);
    } catch (const SimError& error) {
        fail(where, error.what());
    }
}

const json& arrayField(const json& object, const char* field, const std::string& where)
{
    static const json empty = json::array();
    auto found = object.find(field);
    if (found == object.end()) return empty;
    if (!found->is_array()) fail(where + "." + field, "must be an array");
    return *found;
}

json moduleSettings(const Node& node)
{
    BlockTree tree;
    if (node.instanceFunctions.save != nullptr) {
        BlockWriter writer(tree);
        HostError error = node.instanceFunctions.save(node.instance, writer.state());
        writer.finish();
        if (error != nullptr)
            throw SimError("node \"" + node.name() + "\": its module did not save its settings: " +
                           error);
    }
    return blockTreeToJson(tree);
}

} // namespace

void applyNetworkJson(NodeNetwork& network, const json& document, const std::string& where)
{
    if (!document.is_object()) fail(where, "a node network must be an object");
    allowOnly(document, {"nodes", "connections"}, where);
    network.clear();
    const auto& nodes = arrayField(document, "nodes", where);
    for (size_t n = 0; n < nodes.size(); ++n)
        applyNode(network, nodes[n], where + ".nodes[" + std::to_string(n) + "]");
    const auto& connections = arrayField(document, "connections", where);
    for (size_t c = 0; c < connections.size(); ++c)
        applyConnection(network, connections[c], where + ".connections[" + std::to_string(c) + "]");
}

json networkToJson(const NodeNetwork& network)
{
    json nodes = json::array();
    for (size_t n = 1; n < network.nodes().size(); ++n) {
        const Node& node = *network.nodes()[n];
        json entry = {{"name", node.name()}, {"type", node.type()}};
        if (node.kind() == NodeKind::Host) {
            if (!node.inputs().empty()) {
                json inputs = json::object();
                for (const auto& input : node.inputs()) inputs[input->name] = valueJson(input->constant);
                entry["inputs"] = inputs;
            }
            HostNodeSetting setting = node.hostType->setting;
            if (setting == HostNodeSetting::Color) entry["color"] = valueJson(node.constant);
            if (setting == HostNodeSetting::Scalar) entry["value"] = valueJson(node.constant);
            if (setting == HostNodeSetting::Ramp) {
                json keys = json::array();
                for (const RampKey& key : node.rampKeys)
                    keys.push_back({{"position", key.position}, {"color", key.color}});
                entry["keys"] = keys;
            }
            if (setting == HostNodeSetting::Image) {
                json image = imageJson(network, node.image);
                if (!image.is_null()) entry["image"] = image;
            }
        } else {
            json settings = moduleSettings(node);
            if (!settings.empty()) entry["settings"] = settings;
        }
        nodes.push_back(entry);
    }
    json connections = json::array();
    // Inputs of the other nodes first, the root's last: the list reads in the direction of flow.
    auto addConnections = [&](const Node& node) {
        for (const auto& input : node.inputs())
            if (input->source != nullptr)
                connections.push_back(
                    {{"from", input->source->node->name() + "." + input->source->name},
                     {"to", node.name() + "." + input->name}});
    };
    for (size_t n = 1; n < network.nodes().size(); ++n) addConnections(*network.nodes()[n]);
    addConnections(network.root());
    return {{"nodes", nodes}, {"connections", connections}};
}

} // namespace sim
