// "LW Time Info": the scene's current time and frame, a record the host keeps current.
#pragma once

#include <cstdint>

#include "host/item_services.h"
#include "loading/registry.h"

namespace sim {

class SceneTime {
public:
    explicit SceneTime(double framesPerSecond = 30.0);

    // Sets the current time and frame together. Only between renders: render threads read it.
    void set(double time, int32_t frame);
    // Goes to a frame: the time is frame / framesPerSecond.
    void setFrame(int32_t frame);
    // Goes to a time: the frame is the one whose start is nearest below (time * fps, floored).
    void setTime(double time);

    double time() const { return record.time; }
    int32_t frame() const { return record.frame; }
    double framesPerSecond() const { return framesPerSecond_; }
    void setFramesPerSecond(double framesPerSecond);

    // The record the module reads; its address is what the registry offers.
    TimeInfo record{0.0, 0};

private:
    double framesPerSecond_;
};

// Offers the record as "LW Time Info".
void provideTimeInfo(ServiceRegistry& registry, SceneTime& time);

} // namespace sim
