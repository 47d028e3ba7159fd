/*
 * Defines the zero-initialised slots; lookUpIfEmpty depends on their starting null.
 */
#include "module/host_services.h"

HostServices hostServices = {};
