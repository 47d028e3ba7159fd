// Allocating the instances the module's servers hand the host.
#pragma once

#include <new>

#include "host/handles.h"

// What create hands the host when an instance cannot be allocated.
inline constexpr const char* kNoMemoryText = "Couldn't allocate memory for instance.";

// A zero-filled instance, or none with the no-memory text in *errorText. No exception leaves it.
template <typename Instance>
Instance* newInstance(HostError* errorText)
{
    Instance* instance = new (std::nothrow) Instance();
    if (instance == nullptr) *errorText = kNoMemoryText;
    return instance;
}
