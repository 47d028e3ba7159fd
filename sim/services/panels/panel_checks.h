// What the panel model's files share to check a module's calls: a broken rule reported, an id
// written as the module wrote it, a word of a list read as a callback.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "rules/host_rules.h"

namespace sim::panel_checks {

inline void violation(const std::string& what) { HostRules::instance().violation(what); }

inline std::string hex(uintptr_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

template <typename Function>
Function functionArgument(uintptr_t word)
{
    return reinterpret_cast<Function>(word);
}

} // namespace sim::panel_checks
