#include "services/items/time_info.h"

#include <cmath>
#include <string>

#include "rules/host_rules.h"

namespace sim {

namespace {
// A time a hair short of a frame's start (from frame / fps rounding) still counts as that frame.
constexpr double kFrameTolerance = 1e-9;
} // namespace

SceneTime::SceneTime(double framesPerSecond) : framesPerSecond_(30.0)
{
    setFramesPerSecond(framesPerSecond);
}

void SceneTime::setFramesPerSecond(double framesPerSecond)
{
    if (!(framesPerSecond > 0.0) || !std::isfinite(framesPerSecond))
        throw SimError("frames per second must be greater than 0, not " +
                       std::to_string(framesPerSecond));
    framesPerSecond_ = framesPerSecond;
}

void SceneTime::set(double time, int32_t frame)
{
    record.time = time;
    record.frame = frame;
}

void SceneTime::setFrame(int32_t frame) { set(double(frame) / framesPerSecond_, frame); }

void SceneTime::setTime(double time)
{
    set(time, int32_t(std::floor(time * framesPerSecond_ + kFrameTolerance)));
}

void provideTimeInfo(ServiceRegistry& registry, SceneTime& time)
{
    registry.offer<TimeInfo>(&time.record);
}

} // namespace sim
