/*
 * Starts a render's threads, gives each an index and a random stream of its own, and lets the
 * module ask for that index through a service table. runOnRenderThreads stores the count and sets
 * each new thread's index before the body runs. Both nextRandom and randomFloat end in draw, which
 * takes from the shared script when one is set and otherwise from the calling thread's generator.
 * The threads are new on each run, so a body must call seedRandomStream before drawing if its
 * numbers are to depend on the sample.
 */
#include "services/render/render_threads.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

#include "rules/guards.h"
#include "rules/host_rules.h"

namespace sim {

namespace {

// One thread's random numbers: its generator state and its place in the script.
struct RandomStream {
    uint64_t state = 0x853c49e6748fea9bull;
    size_t scriptPosition = 0;
};

thread_local int32_t threadIndex = 0;
std::atomic<int32_t> threadCount{1};

thread_local RandomStream threadStream;
// Read by all threads without a lock, so it may change only while none of them draws; the position
// in it is kept per thread.
std::vector<float> randomScript;

// splitmix64: a full-period 64-bit generator whose outputs are well mixed even for nearby seeds.
uint64_t splitmix(uint64_t& state)
{
    uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

float draw(RandomStream& stream)
{
    // The position keeps growing and is wrapped on reading: with three entries, positions 0 to 3
    // give entries 0, 1, 2 and 0 again. The generator state does not move while a script is set.
    if (!randomScript.empty()) return randomScript[stream.scriptPosition++ % randomScript.size()];
    // The top 24 bits make a float in [0, 1) exactly.
    return float(splitmix(stream.state) >> 40) * (1.0f / 16777216.0f);
}

int32_t serviceThreadIndex() { return threadIndex; }

constexpr char kThreadName[] = "MultiThreading Utilities 2";

const ThreadService threadTable = [] {
    ThreadService t{};
    guard<kThreadName, 0, "create">(t.create);
    guard<kThreadName, 1, "destroy">(t.destroy);
    guard<kThreadName, 2, "lock">(t.lock);
    guard<kThreadName, 3, "unlock">(t.unlock);
    guard<kThreadName, 4, "groupCreate">(t.groupCreate);
    guard<kThreadName, 5, "groupDestroy">(t.groupDestroy);
    guard<kThreadName, 6, "groupLockMutex">(t.groupLockMutex);
    guard<kThreadName, 7, "groupUnlockMutex">(t.groupUnlockMutex);
    guard<kThreadName, 8, "groupAddThread">(t.groupAddThread);
    guard<kThreadName, 9, "groupGetThreadID">(t.groupGetThreadID);
    guard<kThreadName, 10, "groupGetThreadCount">(t.groupGetThreadCount);
    guard<kThreadName, 11, "groupRun">(t.groupRun);
    guard<kThreadName, 12, "groupBegin">(t.groupBegin);
    guard<kThreadName, 13, "groupSync">(t.groupSync);
    guard<kThreadName, 14, "groupAbort">(t.groupAbort);
    guard<kThreadName, 15, "groupKill">(t.groupKill);
    guard<kThreadName, 16, "groupIsDone">(t.groupIsDone);
    guard<kThreadName, 17, "groupIsAborted">(t.groupIsAborted);
    guard<kThreadName, 18, "groupThreadResult">(t.groupThreadResult);
    guard<kThreadName, 19, "threadGetID">(t.threadGetID);
    guard<kThreadName, 20, "threadSetData">(t.threadSetData);
    guard<kThreadName, 21, "threadGetData">(t.threadGetData);
    guard<kThreadName, 22, "threadGetArg">(t.threadGetArg);
    guard<kThreadName, 23, "threadGetArgByID">(t.threadGetArgByID);
    // Number 24 is missing among the guards because this entry gets a working function.
    t.threadGetIndex = serviceThreadIndex;
    guard<kThreadName, 25, "threadGetIndexByID">(t.threadGetIndexByID);
    guard<kThreadName, 26, "threadGetThreadCount">(t.threadGetThreadCount);
    guard<kThreadName, 27, "threadGetGroupID">(t.threadGetGroupID);
    guard<kThreadName, 28, "threadCheckAbort">(t.threadCheckAbort);
    guard<kThreadName, 29, "threadCheckAbortByID">(t.threadCheckAbortByID);
    guard<kThreadName, 30, "threadSleep">(t.threadSleep);
    guard<kThreadName, 31, "threadSetArg">(t.threadSetArg);
    guard<kThreadName, 32, "threadSetIndex">(t.threadSetIndex);
    guard<kThreadName, 33, "groupWait">(t.groupWait);
    guard<kThreadName, 34, "rwlockCreate">(t.rwlockCreate);
    guard<kThreadName, 35, "rwlockDestroy">(t.rwlockDestroy);
    guard<kThreadName, 36, "rwlockReadLock">(t.rwlockReadLock);
    guard<kThreadName, 37, "rwlockReadLockTimeout">(t.rwlockReadLockTimeout);
    guard<kThreadName, 38, "rwlockReadUnlock">(t.rwlockReadUnlock);
    guard<kThreadName, 39, "rwlockWriteLock">(t.rwlockWriteLock);
    guard<kThreadName, 40, "rwlockWriteUnlock">(t.rwlockWriteUnlock);
    guard<kThreadName, 41, "rwlockWriteToReadLock">(t.rwlockWriteToReadLock);
    return t;
}();

} // namespace

int32_t renderThreadIndex() { return threadIndex; }

namespace {
// A count and not a flag, so that scopes may nest: with two alive it is 2, and after the inner one
// ends the remaining 1 still reads as inside.
thread_local int32_t lightEvaluations = 0;
}

LightEvaluationScope::LightEvaluationScope() { ++lightEvaluations; }
LightEvaluationScope::~LightEvaluationScope() { --lightEvaluations; }
bool insideLightEvaluation() { return lightEvaluations > 0; }
int32_t renderThreadCount() { return threadCount.load(); }

void runOnRenderThreads(int32_t count, const std::function<void(int32_t index)>& body)
{
    if (count < 1) count = 1;
    threadCount.store(count);
    std::vector<std::thread> threads;
    // One slot per thread, sized up front, so each thread writes only its own and needs no lock;
    // the joins make those writes visible to the loop that reads them.
    std::vector<std::exception_ptr> failures(static_cast<size_t>(count));
    threads.reserve(size_t(count));
    for (int32_t index = 0; index < count; ++index)
        threads.emplace_back([&, index] {
            threadIndex = index;
            try {
                body(index);
            } catch (...) {
                // An exception leaving a thread's function would end the process through
                // std::terminate, so it is held here until the joins are done.
                failures[size_t(index)] = std::current_exception();
            }
        });
    for (std::thread& thread : threads) thread.join();
    // The lowest index wins, not the earliest failure: if threads 1 and 3 both threw, the caller
    // gets thread 1's exception and the other is dropped.
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
}

void seedRandomStream(uint64_t seed)
{
    threadStream.state = seed;
    threadStream.scriptPosition = 0;
}

uint64_t pixelSampleSeed(int32_t x, int32_t y, int32_t sample, uint64_t sceneSeed)
{
    uint64_t state = sceneSeed;
    uint64_t mixed = splitmix(state);
    for (int32_t part : {x, y, sample}) {
        // Each part enters a value that is already mixed, so order counts: x, y of 1, 2 and of 2,
        // 1 take different chains. Going through uint32_t stops sign extension: -1 flips the low
        // 32 bits, not all 64.
        state = mixed ^ uint64_t(uint32_t(part));
        mixed = splitmix(state);
    }
    return mixed;
}

void scriptRandomNumbers(std::vector<float> script) { randomScript = std::move(script); }

float nextRandom() { return draw(threadStream); }

void* threadRandomData() { return &threadStream; }

namespace {

// Kept out of line: randomFloat runs twice a sample, and its way through should carry no text.
[[gnu::noinline, gnu::cold]] void reportForeignRandomData(const void* randomData)
{
    HostRules::instance().violation(
        randomData == nullptr
            ? "randomFloat called without the light-access record's randomData (with null)"
            : "randomFloat called without the light-access record's randomData (with a datum "
              "that is not the calling thread's)");
}

} // namespace

float randomFloat(void* randomData)
{
    // Only the address is compared; randomData is never read through, so null or another thread's
    // datum is detected without touching it.
    if (randomData != &threadStream) reportForeignRandomData(randomData);
    return draw(threadStream);
}

const ThreadService& threadService() { return threadTable; }

} // namespace sim
