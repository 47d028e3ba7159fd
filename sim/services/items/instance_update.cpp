/*
 * Records the reports of changed instances twice over: as a log in call order and as a set of the
 * instances touched. The function given to modules has no context argument, so it finds its record
 * through a process-wide pointer set by bindInstanceUpdates; without a binding a call is checked
 * against the host rules but not recorded. One mutex covers both containers.
 */
#include "services/items/instance_update.h"

#include <atomic>

#include "rules/host_rules.h"

namespace sim {

namespace {

std::atomic<InstanceUpdates*> currentUpdates{nullptr};

void update(const char* className, void* instance)
{
    HostRules::instance().requireInterfaceThread("Instance Update");
    if (className == nullptr) HostRules::instance().violation("Instance Update without a class name");
    if (InstanceUpdates* updates = currentUpdates.load())
        updates->record(className != nullptr ? className : "", instance);
}

} // namespace

InstanceUpdates::InstanceUpdates() = default;

InstanceUpdateFunc InstanceUpdates::function() { return &update; }

InstanceUpdates::~InstanceUpdates()
{
    InstanceUpdates* self = this;
    // Leaves the pointer alone when another record has been bound since.
    currentUpdates.compare_exchange_strong(self, nullptr);
}

void InstanceUpdates::record(std::string className, void* instance)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Three reports of one instance give three log entries but one member of the set.
    calls_.push_back({std::move(className), instance});
    changed_.insert(instance);
}

std::vector<InstanceUpdateCall> InstanceUpdates::calls() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The copy is made while the lock is held, so the caller can walk it while new calls arrive.
    return calls_;
}

bool InstanceUpdates::changed(void* instance) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return changed_.count(instance) != 0;
}

void InstanceUpdates::clearChanged()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The log is kept, so a test can start a new change check without losing the call history.
    changed_.clear();
}

void InstanceUpdates::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
    changed_.clear();
}

InstanceUpdateFunc bindInstanceUpdates(InstanceUpdates& updates)
{
    currentUpdates.store(&updates);
    return InstanceUpdates::function();
}

} // namespace sim
