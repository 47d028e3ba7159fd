// What both lights' viewport figures share: the scale of the item's ancestors, the drawing set
// up in the light's own coordinates and colour, and the rectangle's corners.
#pragma once

#include "host/item_services.h"
#include "host/custom_draw.h"
#include "sampling/vec3.h"

// The product of the scale factors of the item's ancestors at `time`; the item's own scale is
// left out, since its axes already carry it.
Vec3 ancestorScale(const ItemInfoService& items, HostItemId item, double time);

// Component-by-component product.
inline Vec3 scaled(Vec3 point, Vec3 scale)
{
    return {point.x * scale.x, point.y * scale.y, point.z * scale.z};
}

// Draws in the item's coordinates, in the colour the host gives the item.
void beginItemDrawing(const CustomDrawAccess& access, const InterfaceInfoService& interface,
                      HostItemId item);

void drawLine(const CustomDrawAccess& access, Vec3 from, Vec3 to);

// The rectangle's corners P0..P3 (scaled), drawn as an outline or as one filled quadrilateral.
struct RectangleFigure {
    Vec3 corners[4];
};
RectangleFigure rectangleFigure(Vec3 scale);
void drawRectangleOutline(const CustomDrawAccess& access, const RectangleFigure& figure);
void drawFilledRectangle(const CustomDrawAccess& access, const RectangleFigure& figure);

// The gizmo's item filter: the host's own list, unchanged.
const HostItemId* itemsShownUnchanged(void* instance, const HostItemId* drawItems);
