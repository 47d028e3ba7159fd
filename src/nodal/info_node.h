// The Nodal Area Light Info node: outputs the geometry of the sample that a Nodal Area Light is
// evaluating on the calling render thread. It keeps no settings of its own.
#pragma once

#include "host/handles.h"
#include "host/node_handler.h"

void* createInfoNode(void* privateData, void* node, HostError* errorText);
void destroyInfoNode(void* instance);
// The node keeps no settings: nothing to copy, load or save.
HostError copyInfoNode(void* destination, void* source);
HostError loadInfoNode(void* instance, const LoadState* state);
HostError saveInfoNode(void* instance, const SaveState* state);
void evaluateInfoNode(void* instance, const NodalAccess* access, HostNodeOutputId output,
                      HostNodeValueId value);
