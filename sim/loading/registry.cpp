/*
 * Answers a module's requests for host services by name and logs each one that reaches a registry.
 * The lookup given to modules is a plain function with no object, so it finds its registry through
 * a process-wide pointer, and makeCurrent() must run before it can answer anything but null.
 */
#include "loading/registry.h"

#include <atomic>

#include "host/host_services.h"
#include "rules/host_rules.h"

namespace sim {

namespace {
std::atomic<ServiceRegistry*> currentRegistry{nullptr};

void* lookupInCurrent(const char* serviceName, int32_t useMode)
{
    ServiceRegistry* registry = currentRegistry.load();
    if (registry == nullptr || serviceName == nullptr) return nullptr;
    return registry->lookup(serviceName, useMode);
}
} // namespace

void ServiceRegistry::provide(const std::string& name, void* table)
{
    if (!isHostService(name))
        throw SimError("no host service is named \"" + name + "\" (host/host_services.h lists them)");
    tables_[name] = table;
}

void ServiceRegistry::leaveOut(const std::string& name) { leftOut_.insert(name); }

void ServiceRegistry::restore(const std::string& name) { leftOut_.erase(name); }

void* ServiceRegistry::lookup(const std::string& name, int useMode)
{
    void* table = nullptr;
    // Leaving a service out hides its table without dropping it, so restore() brings the same
    // pointer back. The log shows such a lookup as not found.
    if (!leftOut_.count(name)) {
        auto found = tables_.find(name);
        if (found != tables_.end()) table = found->second;
    }
    // The oldest entry goes first, so lookup 4097 pushes out lookup 1.
    if (lookups_.size() == kLookupLogLength) lookups_.pop_front();
    lookups_.push_back({name, useMode, table != nullptr});
    return table;
}

std::vector<std::string> ServiceRegistry::lookupNames() const
{
    std::vector<std::string> names;
    for (const ServiceLookup& entry : lookups_) names.push_back(entry.name);
    return names;
}

HostGlobalLookup ServiceRegistry::globalLookup() { return &lookupInCurrent; }

void ServiceRegistry::makeCurrent() { currentRegistry.store(this); }

ServiceRegistry* ServiceRegistry::current() { return currentRegistry.load(); }

} // namespace sim
