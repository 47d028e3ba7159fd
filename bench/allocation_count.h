// Every allocation the benchmark's process makes, the module's included: the program replaces
// the global operator new, and the module file's calls bind to it.
#pragma once

#include <cstdint>

namespace bench {

// Allocations made so far by every thread, and the bytes they asked for.
uint64_t allocationCount();
uint64_t allocatedBytes();

} // namespace bench
