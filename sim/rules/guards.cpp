/*
 * Turns the call of a guarded entry into one line of text and hands it to HostRules.
 */
#include "rules/guards.h"

#include <string>

#include "rules/host_rules.h"

namespace sim {

void reportGuardedCall(const char* service, int entry, const char* name)
{
    HostRules::instance().violation(std::string("module called ") + service + " entry " +
                                    std::to_string(entry) + " (" + name + ")");
}

} // namespace sim
