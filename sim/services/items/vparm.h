// "LWVParmFuncs 2": animatable values. Each is a plain value plus optional keys (time in
// seconds, value): linear between keys, held before the first and after the last; with no keys
// it is the plain value.
//
// Handles are tracked: a call with a null, unknown or destroyed handle is a broken host rule.
// Values are created, changed and destroyed only on the interface thread and never during a
// render; getVal reads them from any thread without a lock. No value has an envelope or texture
// of its own: the entries about those (getState .. getTex) are guards.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/value_services.h"
#include "loading/registry.h"
#include "scene/track.h"

namespace sim {

// A value and its keys (time, value); `value` is the unkeyed value.
struct AnimatedValue : Track<double> {
    int32_t type = 0;          // kVParmDistance, kVParmPercent, kVParmAngle (radians), ...
    int32_t textureType = kVParmNoTexture;
    std::string channelName;   // from setup
    HostChannelGroupId group = nullptr;
};

class AnimatedValues {
public:
    AnimatedValues();
    ~AnimatedValues();
    AnimatedValues(const AnimatedValues&) = delete;
    AnimatedValues& operator=(const AnimatedValues&) = delete;

    HostVParmId create(int32_t type, int32_t textureType);
    void destroy(HostVParmId handle);
    // The value behind a live handle, or null.
    AnimatedValue* find(HostVParmId handle) const;
    // The live value set up with that channel name (the first made, if several), or null.
    AnimatedValue* findByChannel(const std::string& channelName) const;
    size_t liveCount() const { return values_.size(); }

    VParmService table{};

private:
    // Handles are serial numbers, never reused, so that a destroyed handle stays unknown.
    std::unordered_map<uintptr_t, std::unique_ptr<AnimatedValue>> values_;
    std::vector<uintptr_t> order_; // live handles in creation order, for findByChannel
    uintptr_t lastSerial_ = 0;
};

// Binds `values` as the process's animatable values and returns their "LWVParmFuncs 2" table;
// provideVParms offers it in `registry`.
const VParmService* bindVParms(AnimatedValues& values);
void provideVParms(ServiceRegistry& registry, AnimatedValues& values);

// JSON form: a number, or {"value": v, "keys": [[t, v], ...]}. Throws SimError naming `place`.
void animatedValueFromJson(const nlohmann::json& json, AnimatedValue& value,
                           const std::string& place);
nlohmann::json animatedValueToJson(const AnimatedValue& value);

} // namespace sim
