// "Instance Update": a module tells the host that an instance of one of its servers changed.
// The lookup answers the function itself (InstanceUpdateFunc). layout-sim records every call in
// order and keeps which instances changed. [interface-thread]
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/value_services.h"

namespace sim {

struct InstanceUpdateCall {
    std::string className;
    void* instance;
    bool operator==(const InstanceUpdateCall&) const = default;
};

class InstanceUpdates {
public:
    InstanceUpdates();
    ~InstanceUpdates();
    InstanceUpdates(const InstanceUpdates&) = delete;
    InstanceUpdates& operator=(const InstanceUpdates&) = delete;

    void record(std::string className, void* instance);
    std::vector<InstanceUpdateCall> calls() const;
    // Whether the instance was reported changed since the last clearChanged.
    bool changed(void* instance) const;
    void clearChanged();
    void clear();

    // The function the lookup answers; it records into the bound InstanceUpdates.
    static InstanceUpdateFunc function();

private:
    mutable std::mutex mutex_; // a module breaking the thread rule may call from render threads
    std::vector<InstanceUpdateCall> calls_;
    std::set<void*> changed_;
};

// Binds `updates` as the process's record of updates and returns "Instance Update", the function.
InstanceUpdateFunc bindInstanceUpdates(InstanceUpdates& updates);

} // namespace sim
