/*
 * Runs a body on freshly started threads and offers their index and count to the module as a
 * service. The table's functions read the same thread_local index and atomic count that
 * runOnRenderThreads sets, and both are in place before a body starts. Seeding per sample makes
 * nextRandom's numbers independent of the thread that draws them.
 */
#include "render_threads.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

namespace sim {

namespace {

thread_local int32_t threadIndex = 0;
std::atomic<int32_t> threadCount{1};

thread_local uint64_t streamState = 0x853c49e6748fea9bull;
thread_local size_t scriptPosition = 0;
std::vector<float> randomScript;

// splitmix64: a full-period 64-bit generator whose outputs are well mixed even for nearby seeds.
uint64_t splitmix(uint64_t& state)
{
    uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

int32_t serviceThreadIndex() { return threadIndex; }
int32_t serviceThreadCount() { return threadCount.load(); }

// Filled by position, so the order must follow ThreadService's members; the two functions have the
// same signature, and swapping them would still compile.
const ThreadService threadTable = {serviceThreadIndex, serviceThreadCount};

} // namespace

int32_t renderThreadIndex() { return threadIndex; }
int32_t renderThreadCount() { return threadCount.load(); }

void runOnRenderThreads(int32_t count, const std::function<void(int32_t index)>& body)
{
    if (count < 1) count = 1;
    threadCount.store(count);
    std::vector<std::thread> threads;
    std::vector<std::exception_ptr> failures(static_cast<size_t>(count));
    threads.reserve(size_t(count));
    for (int32_t index = 0; index < count; ++index)
        threads.emplace_back([&, index] {
            threadIndex = index;
            try {
                body(index);
            } catch (...) {
                failures[size_t(index)] = std::current_exception();
            }
        });
    for (std::thread& thread : threads) thread.join();
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
}

void seedRandomStream(uint64_t seed)
{
    streamState = seed;
    scriptPosition = 0;
}

uint64_t pixelSampleSeed(int32_t x, int32_t y, int32_t sample, uint64_t sceneSeed)
{
    uint64_t state = sceneSeed;
    uint64_t mixed = splitmix(state);
    for (int32_t part : {x, y, sample}) {
        state = mixed ^ uint64_t(uint32_t(part));
        mixed = splitmix(state);
    }
    return mixed;
}

// Positions are not reset: a thread at position 5 goes on with entry 2 of a new three-entry script
// until it is seeded again.
void scriptRandomNumbers(std::vector<float> script) { randomScript = std::move(script); }

// The argument is ignored: whatever datum is passed, null included, the number comes from the
// calling thread's stream.
float nextRandom(void*)
{
    if (!randomScript.empty()) return randomScript[scriptPosition++ % randomScript.size()];
    // The top 24 bits make a float in [0, 1) exactly.
    return float(splitmix(streamState) >> 40) * (1.0f / 16777216.0f);
}

void provideThreadService(ServiceRegistry& registry)
{
    registry.provide(kThreadService, const_cast<ThreadService*>(&threadTable));
}

} // namespace sim
