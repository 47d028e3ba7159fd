// The Nodal Area Light's settings panel: quality, sampling, "Edit Nodes" and "Double Sided".
#pragma once

#include "host/handles.h"

// The panel for the instance, or none.
HostPanelId buildNodalPanel(void* instance);
