// The Exit Portal's settings panel: quality, sampling and automatic intensity above the tabs
// "Front" and "Back", each side's mode, ray direction, image and seam angle, and the back side's
// switch. Controls without effect are disabled.
#pragma once

#include "host/handles.h"

// The panel for the instance, or none.
HostPanelId buildPortalPanel(void* instance);
