// The Nodal Area Light's viewport figure.
#pragma once

#include "host/custom_draw.h"

// Draws the rectangle, an arrow along the forward axis (and a mirrored one when the light is
// double-sided), and short arrows along the right and up axes.
void drawNodalLight(void* instance, const CustomDrawAccess* access);
