/*
 * Keeps a set of live pointers and answers membership checks through small per-thread tables in
 * front of the hash set. Changes touch no thread's table: they only renumber the set, which makes
 * older entries fail the comparison in contains().
 */
#include "live_handles.h"

namespace sim {

namespace {

// Starts at 1, so a thread's zeroed table matches no set.
std::atomic<uint64_t> nextGeneration{1};
std::atomic<uint32_t> nextTable{0};

// What one thread remembers of one set: handles found live in one generation, each in the slot
// its address picks.
struct RememberedHandles {
    uint64_t generation = 0;
    const void* handles[8] = {};
};

constexpr uint32_t kTablesPerThread = 8;
thread_local RememberedHandles remembered[kTablesPerThread];

size_t slotOf(const void* object)
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(object);
    // Address 0x1230 gives 3 ^ 4, slot 7.
    return ((address >> 4) ^ (address >> 7)) & 7;
}

} // namespace

// The ninth set shares a table with the first; as generations are unique, sharing costs only
// repeated lookups.
LiveHandles::LiveHandles() : table_(nextTable.fetch_add(1) % kTablesPerThread) { changed(); }

LiveHandles::LiveHandles(const LiveHandles& other)
    : live_(other.live_), table_(nextTable.fetch_add(1) % kTablesPerThread)
{
    changed();
}

LiveHandles& LiveHandles::operator=(const LiveHandles& other)
{
    live_ = other.live_;
    changed();
    return *this;
}

void LiveHandles::changed()
{
    generation_.store(nextGeneration.fetch_add(1, std::memory_order_relaxed),
                      std::memory_order_relaxed);
}

void LiveHandles::add(const void* object)
{
    live_.insert(object);
    changed();
}

void LiveHandles::remove(const void* object)
{
    live_.erase(object);
    changed();
}

void LiveHandles::clear()
{
    live_.clear();
    changed();
}

bool LiveHandles::contains(const void* object) const
{
    if (object == nullptr) return false;
    RememberedHandles& seen = remembered[table_];
    const uint64_t generation = generation_.load(std::memory_order_relaxed);
    const size_t slot = slotOf(object);
    if (seen.generation == generation && seen.handles[slot] == object) return true;
    if (live_.count(object) == 0) return false;
    // Old handles must be wiped along with the generation change, or removed objects would pass as
    // live.
    if (seen.generation != generation) seen = {generation, {}};
    seen.handles[slot] = object;
    return true;
}

} // namespace sim
