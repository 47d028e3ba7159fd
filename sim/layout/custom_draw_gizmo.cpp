/*
 * Runs a light's gizmo callback against a recorder and returns the lines and quads it drew; a
 * failed activation returns early with its result code and both lists empty.
 */
#include "layout/custom_draw_gizmo.h"

#include "layout/host.h"

namespace sim {

GizmoDrawing drawLightGizmo(Host& host, const LightInstance& light, int32_t flags)
{
    GizmoDrawing drawing;
    auto activation = host.activateLightGizmo(light.item->light.server, light.instance);
    drawing.activation = activation->result;
    if (activation->result != kActivationOk) return drawing;
    DrawRecorder recorder(flags, &host.scene().items);
    activation->gizmo.draw(light.instance, &recorder.access());
    drawing.lines = recorder.lines();
    drawing.quads = recorder.quads();
    return drawing;
}

} // namespace sim
