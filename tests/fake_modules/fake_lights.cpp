// A small module of light handlers for testing layout-sim's render life. Each server behaves
// well but for one thing its name says:
//   FakeLight           well behaved: evaluate writes `count` samples (setting "CNT ", default 4)
//                       with color (thread index, r1, r2), intensity `gain` ("GAIN", default 1)
//                       and direction/distance from the light's world position to the spot
//   FakeOverCount       evaluate returns one more than new frame's maximum
//   FakeNotANumber      evaluate writes a NaN intensity into its first sample
//   FakeUpdateInRender  evaluate calls "Instance Update" from the render thread
//   FakeFailingCreate   create fails with "fake create failed"
//   FakeFailingSave     save opens a block and fails with "fake save failed"
//   FakeNeedsMissing    activation needs the service "No Such Service" (result 2)
//   FakeNullRandom      evaluate calls randomFloat with null instead of the record's randomData
//   FakeCallsGoal       new frame calls "LW Item Info 5" goal, an entry no light may call
//   FakeAccessProbe     keeps the frame information and light-access records it gets, and what
//                       rayCast answers along -y from the light and from the spot; its save writes
//                       them as doubles: "FRAM" frame, start, duration, frames per second, motion
//                       steps; "NACC" (new frame's record) and "EACC" (the last evaluate's)
//                       worldPos, toWorld, toLight, maxIlluminations, bounces, flags,
//                       surfaceNormal, the ray cast; "RAND" a number randomFloat drew
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "host/item_services.h"
#include "host/light_handler.h"
#include "host/module_descriptor.h"
#include "host/value_services.h"

#if defined(_WIN32)
#define FAKE_EXPORT __declspec(dllexport)
#else
#define FAKE_EXPORT __attribute__((visibility("default")))
#endif

