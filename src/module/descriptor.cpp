/*
 * Startup hands back a non-null marker that shutdown ignores, nothing being allocated.
 */
#include "module/descriptor.h"

void* startModule() { return reinterpret_cast<void*>(uintptr_t{4}); }

void stopModule(void*) {}
