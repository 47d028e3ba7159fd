// The Nodal Area Light's settings panel: quality, sampling, "Edit Nodes" and "Double Sided".
#pragma once

#include <cstdint>

#include "host/handles.h"

// The panel for the instance, or none.
HostPanelId buildNodalPanel(void* instance);

// "Edit Nodes": opens the light's node editor.
void editNodesPressed(HostPanelId panel, int32_t controlId);
