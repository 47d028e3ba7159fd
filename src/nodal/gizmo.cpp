/*
 * Draws the light's rectangle and arrows in the viewport, both sized by the scale of the item's
 * ancestors at the light's stored time. Item drawing is begun before the first shape goes out, and
 * the draw flags then choose between the picking shape and the full figure.
 */
#include "nodal/gizmo.h"

#include "nodal/services.h"
#include "nodal/light.h"
#include "light/gizmo.h"

namespace {

// Forward arrow: a shaft 0.4 long with four barbs back to 0.3.
constexpr Vec3 kForwardArrow[6] = {{0.0, 0.0, 0.0},  {0.0, 0.0, 0.4},  {0.0, 0.05, 0.3},
                                   {0.05, 0.0, 0.3}, {0.0, -0.05, 0.3}, {-0.05, 0.0, 0.3}};
constexpr Vec3 kRightArrow[4] = {
    {0.0, 0.0, 0.0}, {0.4, 0.0, 0.0}, {0.3, 0.05, 0.0}, {0.3, -0.05, 0.0}};
constexpr Vec3 kUpArrow[4] = {
    {0.0, 0.0, 0.0}, {0.0, 0.4, 0.0}, {0.05, 0.3, 0.0}, {-0.05, 0.3, 0.0}};

// The shaft from point 0 to point 1, then the barbs from point 1 to each further point.
template <size_t N>
void drawArrow(const CustomDrawAccess& access, const Vec3 (&arrow)[N], Vec3 scale, double zSign)
{
    Vec3 points[N];
    for (size_t k = 0; k < N; ++k) {
        points[k] = scaled(arrow[k], scale);
        // A sign of -1 mirrors the arrow through the light's plane: at scale 1 the tip moves from
        // 0.4 to -0.4.
        points[k].z *= zSign;
    }
    // Six points give five lines: 0 to 1, then 1 to each of 2, 3, 4 and 5.
    for (size_t k = 0; k + 1 < N; ++k) drawLine(access, points[k == 0 ? 0 : 1], points[k + 1]);
}

} // namespace

void drawNodalLight(void* instance, const CustomDrawAccess* access)
{
    if (access == nullptr) return;
    const NodalLightInstance& light = *static_cast<const NodalLightInstance*>(instance);
    const Vec3 scale = ancestorScale(*nodalServices.itemInfo, light.item, light.time);
    const RectangleFigure rectangle = rectangleFigure(scale);
    beginItemDrawing(*access, *nodalServices.interfaceInfo, light.item);
    // Picking gets the filled rectangle alone; the return keeps the arrows out of it.
    if (access->flags & kDrawPicking) {
        drawFilledRectangle(*access, rectangle);
        return;
    }
    drawRectangleOutline(*access, rectangle);
    drawArrow(*access, kForwardArrow, scale, 1.0);
    if (light.doubleSided != 0) drawArrow(*access, kForwardArrow, scale, -1.0);
    drawArrow(*access, kRightArrow, scale, 1.0);
    drawArrow(*access, kUpArrow, scale, 1.0);
}
