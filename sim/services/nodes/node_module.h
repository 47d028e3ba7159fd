// Nodes of a module's "NodeHandler" server: activation, instance life, and output values.
#pragma once

#include "host/module_descriptor.h"
#include "services/nodes/node_network.h"

namespace sim {

// Activates `server` for `node` (version kNodeHandlerVersion) with the node's own handler record,
// whose instance, item and render tables and other entries hold the host's harmless defaults
// until the module writes its own, then has the module create its instance for the node. Throws
// SimError when the activation does not return 0, leaves create as the host's, or create gives
// no instance.
void createModuleInstance(Node& node, const ServerRecord& server, HostGlobalLookup lookup,
                          void* serverData);
// The module's destroy, when there is an instance.
void destroyModuleInstance(Node& node);

// True when a module node's render entry is one the module wrote: neither null nor the host's
// default.
bool moduleFilled(HostError (*init)(void*, int32_t));
bool moduleFilled(HostError (*newTime)(void*, int32_t, double));
bool moduleFilled(void (*cleanup)(void*));

// [render-thread] Asks the module for the value of one of its node's outputs, handing its evaluate
// the very record `access` (not a copy). A module that sets no value gives zeros of the output's
// type.
NodeValue evaluateModuleOutput(const NodeOutput& output, const NodalAccess& access);
// [render-thread] The same, written into `result` (a module node's evaluator, which
// createModuleInstance sets).
void evaluateModuleOutput(const NodeOutput& output, const NodalAccess& access, NodeValue& result);

// [render-thread] "NodeOutputFuncs" setValue: copies the asked output's value from `source`
// according to the output's type. `value` must be the handle of a request being evaluated on the
// calling thread.
void handOverModuleValue(HostNodeValueId value, const void* source);

} // namespace sim
