/*
 * Defines the two service tables, empty until an activation fills them.
 */
#include "nodal/services.h"

LightServices nodalServices = {};
NodeServices nodeServices = {};
