// A light's gizmo drawn as Layout draws it: its "LightGizmo" server activated for the light's
// instance, and the draw callback it installed called with a recorder of what it draws.
#pragma once

#include <cstdint>
#include <vector>

#include "services/drawing/custom_draw.h"

namespace sim {

class Host;
struct LightInstance;

// What a light's gizmo drew.
struct GizmoDrawing {
    int32_t activation = -1; // the LightGizmo activation's result
    std::vector<DrawnLine> lines;
    std::vector<DrawnQuad> quads;
};

// Activates the light's "LightGizmo" server for its instance and calls the draw it installed,
// with the access flags `flags` (kDraw bits). Nothing is drawn when the activation fails.
GizmoDrawing drawLightGizmo(Host& host, const LightInstance& light, int32_t flags = 0);

} // namespace sim
