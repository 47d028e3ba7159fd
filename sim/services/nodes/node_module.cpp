#include "services/nodes/node_module.h"

#include <string>

#include "rules/host_rules.h"

namespace sim {

namespace {

// One request for a module output's value. Requests live on the evaluating thread's stack; the
// chain lets setValue check the handle it gets without touching shared state. The value is the
// evaluating caller's: setValue writes it in place.
struct ValueRequest {
    const NodeOutput* output;
    NodeValue* value;
    ValueRequest* outer;
};

thread_local ValueRequest* innermostRequest = nullptr;

std::string serverLabel(const ServerRecord& server)
{
    return std::string("node server \"") + (server.name ? server.name : "") + "\"";
}

// The host's defaults in a module node's handler record: what stands where the module writes
// nothing. Each does nothing and gives nothing.
constexpr const char* kNoCreate = "the node server gave no create function";
void* defaultCreate(void*, void*, HostError* error)
{
    if (error != nullptr) *error = kNoCreate;
    return nullptr;
}
void defaultDestroy(void*) {}
HostError defaultCopy(void*, void*) { return nullptr; }
HostError defaultLoad(void*, const LoadState*) { return nullptr; }
HostError defaultSave(void*, const SaveState*) { return nullptr; }
const char* defaultDescln(void*) { return nullptr; }
const HostItemId* defaultUseItems(void*) { return nullptr; }
void defaultChangeID(void*, const HostItemId*) {}
void defaultChangeName(void*, const ItemNameChange*) {}
HostError defaultInit(void*, int32_t) { return nullptr; }
void defaultCleanup(void*) {}
HostError defaultNewTime(void*, int32_t, double) { return nullptr; }
void defaultEvaluate(void*, const NodalAccess*, HostNodeOutputId, HostNodeValueId) {}
void defaultCustomPreview(void*, int32_t, int32_t) {}
uint32_t defaultFlags(void*) { return 0; }

} // namespace

void createModuleInstance(Node& node, const ServerRecord& server, HostGlobalLookup lookup,
                          void* serverData)
{
    node.server = &server;
    node.evaluator = static_cast<NodeOutputEvaluator>(&evaluateModuleOutput);
    node.instanceFunctions = {nullptr,      &defaultCreate, &defaultDestroy, &defaultCopy,
                              &defaultLoad, &defaultSave,   &defaultDescln};
    node.itemFunctions = {&defaultUseItems, &defaultChangeID, &defaultChangeName};
    node.renderFunctions = {&defaultInit, &defaultCleanup, &defaultNewTime};
    node.record = {&node.instanceFunctions, &node.itemFunctions, &node.renderFunctions,
                   &defaultEvaluate,        &defaultCustomPreview, &defaultFlags};
    if (server.activate == nullptr) throw SimError(serverLabel(server) + " has no activation");
    int32_t result = server.activate(kNodeHandlerVersion, lookup, &node.record, serverData);
    if (result != kActivationOk)
        throw SimError(serverLabel(server) + " did not activate (result " +
                       std::to_string(result) + ")");
    if (node.instanceFunctions.create == nullptr || node.instanceFunctions.create == &defaultCreate)
        throw SimError(serverLabel(server) + " gave no create function");
    HostError error = nullptr;
    node.instance = node.instanceFunctions.create(node.instanceFunctions.priv, node.handle(), &error);
    if (node.instance == nullptr)
        throw SimError(serverLabel(server) + " could not create a node: " +
                       (error ? error : "no error text"));
}

void destroyModuleInstance(Node& node)
{
    if (node.instance != nullptr && node.instanceFunctions.destroy != nullptr)
        node.instanceFunctions.destroy(node.instance);
    node.instance = nullptr;
}

bool moduleFilled(HostError (*init)(void*, int32_t)) { return init && init != &defaultInit; }
bool moduleFilled(HostError (*newTime)(void*, int32_t, double))
{
    return newTime && newTime != &defaultNewTime;
}
bool moduleFilled(void (*cleanup)(void*)) { return cleanup && cleanup != &defaultCleanup; }

void evaluateModuleOutput(const NodeOutput& output, const NodalAccess& access, NodeValue& result)
{
    result = zeroNodeValue(output.type);
    const Node& node = *output.node;
    if (node.record.evaluate == nullptr || node.instance == nullptr) return;
    ValueRequest request{&output, &result, innermostRequest};
    innermostRequest = &request;
    node.record.evaluate(node.instance, &access,
                         reinterpret_cast<HostNodeOutputId>(const_cast<NodeOutput*>(&output)),
                         reinterpret_cast<HostNodeValueId>(&request));
    innermostRequest = request.outer;
}

NodeValue evaluateModuleOutput(const NodeOutput& output, const NodalAccess& access)
{
    NodeValue result;
    evaluateModuleOutput(output, access, result);
    return result;
}

void handOverModuleValue(HostNodeValueId value, const void* source)
{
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
    // The request's value is of the output's type with every other field zero (the zero it
    // started as, or an earlier setValue's): reading the type's field gives what readNodeValue
    // would.
    NodeValue& given = *request->value;
    given.type = request->output->type;
    readNodeValueField(given, source);
}

} // namespace sim
