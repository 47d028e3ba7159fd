/*
 * Keeps the set of live objects and stamps each change with a fresh generation, so that what
 * threads remembered before it no longer counts. contains() tries the calling thread's own table
 * first and comes to look() on a miss; look() asks the set and notes a handle it finds in that
 * table.
 */
#include "rules/live_handles.h"

namespace sim {

namespace {

std::atomic<uint64_t> nextGeneration{1};
std::atomic<uint32_t> nextTable{0};

} // namespace

LiveHandles::LiveHandles() : table_(nextTable.fetch_add(1) % kRememberedTablesPerThread) { changed(); }

LiveHandles::LiveHandles(const LiveHandles& other)
    : live_(other.live_), table_(nextTable.fetch_add(1) % kRememberedTablesPerThread)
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

bool LiveHandles::look(const void* object) const
{
    if (live_.count(object) == 0) return false;
    RememberedHandles& seen = rememberedHandles[table_];
    const uint64_t generation = generation_.load(std::memory_order_relaxed);
    // The table may hold handles of an older generation, or of another set with the same table
    // number; they must go before this generation is written over them.
    if (seen.generation != generation) seen = {generation, {}, 0};
    seen.handles[seen.next] = object;
    seen.next = (seen.next + 1) % (sizeof seen.handles / sizeof seen.handles[0]);
    return true;
}

} // namespace sim
