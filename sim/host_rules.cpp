/*
 * Keeps broken host rules in one process-wide object: the thread check feeds the common report,
 * which either ends the process or appends to a list that callers copy and empty under the same
 * mutex.
 */
#include "host_rules.h"

#include <cstdio>
#include <cstdlib>

namespace sim {

HostRules& HostRules::instance()
{
    static HostRules rules;
    return rules;
}

void HostRules::violation(const std::string& what)
{
    if (mode_ == OnViolation::Exit) {
        std::fprintf(stderr, "layout-sim: module broke a host rule: %s\n", what.c_str());
        std::fflush(stderr);
        // Runs no destructors or exit handlers, so the message is flushed before it.
        std::_Exit(3);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    violations_.push_back(what);
}

void HostRules::requireInterfaceThread(const char* what)
{
    if (std::this_thread::get_id() != interfaceThread_)
        violation(std::string(what) + " called off the interface thread");
}

std::vector<std::string> HostRules::violations() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return violations_;
}

void HostRules::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    violations_.clear();
}

} // namespace sim
