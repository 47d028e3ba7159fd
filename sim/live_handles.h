// The live objects of one kind behind a module's handles (items, networks, nodes, inputs,
// outputs), and the check that a handle is one of them.
//
// Objects are added and removed on the interface thread only, never while a render thread checks
// a handle. Every change gives the set a new generation, unique in the process. Each thread
// remembers the handles it found live, with the generation it found them in, in a small table of
// its own: a handle remembered in the set's current generation is live at the cost of a compare,
// without a look into the set. A handle that is stale (its object removed: a new generation) or
// foreign (never in the set) is never remembered in the current generation, so it is still found
// not live, and the caller still reports it.
#pragma once

#include <atomic>
#include <cstdint>
#include <unordered_set>

namespace sim {

class LiveHandles {
public:
    LiveHandles();
    LiveHandles(const LiveHandles& other);
    LiveHandles& operator=(const LiveHandles& other);

    void add(const void* object);
    void remove(const void* object);
    void clear();

    // [any-thread] Whether `object` is in the set; null never is.
    bool contains(const void* object) const;

private:
    void changed();

    std::unordered_set<const void*> live_;
    std::atomic<uint64_t> generation_{0};
    uint32_t table_ = 0; // which of each thread's tables remembers this set's handles
};

} // namespace sim