namespace {

enum Behaviour {
    kGood,
    kOverCount,
    kNotANumber,
    kUpdateInRender,
    kFailingCreate,
    kFailingSave,
    kNullRandom,
    kCallsGoal,
    kAccessProbe,
};

const ThreadService* threads = nullptr;
InstanceUpdateFunc updateInstance = nullptr;
const ItemInfoService* itemInfo = nullptr;

// What FakeAccessProbe saw of one light-access record.
struct SeenAccess {
    LightAccess access;
    double rayCast; // along -y from the light's position (new frame) or the spot (evaluate)
};

struct FakeInstance {
    HostItemId item;
    int16_t count;
    double gain;
    FrameInfo frame;
    SeenAccess newFrame;
    SeenAccess evaluate;
    double random;
};

constexpr BlockId kCount{blockIdentifier("CNT "), "Count"};
constexpr BlockId kGain{blockIdentifier("GAIN"), "Gain"};
const BlockId settingsBlocks[] = {kCount, kGain, {0, nullptr}};

template <int B>
void* create(void*, void* item, HostError* error)
{
    if (B == kFailingCreate) {
        *error = "fake create failed";
        return nullptr;
    }
    auto* instance = new (std::nothrow) FakeInstance{static_cast<HostItemId>(item), 4, 1.0, {}, {}, {}, 0.0};
    if (instance == nullptr) *error = "out of memory";
    return instance;
}

void destroy(void* instance) { delete static_cast<FakeInstance*>(instance); }

HostError copy(void* to, void* from)
{
    static_cast<FakeInstance*>(to)->count = static_cast<FakeInstance*>(from)->count;
    static_cast<FakeInstance*>(to)->gain = static_cast<FakeInstance*>(from)->gain;
    return nullptr;
}

HostError load(void* data, const LoadState* state)
{
    auto* instance = static_cast<FakeInstance*>(data);
    while (uint32_t id = state->findBlk(state->readData, settingsBlocks)) {
        if (id == kCount.id) state->readI2(state->readData, &instance->count, 1);
        if (id == kGain.id) state->readDP(state->readData, &instance->gain, 1);
        state->endBlk(state->readData);
    }
    return nullptr;
}

constexpr BlockId kFrame{blockIdentifier("FRAM"), "Frame"};
constexpr BlockId kNewFrameAccess{blockIdentifier("NACC"), "NewFrameAccess"};
constexpr BlockId kEvaluateAccess{blockIdentifier("EACC"), "EvaluateAccess"};
constexpr BlockId kRandom{blockIdentifier("RAND"), "Random"};

void writeDoubles(const SaveState* state, const BlockId& block, const double* values, int32_t count)
{
    state->beginBlk(state->writeData, &block, 1);
    state->writeDP(state->writeData, values, count);
    state->endBlk(state->writeData);
}

void writeAccess(const SaveState* state, const BlockId& block, const SeenAccess& seen)
{
    const LightAccess& a = seen.access;
    double values[3 + 9 + 9 + 3 + 3 + 1];
    int32_t n = 0;
    for (double v : a.worldPos) values[n++] = v;
    for (const auto& row : a.toWorld)
        for (double v : row) values[n++] = v;
    for (const auto& row : a.toLight)
        for (double v : row) values[n++] = v;
    values[n++] = double(a.maxIlluminations);
    values[n++] = double(a.bounces);
    values[n++] = double(a.flags);
    for (double v : a.surfaceNormal) values[n++] = v;
    values[n++] = seen.rayCast;
    writeDoubles(state, block, values, n);
}

template <int B>
HostError save(void* data, const SaveState* state)
{
    auto* instance = static_cast<FakeInstance*>(data);
    if (B == kFailingSave) {
        state->beginBlk(state->writeData, &kCount, 1);
        return "fake save failed";
    }
    state->beginBlk(state->writeData, &kCount, 1);
    state->writeI2(state->writeData, &instance->count, 1);
    state->endBlk(state->writeData);
    writeDoubles(state, kGain, &instance->gain, 1);
    if (B == kAccessProbe) {
        const FrameInfo& f = instance->frame;
        const double frame[5] = {double(f.frame), f.start, f.duration, f.framesPerSecond,
                                 double(f.motionSteps)};
        writeDoubles(state, kFrame, frame, 5);
        writeAccess(state, kNewFrameAccess, instance->newFrame);
        writeAccess(state, kEvaluateAccess, instance->evaluate);
        writeDoubles(state, kRandom, &instance->random, 1);
    }
    return nullptr;
}

const char* describe(void*) { return "Fake Light"; }

uint32_t flags(void*) { return 0; }

double castDown(const LightAccess* access, const double from[3])
{
    const double down[3] = {0.0, -1.0, 0.0};
    return access->rayCast(from, down);
}

template <int B>
HostError newFrame(void* data, const FrameInfo* frame, uint32_t* maxIlluminations,
                   const LightAccess* access)
{
    auto* instance = static_cast<FakeInstance*>(data);
    *maxIlluminations = uint32_t(instance->count);
    if (B == kCallsGoal) itemInfo->goal(access->lightID);
    if (B == kAccessProbe) {
        instance->frame = *frame;
        instance->newFrame = {*access, castDown(access, access->worldPos)};
    }
    return nullptr;
}

template <int B>
int32_t evaluate(void* data, const double spot[3], double, IlluminationSample* samples,
                 const LightAccess* access)
{
    auto* instance = static_cast<FakeInstance*>(data);
    double d[3] = {spot[0] - access->worldPos[0], spot[1] - access->worldPos[1],
                   spot[2] - access->worldPos[2]};
    double distance = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    void* randomData = B == kNullRandom ? nullptr : access->randomData;
    for (int32_t k = 0; k < instance->count; ++k) {
        IlluminationSample& sample = samples[k];
        sample.color[0] = threads->threadGetIndex();
        sample.color[1] = access->randomFloat(randomData);
        sample.color[2] = access->randomFloat(randomData);
        sample.intensity = instance->gain;
        for (int i = 0; i < 3; ++i) {
            sample.direction[i] = d[i] / distance;
            sample.attenuation[i] = 0.0;
        }
        sample.distance = distance;
    }
    if (B == kNotANumber && instance->count > 0) samples[0].intensity = std::nan("");
    if (B == kUpdateInRender) updateInstance(kClassLightHandler, instance);
    if (B == kAccessProbe) {
        instance->evaluate = {*access, castDown(access, spot)};
        instance->random = access->randomFloat(access->randomData);
    }
    return B == kOverCount ? instance->count + 1 : instance->count;
}

template <int B>
int32_t activate(int32_t version, HostGlobalLookup global, void* local, void*)
{
    if (version != kLightHandlerVersion) return kActivationBadVersion;
    threads = static_cast<const ThreadService*>(global(kThreadService, 0));
    updateInstance = reinterpret_cast<InstanceUpdateFunc>(global(kInstanceUpdateService, 0));
    itemInfo = static_cast<const ItemInfoService*>(global(kItemInfoService, 0));
    if (threads == nullptr || updateInstance == nullptr || itemInfo == nullptr)
        return kActivationMissingService;
    auto* record = static_cast<LightHandlerRecord*>(local);
    record->inst->create = create<B>;
    record->inst->destroy = destroy;
    record->inst->copy = copy;
    record->inst->load = load;
    record->inst->save = save<B>;
    record->inst->descln = describe;
    record->flags = flags;
    record->newFrame = newFrame<B>;
    record->evaluate = evaluate<B>;
    return kActivationOk;
}

int32_t activateNeedsMissing(int32_t, HostGlobalLookup global, void*, void*)
{
    return global("No Such Service", 0) == nullptr ? kActivationMissingService : kActivationOk;
}

const ServerTag tags[] = {{"Fake Light", kServerTagUserName}, {nullptr, 0}};

const ServerRecord servers[] = {
    {kClassLightHandler, "FakeLight", activate<kGood>, tags},
    {kClassLightHandler, "FakeOverCount", activate<kOverCount>, tags},
    {kClassLightHandler, "FakeNotANumber", activate<kNotANumber>, tags},
    {kClassLightHandler, "FakeUpdateInRender", activate<kUpdateInRender>, tags},
    {kClassLightHandler, "FakeFailingCreate", activate<kFailingCreate>, tags},
    {kClassLightHandler, "FakeFailingSave", activate<kFailingSave>, tags},
    {kClassLightHandler, "FakeNeedsMissing", activateNeedsMissing, tags},
    {kClassLightHandler, "FakeNullRandom", activate<kNullRandom>, tags},
    {kClassLightHandler, "FakeCallsGoal", activate<kCallsGoal>, tags},
    {kClassLightHandler, "FakeAccessProbe", activate<kAccessProbe>, tags},
    {nullptr, nullptr, nullptr, nullptr},
};

int started = 0;
void* startModule() { return &started; }
void stopModule(void*) {}

} // namespace

extern "C" FAKE_EXPORT const ModuleDescriptor _mod_descrip = {
    kModuleSyncWord, kModuleDescriptorVersion, kModuleMachineWord, startModule, stopModule, servers,
};
