// Guards: what layout-sim puts into every entry of a host table that a module has no business
// calling. A guard reports the call as a broken host rule naming the service, the entry's number
// in LightWave's layout and its name ("module called LW Item Info 5 entry 6 (goal)"), then returns
// a zero of the entry's result type, so that in tests (where broken rules are recorded) the
// module goes on.
//
//     guard<"LW Item Info 5", 6, "goal">(table.goal);
//
// Record fields a module must not read are filled with recognisable values by each service
// instead (see kUnreadDouble below), so that reading the wrong field shows in a result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace sim {

// A text usable as a template argument.
template <size_t N>
struct GuardText {
    char text[N];
    constexpr GuardText(const char (&literal)[N])
    {
        for (size_t i = 0; i < N; ++i) text[i] = literal[i];
    }
};

// Reports the call of a guarded entry (thread-safe, any thread).
void reportGuardedCall(const char* service, int entry, const char* name);

template <GuardText Service, int Entry, GuardText Name, typename Result, typename... Arguments>
Result guardedEntry(Arguments...)
{
    reportGuardedCall(Service.text, Entry, Name.text);
    if constexpr (!std::is_void_v<Result>) return Result{};
}

// Points `slot` at the guard of entry `Entry` of `Service`.
template <GuardText Service, int Entry, GuardText Name, typename Result, typename... Arguments>
void guard(Result (*&slot)(Arguments...))
{
    slot = &guardedEntry<Service, Entry, Name, Result, Arguments...>;
}

// Values layout-sim writes into record fields a module must not read: far from anything a scene
// holds, so that a module reading one gives a visibly wrong result.
inline constexpr double kUnreadDouble = -8.125e7;
inline constexpr int32_t kUnreadInt = -81250;
// A non-null address that is no object: reading through it faults at once.
inline void* unreadPointer() { return reinterpret_cast<void*>(uintptr_t{0x5eed0000ull}); }

// True when every pointer-sized word of a table of functions is set (for tests of the tables).
template <typename Table>
bool everyEntryFilled(const Table& table)
{
    static_assert(sizeof(Table) % sizeof(void*) == 0);
    const void* const* words = reinterpret_cast<const void* const*>(&table);
    for (size_t i = 0; i < sizeof(Table) / sizeof(void*); ++i)
        if (words[i] == nullptr) return false;
    return true;
}

} // namespace sim
