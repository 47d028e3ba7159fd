// The registry of host services that layout-sim offers a module through its global lookup.
//
// Any service can be left out (to drive a module's activation failure paths), and the lookups
// the module makes are recorded, in order, with their use modes: the latest kLookupLogLength of
// them, so that a long session (every light created activates its server) keeps a bounded log.
#pragma once

#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/host_services.h"
#include "host/module_descriptor.h"

namespace sim {

// How many of the latest lookups the registry keeps.
inline constexpr size_t kLookupLogLength = 4096;

struct ServiceLookup {
    std::string name;
    int useMode = 0;
    bool found = false;
};

class ServiceRegistry {
public:
    // Offers `table` under `name` (a service table, or for "LW Time Info" its record); SimError
    // for a name that is none of the host services (host/host_services.h).
    void provide(const std::string& name, void* table);
    // Offers a service's table under the name of its row (host/host_services.h).
    template <typename Table>
    void offer(ServiceAnswer<Table> answer)
    {
        static_assert(kServiceNameOf<Table> != nullptr, "no host service has this table");
        provide(kServiceNameOf<Table>, serviceEntry<Table>(answer));
    }
    // Makes lookups of `name` answer null, whatever is provided.
    void leaveOut(const std::string& name);
    void restore(const std::string& name);

    // What the module's global lookup answers.
    void* lookup(const std::string& name, int useMode);

    const std::deque<ServiceLookup>& lookups() const { return lookups_; }
    std::vector<std::string> lookupNames() const;
    void clearLookups() { lookups_.clear(); }

    // The global lookup handed to activations. It answers from the registry made current by
    // makeCurrent(); layout-sim runs one host at a time.
    static HostGlobalLookup globalLookup();
    void makeCurrent();
    static ServiceRegistry* current();

private:
    std::map<std::string, void*> tables_;
    std::set<std::string> leftOut_;
    std::deque<ServiceLookup> lookups_;
};

} // namespace sim
