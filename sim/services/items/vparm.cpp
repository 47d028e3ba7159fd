/*
 * Lets modules create, load, save and evaluate numbers that change over time, each a plain value
 * with optional keys. The table's functions have no context argument, so they reach the bound
 * AnimatedValues through a process-wide pointer, and bindVParms must run before a module calls
 * them. Handles are serial numbers looked up in a map, not addresses, which lets a destroyed
 * handle be recognised. Values travel as blocks in module files and as JSON in scenes.
 */
#include "services/items/vparm.h"

#include <cmath>
#include <algorithm>
#include <atomic>

#include "rules/guards.h"
#include "rules/host_rules.h"
#include "scene/json_readers.h"
#include "scene/scene_file.h"

namespace sim {

namespace {

// Stored with release and loaded with acquire, so a thread that sees the pointer also sees the
// object filled in before the bind.
std::atomic<AnimatedValues*> currentValues{nullptr};

// Blocks inside the block the module opened: the plain value, then one block per key.
constexpr uint32_t kValueBlock = blockIdentifier("VALU");
constexpr uint32_t kKeyBlock = blockIdentifier("VKEY");
// saveValue picks entries by index, 0 for the value and 1 for a key, so the order matters. The
// entry with identifier 0 ends the list for findBlk.
constexpr BlockId kValueBlocks[] = {
    {kValueBlock, "Value"}, {kKeyBlock, "Key"}, {0, nullptr}};

// Unlike the envelope and instance update entries, a call made with nothing bound is itself
// reported here.
AnimatedValues* boundValues(const char* what)
{
    AnimatedValues* values = currentValues.load(std::memory_order_acquire);
    if (values == nullptr)
        HostRules::instance().violation(std::string(what) + " called with no animated values bound");
    return values;
}

// The value behind a module's handle; a null, unknown or destroyed handle is a broken rule.
AnimatedValue* liveValue(HostVParmId handle, const char* what)
{
    AnimatedValues* values = boundValues(what);
    if (values == nullptr) return nullptr;
    AnimatedValue* value = values->find(handle);
    if (value == nullptr)
        HostRules::instance().violation(
            std::string(what) +
            (handle ? " with an unknown or destroyed animated value" : " with a null animated value"));
    return value;
}

// ---- "LWVParmFuncs 2" ----

HostVParmId createValue(int32_t type, int32_t textureType)
{
    // Checked before the lookup, so a call from the wrong thread is reported even when nothing is
    // bound.
    HostRules::instance().requireInterfaceThread("animated value create");
    AnimatedValues* values = boundValues("animated value create");
    return values ? values->create(type, textureType) : nullptr;
}

void destroyValue(HostVParmId handle)
{
    HostRules::instance().requireInterfaceThread("animated value destroy");
    // A live value was found, so a list was bound a moment ago; that is why the pointer is not
    // tested again.
    if (liveValue(handle, "animated value destroy") != nullptr)
        currentValues.load(std::memory_order_acquire)->destroy(handle);
}

void setupValue(HostVParmId handle, const char* channelName, HostChannelGroupId group, void*,
                void*, const char*, void*)
{
    HostRules::instance().requireInterfaceThread("animated value setup");
    AnimatedValue* value = liveValue(handle, "animated value setup");
    if (value == nullptr) return;
    // The name is copied, so the module may free its string. It is also what findByChannel
    // searches by. The group is stored as given, without a check that it exists.
    value->channelName = channelName ? channelName : "";
    value->group = group;
}

HostError loadValue(HostVParmId handle, const LoadState* state)
{
    HostRules::instance().requireInterfaceThread("animated value load");
    AnimatedValue* value = liveValue(handle, "animated value load");
    if (value == nullptr) return "Unknown animated value.";
    if (state == nullptr) {
        HostRules::instance().violation("animated value load with a null load state");
        return "No load state.";
    }
    // Everything is read into locals first, so an error return leaves the value and its keys as
    // they were. Starting from the present value means that data without a value block keeps it.
    double plain = value->value;
    std::vector<std::pair<double, double>> keys;
    // findBlk gives 0 when no listed block is left, which ends the loop. Data with no blocks at
    // all is accepted and just clears the keys.
    while (uint32_t id = state->findBlk(state->readData, kValueBlocks)) {
        double read[2] = {0.0, 0.0};
        if (id == kValueBlock) {
            // readDP returns how many numbers it read, so a block that is too short is caught
            // here.
            if (state->readDP(state->readData, read, 1) != 1)
                return "Animated value without its value.";
            // NaN and infinity are refused, because they would spread into whatever is computed
            // from the value.
            if (!std::isfinite(read[0])) return "Animated value that is not a finite number.";
            plain = read[0];
        } else {
            if (state->readDP(state->readData, read, 2) != 2)
                return "Animated value key without its time and value.";
            if (!std::isfinite(read[0]) || !std::isfinite(read[1]))
                return "Animated value key whose time or value is not a finite number.";
            keys.emplace_back(read[0], read[1]);
        }
        // The block has to be closed before findBlk can look for the next one at the same level.
        state->endBlk(state->readData);
    }
    // From here nothing returns an error. The loaded keys replace the old ones and are not merged
    // with them.
    value->value = plain;
    value->keys.clear();
    for (const auto& [time, keyValue] : keys) value->setKey(time, keyValue);
    return nullptr;
}

HostError saveValue(HostVParmId handle, const SaveState* state)
{
    HostRules::instance().requireInterfaceThread("animated value save");
    const AnimatedValue* value = liveValue(handle, "animated value save");
    if (value == nullptr) return "Unknown animated value.";
    if (state == nullptr) {
        HostRules::instance().violation("animated value save with a null save state");
        return "No save state.";
    }
    // A value of 2 with keys (0, 1) and (1, 3) is written as VALU 2, VKEY 0 1, VKEY 1 3, the
    // layout loadValue reads back. The plain value is written even when there are keys, so neither
    // is lost.
    state->beginBlk(state->writeData, &kValueBlocks[0], 1);
    state->writeDP(state->writeData, &value->value, 1);
    state->endBlk(state->writeData);
    for (const auto& [time, keyValue] : value->keys) {
        const double key[2] = {time, keyValue};
        state->beginBlk(state->writeData, &kValueBlocks[1], 1);
        state->writeDP(state->writeData, key, 2);
        state->endBlk(state->writeData);
    }
    return nullptr;
}

// Writes the value into result[0] and, for a value of one component, kUnreadDouble into the other
// two (a reader of those sees a wrong value at once). No value has a texture: the texture's
// opacity is 0.
double getValue(HostVParmId handle, double time, void*, double result[3])
{
    // No interface-thread check here, unlike the other real entries. The lookup comes before the
    // null test on result, so a call with both mistakes reports both.
    const AnimatedValue* value = liveValue(handle, "animated value getVal");
    if (result == nullptr) {
        HostRules::instance().violation("animated value getVal with a null result place");
        return 0.0;
    }
    // An unknown handle has been reported by now and reads as 0.
    result[0] = value ? value->at(time) : 0.0;
    result[1] = result[2] = kUnreadDouble;
    return 0.0;
}

int32_t setValue(HostVParmId handle, const double* newValue)
{
    HostRules::instance().requireInterfaceThread("animated value setVal");
    AnimatedValue* value = liveValue(handle, "animated value setVal");
    if (value == nullptr) return 0;
    if (newValue == nullptr) {
        HostRules::instance().violation("animated value setVal with a null value");
        return 0;
    }
    // Only the first number is read, and the keys are left alone. The return value is 1 when it
    // was stored and 0 when the call was refused.
    value->value = newValue[0];
    return 1;
}

HostError copyValue(HostVParmId destination, HostVParmId source)
{
    HostRules::instance().requireInterfaceThread("animated value copy");
    // Both handles are looked up before either is tested, so two bad handles give two violations.
    AnimatedValue* to = liveValue(destination, "animated value copy");
    const AnimatedValue* from = liveValue(source, "animated value copy");
    if (to == nullptr || from == nullptr) return "Unknown animated value.";
    // Only the value and keys are copied; the destination keeps its own channel name, group and
    // types.
    to->value = from->value;
    to->keys = from->keys;
    return nullptr;
}

} // namespace

// Positions 0 to 7 are real entries and the guards carry on from 8, numbered by position in the
// record.
AnimatedValues::AnimatedValues()
{
    table.create = &createValue;
    table.destroy = &destroyValue;
    table.setup = &setupValue;
    table.copy = &copyValue;
    table.load = &loadValue;
    table.save = &saveValue;
    table.getVal = &getValue;
    table.setVal = &setValue;
    guard<"LWVParmFuncs 2", 8, "getState">(table.getState);
    guard<"LWVParmFuncs 2", 9, "setState">(table.setState);
    guard<"LWVParmFuncs 2", 10, "editEnv">(table.editEnv);
    guard<"LWVParmFuncs 2", 11, "editTex">(table.editTex);
    guard<"LWVParmFuncs 2", 12, "initMP">(table.initMP);
    guard<"LWVParmFuncs 2", 13, "getEnv">(table.getEnv);
    guard<"LWVParmFuncs 2", 14, "getTex">(table.getTex);
}

AnimatedValues::~AnimatedValues()
{
    AnimatedValues* self = this;
    // Clears the binding only if it still points here, so destroying an older object does not
    // unbind a newer one.
    currentValues.compare_exchange_strong(self, nullptr);
}

HostVParmId AnimatedValues::create(int32_t type, int32_t textureType)
{
    auto value = std::make_unique<AnimatedValue>();
    value->type = type;
    value->textureType = textureType;
    // A counter of 1 gives handle 16 and 2 gives 32. The counter only moves forward, so a later
    // value does not take over a destroyed one's handle, and a module's stale handle is not found.
    const uintptr_t serial = ++lastSerial_ << 4;
    values_.emplace(serial, std::move(value));
    // The map serves lookups by handle and order_ keeps creation order. Both must hold the same
    // serials, because findByChannel uses at(), which throws on a missing one.
    order_.push_back(serial);
    return reinterpret_cast<HostVParmId>(serial);
}

void AnimatedValues::destroy(HostVParmId handle)
{
    const uintptr_t serial = reinterpret_cast<uintptr_t>(handle);
    // Frees the value, so pointers from find or findByChannel dangle afterwards. A handle that is
    // not in the map changes nothing.
    values_.erase(serial);
    order_.erase(std::remove(order_.begin(), order_.end(), serial), order_.end());
}

AnimatedValue* AnimatedValues::find(HostVParmId handle) const
{
    auto found = values_.find(reinterpret_cast<uintptr_t>(handle));
    return found == values_.end() ? nullptr : found->second.get();
}

AnimatedValue* AnimatedValues::findByChannel(const std::string& channelName) const
{
    // Walks in creation order, so when several values share a channel name the oldest is returned.
    for (uintptr_t serial : order_) {
        AnimatedValue* value = values_.at(serial).get();
        if (value->channelName == channelName) return value;
    }
    return nullptr;
}

const VParmService* bindVParms(AnimatedValues& values)
{
    // The release half of the pair with the acquire loads above.
    currentValues.store(&values, std::memory_order_release);
    return &values.table;
}

void provideVParms(ServiceRegistry& registry, AnimatedValues& values)
{
    registry.offer<VParmService>(bindVParms(values));
}

// Reads a track and writes only the plain value and keys of `value`, leaving its channel name,
// group and types alone.
void animatedValueFromJson(const nlohmann::json& json, AnimatedValue& value,
                           const std::string& place)
{
    using scene_json::Place;
    constexpr scene_json::TrackTexts texts{"must be an array of [time, value]", "must be [time, value]"};
    const auto plain = [](const nlohmann::json& v, const Place& at) {
        if (!v.is_number()) at.fail("must be a number or {\"value\": v, \"keys\": [[t, v], ...]}");
        return v.get<double>();
    };
    // Differs from `plain` only in its message: that one names both accepted shapes, this one just
    // asks for a number.
    const auto number = [](const nlohmann::json& v, const Place& at) {
        if (!v.is_number()) at.fail("must be a number");
        return v.get<double>();
    };
    const Track<double> read = scene_json::readTrack<double>(
        json, Place::within(place), 0.0, texts, plain, number, [&](const nlohmann::json& key, const Place& at, const auto&) {
            if (!key[0].is_number() || !key[1].is_number()) at.fail(texts.keyNotPair);
            return std::pair<double, double>(key[0].get<double>(), key[1].get<double>());
        });
    // The keys go through setKey, as they do in loadValue, and are built in a separate object
    // before `value` is changed. For example, [[0, 1], [2, 5]] sets 1 at time 0 and 5 at time 2.
    AnimatedValue parsed;
    for (const auto& [time, keyValue] : read.keys) parsed.setKey(time, keyValue);
    value.value = read.value;
    value.keys = std::move(parsed.keys);
}

nlohmann::json animatedValueToJson(const AnimatedValue& value) { return scene_json::trackJson<double>(value); }

} // namespace sim
