/*
 * Runs the nodes that modules supply: activates a server to fill a node's function tables, creates
 * and destroys the module's instance, and asks it for output values. A value comes back by
 * callback: evaluateModuleOutput puts a request on the thread's chain and gives the module its
 * address as the value handle, and handOverModuleValue, called from within that evaluation, finds
 * the request and stores the value in it.
 */
#include "services/node_module.h"

#include <string>

#include "host_rules.h"

namespace sim {

namespace {

// One request for a module output's value. Requests live on the evaluating thread's stack; the
// chain lets setValue check the handle it gets without touching shared state.
struct ValueRequest {
    const NodeOutput* output;
    NodeValue value;
    ValueRequest* outer;
};

// Head of this thread's chain. A module that reads an input while evaluating can start another
// module's evaluation on the same thread, so requests nest.
thread_local ValueRequest* innermostRequest = nullptr;

std::string serverLabel(const ServerRecord& server)
{
    return std::string("node server \"") + (server.name ? server.name : "") + "\"";
}

} // namespace

void createModuleInstance(Node& node, const ServerRecord& server, HostGlobalLookup lookup,
                          void* serverData)
{
    node.server = &server;
    node.instanceFunctions = InstanceFunctions{};
    node.itemFunctions = ItemFunctions{};
    node.renderFunctions = RenderFunctions{};
    // The record points into the node, so activation fills the node's own tables. They are reset
    // first, so that nothing from an earlier activation remains.
    node.record = NodeHandlerRecord{&node.instanceFunctions, &node.itemFunctions,
                                    &node.renderFunctions, nullptr, nullptr};
    if (server.activate == nullptr) throw SimError(serverLabel(server) + " has no activation");
    int32_t result = server.activate(kNodeHandlerVersion, lookup, &node.record, serverData);
    if (result != kActivationOk)
        throw SimError(serverLabel(server) + " did not activate (result " +
                       std::to_string(result) + ")");
    if (node.instanceFunctions.create == nullptr)
        throw SimError(serverLabel(server) + " gave no create function");
    HostError error = nullptr;
    node.instance =
        node.instanceFunctions.create(node.instanceFunctions.privateData, node.handle(), &error);
    if (node.instance == nullptr)
        throw SimError(serverLabel(server) + " could not create a node: " +
                       (error ? error : "no error text"));
}

void destroyModuleInstance(Node& node)
{
    if (node.instance != nullptr && node.instanceFunctions.destroy != nullptr)
        node.instanceFunctions.destroy(node.instance);
    // Makes a second call do nothing; evaluateModuleOutput then answers zero.
    node.instance = nullptr;
}

NodeValue evaluateModuleOutput(const NodeOutput& output, const NodalAccess& access)
{
    // Zero in the output's type is the answer when the module never calls setValue.
    ValueRequest request{&output, convertNodeValue(NodeValue::scalar(0.0), output.type),
                         innermostRequest};
    const Node& node = *output.node;
    if (node.record.evaluate == nullptr || node.instance == nullptr) return request.value;
    innermostRequest = &request;
    node.record.evaluate(node.instance, &access,
                         reinterpret_cast<HostNodeOutputId>(const_cast<NodeOutput*>(&output)),
                         reinterpret_cast<HostNodeValueId>(&request));
    innermostRequest = request.outer;
    return request.value;
}

void handOverModuleValue(HostNodeValueId value, const void* source)
{
    // Compares addresses only, so an unknown handle is never dereferenced. If output A reads B,
    // the chain is B, A, and A's handle is found on the second step.
    ValueRequest* request = innermostRequest;
    while (request != nullptr && reinterpret_cast<HostNodeValueId>(request) != value)
        request = request->outer;
    if (request == nullptr) {
        HostRules::instance().violation(
            "NodeOutputFuncs setValue: not the value handle of an output being evaluated on "
            "this thread");
        return;
    }
    if (source == nullptr) {
        HostRules::instance().violation("NodeOutputFuncs setValue: null source");
        return;
    }
    request->value = readNodeValue(request->output->type, source);
}

} // namespace sim
