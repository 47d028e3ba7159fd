/*
 * Draws a light's figure in the viewport from a unit square centred on the item's origin in the
 * plane z = 0. rectangleFigure scales the square's corners, and the outline and the filled
 * quadrilateral both start from that result. beginItemDrawing has to run before them, because it
 * selects the coordinate system and colour they are drawn in.
 */
#include "light/gizmo.h"

#include "light/light_frame.h"

namespace {
// The rectangle's corners in light coordinates, in drawing order.
constexpr Vec3 kRectangleCorners[4] = {
    {-0.5, 0.5, 0.0}, {0.5, 0.5, 0.0}, {0.5, -0.5, 0.0}, {-0.5, -0.5, 0.0}};
} // namespace

Vec3 ancestorScale(const ItemInfoService& items, HostItemId item, double time)
{
    // The walk starts at the parent, so an item without one gets {1, 1, 1}; ancestors with x
    // scales 2 and 3 give 6.
    Vec3 scale = {1.0, 1.0, 1.0};
    for (HostItemId parent = items.parent(item); parent != nullptr; parent = items.parent(parent))
        scale = scaled(scale, itemVector(items, parent, kItemScaling, time));
    return scale;
}

void beginItemDrawing(const CustomDrawAccess& access, const InterfaceInfoService& interface,
                      HostItemId item)
{
    float rgba[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    interface.itemColorRgba(item, rgba);
    access.setCSysItem(access.dispData, item);
    access.setColor(access.dispData, rgba);
}

void drawLine(const CustomDrawAccess& access, Vec3 from, Vec3 to)
{
    double a[3], b[3];
    store(from, a);
    store(to, b);
    access.line(access.dispData, a, b, kDrawItemCoordinates);
}

RectangleFigure rectangleFigure(Vec3 scale)
{
    // A scale of (2, 4, 1) puts corner 0 at (-1, 2, 0).
    RectangleFigure figure;
    for (int k = 0; k < 4; ++k) figure.corners[k] = scaled(kRectangleCorners[k], scale);
    return figure;
}

void drawRectangleOutline(const CustomDrawAccess& access, const RectangleFigure& figure)
{
    // The modulus closes the loop: at k = 3 the line runs from corner 3 to corner 0.
    for (int k = 0; k < 4; ++k) drawLine(access, figure.corners[k], figure.corners[(k + 1) % 4]);
}

void drawFilledRectangle(const CustomDrawAccess& access, const RectangleFigure& figure)
{
    double p[4][3];
    for (int k = 0; k < 4; ++k) store(figure.corners[k], p[k]);
    access.quad(access.dispData, p[0], p[1], p[2], p[3], kDrawItemCoordinates);
}

const HostItemId* itemsShownUnchanged(void*, const HostItemId* drawItems) { return drawItems; }
