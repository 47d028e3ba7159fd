// The live objects of one kind behind a module's handles (items, networks, nodes, inputs,
// outputs), and the check that a handle is one of them.
//
// Objects are added and removed on the interface thread only, never while a render thread checks
// a handle. Every change gives the set a new generation, unique in the process. Each thread
// remembers the handles it found live, with the generation it found them in, in a small table of
// its own: a handle remembered in the set's current generation is live at the cost of a few
// compares, without a look into the set. A handle that is stale (its object removed: a new
// generation) or foreign (never in the set) is never remembered in the current generation, so it
// is still found not live, and the caller still reports it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <unordered_set>

namespace sim {

// What one thread remembers of one set: the last few handles found live in one generation, in
// the order found (the oldest gives way to a new one). A module's hot handles are few (a light's
// root inputs, its item), so they all stay remembered whatever their addresses. Each thread has
// a few such tables; a set uses the one its number picks.
struct RememberedHandles {
    uint64_t generation = 0;
    const void* handles[8] = {};
    uint32_t next = 0; // where the next handle found goes
};
inline constexpr uint32_t kRememberedTablesPerThread = 8;
inline thread_local RememberedHandles rememberedHandles[kRememberedTablesPerThread];

class LiveHandles {
public:
    LiveHandles();
    LiveHandles(const LiveHandles& other);
    LiveHandles& operator=(const LiveHandles& other);

    void add(const void* object);
    void remove(const void* object);
    void clear();

    // [any-thread] Whether `object` is in the set; null never is.
    bool contains(const void* object) const
    {
        return object != nullptr && (remembered(object) || look(object));
    }

private:
    // Whether the calling thread found `object` live in the set's current generation.
    bool remembered(const void* object) const
    {
        const RememberedHandles& seen = rememberedHandles[table_];
        if (seen.generation != generation_.load(std::memory_order_relaxed)) return false;
        for (const void* handle : seen.handles)
            if (handle == object) return true;
        return false;
    }
    // Looks `object` up in the set and, when it is there, remembers it for the calling thread.
    bool look(const void* object) const;
    void changed();

    std::unordered_set<const void*> live_;
    std::atomic<uint64_t> generation_{0};
    uint32_t table_ = 0; // which of each thread's tables remembers this set's handles
};

} // namespace sim
