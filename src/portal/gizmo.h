// The Exit Portal's viewport figure.
#pragma once

#include "host/custom_draw.h"

// Draws the rectangle with an inner frame, four arrows at the corners showing the front side's
// ray direction (four more for an enabled back side), and the word EXIT in the rectangle's plane.
void drawPortalLight(void* instance, const CustomDrawAccess* access);
