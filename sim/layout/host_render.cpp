// The Host's render life: render init, a frame's start with new time and new frame, the lights'
// evaluation with its checks, render cleanup.
#include "layout/host.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "rules/guards.h"
#include "rules/host_rules.h"
#include "scene/ray_cast.h"
#include "services/render/render_threads.h"

namespace sim {

namespace {

// What new frame finds in *maxIlluminations: a module that writes nothing leaves it.
constexpr uint32_t kMaximumUnwritten = 0xffffffffu;

// An illumination sample is eleven doubles and nothing else: the host fills and checks it as
// raw doubles.
constexpr size_t kValuesPerSample = sizeof(IlluminationSample) / sizeof(double);
static_assert(sizeof(IlluminationSample) == 11 * sizeof(double));
static_assert(std::is_trivially_copyable_v<IlluminationSample>);

bool finiteSample(const IlluminationSample& sample)
{
    const double* values = &sample.color[0];
    for (size_t i = 0; i < kValuesPerSample; ++i)
        if (!std::isfinite(values[i])) return false;
    return true;
}

// Whether every value of the first `count` samples is finite, in one pass without a branch per
// value: a double is not finite exactly when its exponent bits are all ones, and adding the
// exponent's lowest bit to the exponent bits alone carries into the sign bit only then.
bool allFinite(const IlluminationSample* samples, int32_t count)
{
    constexpr uint64_t kExponentBits = 0x7ff0000000000000ull;
    constexpr uint64_t kLowestExponentBit = 0x0010000000000000ull;
    constexpr uint64_t kCarryBit = 0x8000000000000000ull;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(samples);
    const size_t values = size_t(count) * kValuesPerSample;
    uint64_t carries = 0;
    for (size_t i = 0; i < values; ++i) {
        uint64_t bits;
        std::memcpy(&bits, bytes + i * sizeof bits, sizeof bits);
        carries |= (bits & kExponentBits) + kLowestExponentBit;
    }
    return (carries & kCarryBit) == 0;
}

// The first of the `count` samples with a value that is not finite, or count when there is none.
int32_t firstNonFiniteSample(const IlluminationSample* samples, int32_t count)
{
    if (allFinite(samples, count)) return count;
    int32_t k = 0;
    while (k < count && finiteSample(samples[k])) ++k;
    return k;
}

// The light's world frame at `time` of its frame: the one new frame placed at the frame's start
// (the very same time, bit for bit), otherwise computed.
WorldFrame lightPlacement(const LightInstance& light, double time)
{
    const double start = light.frame.start;
    if (std::memcmp(&time, &start, sizeof time) == 0) return light.startPlacement;
    return worldFrame(*light.item, time);
}

// Makes `samples` `count` long and writes every byte of it 0xff, a NaN in every field: what an
// earlier spot left, as far as the module can tell, so that a field it leaves unwritten shows.
void fillStale(std::vector<IlluminationSample>& samples, size_t count)
{
    if (samples.size() != count) samples.resize(count);
    if (count > 0)
        std::memset(static_cast<void*>(samples.data()), 0xff, count * sizeof(IlluminationSample));
}

} // namespace

void Host::goToTime(double time)
{
    HostRules::instance().requireInterfaceThread("new time");
    if (rendering_) HostRules::instance().violation("a time change while a render is running");
    const int32_t frame = scene_->frameAt(time);
    time_.set(time, frame);
    for (const auto& light : lights_) {
        HostError error = light->handler->render.newTime(light->instance, frame, time);
        if (error != nullptr) throw SimError(lightPlace(*light->item) + ": new time failed (" + error + ")");
    }
}

// ---- render life ----

void Host::beginRender(int32_t mode)
{
    HostRules::instance().requireInterfaceThread("render init");
    if (rendering_) HostRules::instance().violation("render init while a render is running");
    rendering_ = true;
    ++renderSerial_;
    for (const auto& light : lights_) {
        HostError error = light->handler->render.init(light->instance, mode);
        if (error != nullptr) throw SimError(lightPlace(*light->item) + ": render init failed (" + error + ")");
    }
}

void Host::startFrame(int32_t frame, uint32_t accessFlags)
{
    startFrame(frame, scene_->frameTime(frame), accessFlags);
}

LightAccess Host::lightAccess(const LightInstance& light, double time, const SpotRequest* spot) const
{
    LightAccess access{};
    access.lightID = light.item->handle();
    const WorldFrame placement = worldFrame(*light.item, time);
    for (size_t i = 0; i < 3; ++i) {
        access.worldPos[i] = placement.position[i];
        for (size_t j = 0; j < 3; ++j) access.toWorld[i][j] = access.toLight[i][j] = kUnreadDouble;
    }
    access.maxIlluminations = uint32_t(kUnreadInt);
    access.rayCast = rayCastFunction();
    access.randomData = threadRandomData();
    access.randomFloat = randomFunction();
    access.bounces = uint32_t(kUnreadInt);
    access.flags = light.accessFlags & ~kLightAccessHaveSurface;
    for (size_t i = 0; i < 3; ++i) access.surfaceNormal[i] = kUnreadDouble;
    if (spot != nullptr) {
        access.flags |= kLightAccessHaveSurface;
        for (size_t i = 0; i < 3; ++i) access.surfaceNormal[i] = spot->normal[i];
    }
    return access;
}

void Host::startFrame(int32_t frame, double time, uint32_t accessFlags)
{
    HostRules::instance().requireInterfaceThread("new time and new frame");
    if (!rendering_) HostRules::instance().violation("new frame outside a render (no render init)");
    time_.set(time, frame);
    setRayCastTime(time);
    for (const auto& light : lights_) {
        HostError error = light->handler->render.newTime(light->instance, frame, time);
        if (error != nullptr) throw SimError(lightPlace(*light->item) + ": new time failed (" + error + ")");
        light->frame = {frame, time, scene_->shutterDuration(), scene_->framesPerSecond, 0};
        light->accessFlags = accessFlags;
        light->startPlacement = worldFrame(*light->item, time);
        const LightAccess access = lightAccess(*light, time, nullptr);
        uint32_t maxIlluminations = kMaximumUnwritten;
        error = light->handler->record.newFrame(light->instance, &light->frame, &maxIlluminations, &access);
        if (error != nullptr) throw SimError(lightPlace(*light->item) + ": new frame failed (" + error + ")");
        if (maxIlluminations > uint32_t(INT32_MAX)) {
            HostRules::instance().violation("new frame of light \"" + light->item->name +
                                            "\" wrote no maximum, or one above " +
                                            std::to_string(INT32_MAX));
            maxIlluminations = 0;
        }
        light->maxIlluminations = int32_t(maxIlluminations);
        light->frameRender = renderSerial_;
    }
}

int32_t Host::evaluate(const LightInstance& light, const SpotRequest& request,
                       std::vector<IlluminationSample>& samples) const
{
    const std::string& name = light.item->name;
    if (!rendering_ || light.frameRender != renderSerial_) {
        HostRules::instance().violation("evaluate of light \"" + name +
                                        "\" before new time and new frame of this render");
        samples.clear();
        return 0;
    }
    // The array holds what an earlier spot left: here, values that are not numbers, so that a
    // field the module leaves unwritten is caught below.
    fillStale(samples, size_t(light.maxIlluminations));
    const double time = light.frame.start + request.fraction * light.frame.duration;
    setRayCastTime(time);
    // The light is placed once: the access record's position and the module's axis queries of
    // the light at this time answer from the same frame.
    const WorldFrame placement = lightPlacement(light, time);
    const PlacedItemScope placed(*light.item, time, placement);
    const LightAccess access = lightAccess(light, time, &request);
    double spot[3] = {request.spot[0], request.spot[1], request.spot[2]};
    const LightEvaluationScope evaluating;
    int32_t count = light.handler->record.evaluate(light.instance, spot, request.fraction,
                                                   samples.data(), &access);
    if (count < 0 || count > light.maxIlluminations) {
        HostRules::instance().violation("evaluate of light \"" + name + "\" returned " +
                                        std::to_string(count) + " samples, new frame's maximum is " +
                                        std::to_string(light.maxIlluminations));
        count = std::clamp(count, 0, light.maxIlluminations);
    }
    const int32_t nonFinite = firstNonFiniteSample(samples.data(), count);
    if (nonFinite < count)
        HostRules::instance().violation("evaluate of light \"" + name + "\" wrote a value that is not "
                                        "finite into sample " + std::to_string(nonFinite));
    return count;
}

void Host::checkIlluminationArrays(int32_t threads) const
{
    const uint64_t each = sizeof(IlluminationSample);
    for (const auto& light : lights_) {
        const uint64_t samples = uint64_t(std::max(light->maxIlluminations, 0));
        const uint64_t bytes = samples * each * uint64_t(std::max(threads, 1));
        if (bytes > kMaxIlluminationBytes)
            throw SimError(lightPlace(*light->item) + ": asks for " + std::to_string(samples) +
                           " samples per spot; " + std::to_string(threads) + " render thread(s) x " +
                           std::to_string(samples) + " x " + std::to_string(each) + " bytes is " +
                           std::to_string(bytes) + " bytes, more than the " +
                           std::to_string(kMaxIlluminationBytes) + " a light may take");
    }
}

void Host::endRender()
{
    HostRules::instance().requireInterfaceThread("render cleanup");
    if (!rendering_) HostRules::instance().violation("render cleanup without render init");
    for (const auto& light : lights_) light->handler->render.cleanup(light->instance);
    rendering_ = false;
}

} // namespace sim
