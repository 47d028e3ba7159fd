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

enum Behaviour { kGood, kOverCount, kNotANumber, kUpdateInRender, kFailingCreate, kFailingSave };

const ThreadService* threads = nullptr;
const InstanceUpdateService* updates = nullptr;

struct FakeInstance {
    HostItemId item;
    int16_t count;
    double gain;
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
    auto* instance = new (std::nothrow) FakeInstance{static_cast<HostItemId>(item), 4, 1.0};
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
    while (uint32_t id = state->findBlock(state->readerData, settingsBlocks)) {
        if (id == kCount.id) state->readI2(state->readerData, &instance->count, 1);
        if (id == kGain.id) state->readFP(state->readerData, &instance->gain, 1);
        state->endBlock(state->readerData);
    }
    return nullptr;
}

template <int B>
HostError save(void* data, const SaveState* state)
{
    auto* instance = static_cast<FakeInstance*>(data);
    if (B == kFailingSave) {
        state->beginBlock(state->writerData, &kCount, 1);
        return "fake save failed";
    }
    state->beginBlock(state->writerData, &kCount, 1);
    state->writeI2(state->writerData, &instance->count, 1);
    state->endBlock(state->writerData);
    state->beginBlock(state->writerData, &kGain, 1);
    state->writeFP(state->writerData, &instance->gain, 1);
    state->endBlock(state->writerData);
    return nullptr;
}

const char* describe(void*) { return "Fake Light"; }

uint32_t flags(void*) { return 0; }

HostError newFrame(void* data, const FrameInfo*, int32_t* maxIlluminations, const LightAccess*)
{
    *maxIlluminations = static_cast<FakeInstance*>(data)->count;
    return nullptr;
}

template <int B>
int32_t evaluate(void* data, const double spot[3], double, IlluminationSample* samples,
                 const LightAccess* access)
{
    auto* instance = static_cast<FakeInstance*>(data);
    double d[3] = {spot[0] - access->worldPosition[0], spot[1] - access->worldPosition[1],
                   spot[2] - access->worldPosition[2]};
    double distance = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (int32_t k = 0; k < instance->count; ++k) {
        IlluminationSample& sample = samples[k];
        sample.color[0] = threads->threadIndex();
        sample.color[1] = access->random(nullptr);
        sample.color[2] = access->random(nullptr);
        sample.intensity = instance->gain;
        for (int i = 0; i < 3; ++i) {
            sample.direction[i] = d[i] / distance;
            sample.attenuation[i] = 0.0;
        }
        sample.distance = distance;
    }
    if (B == kNotANumber && instance->count > 0) samples[0].intensity = std::nan("");
    if (B == kUpdateInRender) updates->update(kClassLightHandler, instance);
    return B == kOverCount ? instance->count + 1 : instance->count;
}

template <int B>
int32_t activate(int32_t version, HostGlobalLookup global, void* local, void*)
{
    if (version != kLightHandlerVersion) return kActivationBadVersion;
    threads = static_cast<const ThreadService*>(global(kThreadService, 0));
    updates = static_cast<const InstanceUpdateService*>(global(kInstanceUpdateService, 0));
    if (threads == nullptr || updates == nullptr) return kActivationMissingService;
    auto* record = static_cast<LightHandlerRecord*>(local);
    record->instance->create = create<B>;
    record->instance->destroy = destroy;
    record->instance->copy = copy;
    record->instance->load = load;
    record->instance->save = save<B>;
    record->instance->describe = describe;
    record->flags = flags;
    record->newFrame = newFrame;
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
    {nullptr, nullptr, nullptr, nullptr},
};

int started = 0;
void* startModule() { return &started; }
void stopModule(void*) {}

} // namespace

extern "C" FAKE_EXPORT const ModuleDescriptor _mod_descrip = {
    kModuleSyncWord, kModuleDescriptorVersion, kModuleMachineWord, startModule, stopModule, servers,
};
