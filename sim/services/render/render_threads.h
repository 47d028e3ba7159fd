// "MultiThreading Utilities 2" and what the renderer sets per thread: the calling render thread's
// index, the render's thread count, and each thread's stream of random numbers.
//
// The index is thread_local: 0 on the interface thread, 0 .. T-1 on the T render threads that
// runOnRenderThreads starts. The random stream is thread_local too and seeded per pixel sample,
// so that what a light draws for a sample does not depend on which thread evaluates it. The
// light-access record names the calling thread's stream in randomData; its randomFloat draws
// from the stream its argument names, and any other argument is a broken host rule.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "host/handles.h"
#include "host/value_services.h"

namespace sim {

int32_t renderThreadIndex();
int32_t renderThreadCount();

// Runs body(index) on `count` real threads (index 0 .. count-1, visible to the module through
// "MultiThreading Utilities 2") and waits for all of them. The thread count stays `count` until
// the next call. An exception in a body is rethrown here after all threads ended.
void runOnRenderThreads(int32_t count, const std::function<void(int32_t index)>& body);

// Seeds the calling thread's stream; the same seed gives the same numbers on any thread.
void seedRandomStream(uint64_t seed);
// A seed for one pixel sample (pixel x, y and sample index), well spread.
uint64_t pixelSampleSeed(int32_t x, int32_t y, int32_t sample, uint64_t sceneSeed = 0);
// Replaces the streams by a scripted sequence, repeated when it runs out; each seedRandomStream
// starts it over on that thread. An empty script restores the seeded streams. Set it only while
// no render thread runs.
void scriptRandomNumbers(std::vector<float> script);
// The next number of the calling thread's stream, in [0, 1): layout-sim's own draws.
float nextRandom();
// The datum that names the calling thread's stream: the light-access record's randomData.
void* threadRandomData();
// The random-number function handed to lights: the next number of the stream `randomData`
// names, in [0, 1). A datum other than the calling thread's threadRandomData() (null among them)
// is a broken host rule; the number then comes from the calling thread's stream. [render-thread]
float randomFloat(void* randomData);
inline HostRandomFunc randomFunction() { return &randomFloat; }

// While one lives, the calling thread is inside a light's evaluate: the one place a module may
// evaluate node inputs, for the spot it lights, on the thread that evaluates it. Not a render
// thread alone: the light's other callbacks (new frame among them) give no spot to evaluate for.
class LightEvaluationScope {
public:
    LightEvaluationScope();
    ~LightEvaluationScope();
    LightEvaluationScope(const LightEvaluationScope&) = delete;
    LightEvaluationScope& operator=(const LightEvaluationScope&) = delete;
};
bool insideLightEvaluation();

// "MultiThreading Utilities 2": threadGetIndex is real, every other entry a guard.
const ThreadService& threadService();

} // namespace sim
