/*
 * Draws the portal's figure: two nested rectangles, four arrows for each enabled side and the word
 * EXIT, or just a filled rectangle when picking. The constant shapes are multiplied by the
 * ancestors' scale before drawing. The arrow is changed in place and the back side starts from the
 * front side's form, so the front has to be drawn first.
 */
#include "portal/gizmo.h"

#include "portal/services.h"
#include "portal/light.h"
#include "light/gizmo.h"

namespace {

constexpr Vec3 kInnerFrame[4] = {
    {-0.45, 0.45, 0.0}, {0.45, 0.45, 0.0}, {0.45, -0.45, 0.0}, {-0.45, -0.45, 0.0}};

// An arrow pointing at the rectangle: shaft A0-A1, barbs from A1 back 0.05 and aside 0.05.
constexpr Vec3 kArrow[6] = {{0.0, 0.0, 0.25},  {0.0, 0.0, 0.0},   {0.0, 0.05, 0.05},
                            {0.05, 0.0, 0.05}, {0.0, -0.05, 0.05}, {-0.05, 0.0, 0.05}};
// Must equal the shaft length in kArrow, since the flips below turn the arrow about it.
constexpr double kArrowLength = 0.25;

struct Corner {
    double x, y;
};
constexpr Corner kFrontCorners[4] = {{-0.4, 0.4}, {0.4, 0.4}, {0.4, -0.4}, {-0.4, -0.4}};
constexpr Corner kBackCorners[4] = {{-0.4, -0.4}, {-0.4, 0.4}, {0.4, 0.4}, {0.4, -0.4}};

// Stroke letters of the word EXIT, E at the +x end.
constexpr Vec3 kLetterPoints[16] = {
    {0.125, 0.1, 0.0},   {0.225, 0.1, 0.0},   {0.225, -0.1, 0.0},  {0.125, -0.1, 0.0},
    {0.225, 0.0, 0.0},   {0.125, 0.0, 0.0},   {0.075, 0.1, 0.0},   {-0.025, -0.1, 0.0},
    {-0.025, 0.1, 0.0},  {0.075, -0.1, 0.0},  {-0.075, 0.1, 0.0},  {-0.075, -0.1, 0.0},
    {-0.125, 0.1, 0.0},  {-0.225, 0.1, 0.0},  {-0.175, 0.1, 0.0},  {-0.175, -0.1, 0.0}};
constexpr int kLetterStrokes[9][2] = {{0, 1},  {1, 2},  {2, 3},   {4, 5},  {6, 7},
                                      {8, 9},  {10, 11}, {12, 13}, {14, 15}};

struct ArrowFigure {
    Vec3 points[6];
};

// Only the corner is scaled here; the arrow's points arrive scaled.
void drawArrowsAtCorners(const CustomDrawAccess& access, const ArrowFigure& arrow,
                         const Corner (&corners)[4], Vec3 scale)
{
    for (const Corner& corner : corners) {
        const Vec3 shift = {corner.x * scale.x, corner.y * scale.y, 0.0};
        Vec3 p[6];
        for (int k = 0; k < 6; ++k) p[k] = arrow.points[k] + shift;
        drawLine(access, p[0], p[1]);
        for (int k = 2; k < 6; ++k) drawLine(access, p[1], p[k]);
    }
}

} // namespace

void drawPortalLight(void* instance, const CustomDrawAccess* access)
{
    if (access == nullptr) return;
    const PortalLightInstance& portal = *static_cast<const PortalLightInstance*>(instance);
    const Vec3 scale = ancestorScale(*portalServices.itemInfo, portal.item, portal.time);
    const RectangleFigure rectangle = rectangleFigure(scale);
    RectangleFigure inner;
    for (int k = 0; k < 4; ++k) inner.corners[k] = scaled(kInnerFrame[k], scale);
    ArrowFigure arrow;
    for (int k = 0; k < 6; ++k) arrow.points[k] = scaled(kArrow[k], scale);
    beginItemDrawing(*access, *portalServices.interfaceInfo, portal.item);
    if (access->flags & kDrawPicking) {
        drawFilledRectangle(*access, rectangle);
        return;
    }
    drawRectangleOutline(*access, rectangle);
    drawRectangleOutline(*access, inner);

    const double length = kArrowLength * scale.z;
    // At scale 1 the tip moves from 0 to 0.25 and the barb ends from 0.05 to 0.2.
    if (portal.rayDirectionFront == kRayLightToSpot) // turned end for end: pointing away
        for (Vec3& p : arrow.points) p.z = length - p.z;
    drawArrowsAtCorners(*access, arrow, kFrontCorners, scale);

    if (portal.backEnabled != 0) {
        // Equal directions mirror the arrow through the rectangle's plane. Otherwise it slides
        // back by its length: a tip at 0 with its tail at 0.25 becomes a tip at -0.25 with its
        // tail at 0, pointing away.
        const bool mirrored = portal.rayDirectionBack == portal.rayDirectionFront;
        for (Vec3& p : arrow.points) p.z = mirrored ? -p.z : p.z - length;
        drawArrowsAtCorners(*access, arrow, kBackCorners, scale);
    }
    for (const auto& stroke : kLetterStrokes)
        drawLine(*access, scaled(kLetterPoints[stroke[0]], scale),
                 scaled(kLetterPoints[stroke[1]], scale));
}
