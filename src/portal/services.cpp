/*
 * Defines the single set of service slots that all portal lights share.
 */
#include "portal/services.h"

PortalServices portalServices = {};
