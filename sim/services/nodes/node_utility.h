// "NodeUtilityFuncs": the spherical (equirectangular) mapping of a direction onto an image, its
// ReflectionMapping entry (every other entry is a guard).
//
// u is the longitude around +y as a fraction of a turn: at seam angle 0, u = 0.5 looks along +z
// (forward), u = 0.75 along +x (right), u = 0.25 along -x, and the seam u = 0 lies along -z. u
// grows as the heading turns from +z toward +x. A seam angle s (radians) turns the map by heading
// s: the direction that had u turns to heading + s. v is 0 straight up (+y) and 1 straight down.
// u lies in [0, 1), v in [0, 1]; a direction that is not finite maps to (0, 0.5).
#pragma once

#include "host/node_services.h"
#include "loading/registry.h"

namespace sim {

// [any-thread] Direction of any nonzero length.
void sphericalMap(double seamAngle, const double direction[3], double* u, double* v);

// The unit direction that sphericalMap takes to (u, v) at seam angle 0.
void sphericalDirection(double u, double v, double direction[3]);

// Offers "NodeUtilityFuncs" (a table of plain functions: nothing to bind).
void provideNodeUtility(ServiceRegistry& registry);
const NodeUtilityService& nodeUtilityTable();

} // namespace sim
