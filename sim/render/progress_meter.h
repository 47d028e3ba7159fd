// The progress line of a render: how much of the work is done, the time spent, and the time
// left once enough of the work has been measured to tell it.
//
//     rendering [##################----------------------]  45%  0:12 elapsed, 0:15 left
//     rendering frames 1-5, frame 3 [...]  45%  0:12 elapsed, 0:15 left
//
// The work is counted in pixels (over every frame of a range), so that a render whose rows are
// slow still moves from the start. The time left is the pace so far carried over the rest, and it
// is shown only once at least kEstimateAfterShare of the work is done and kEstimateAfterSeconds
// have passed: before that it is "--:--" (no estimate rather than a wrong one). The rows a render
// takes are spread over the image (interleavedRows), so that the share done is a fair sample.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace sim {

inline constexpr double kEstimateAfterShare = 0.05;  // of the whole work
inline constexpr double kEstimateAfterSeconds = 1.0; // of measured work

// How far the work is at a moment.
struct ProgressReading {
    int64_t done = 0;    // pixels finished, over the whole range
    int64_t total = 1;   // pixels to make, over the whole range
    double elapsed = 0.0; // seconds since the command began
    std::string what;    // what is being made, after "rendering" (empty for a single frame)
};

// The seconds left, from the pace so far; 0 when all is done, negative when there is no
// estimate yet.
double secondsLeft(const ProgressReading& reading);

// "m:ss", or "h:mm:ss" from an hour on.
std::string clockText(double seconds);

// The line for a reading, without a line end.
std::string progressLine(const ProgressReading& reading);

// What rewrites `previous`, the line a terminal shows, as `line` in place: a carriage return, the
// line, and blanks over what is left of a longer previous line ("0:05 left" after "--:-- left"
// leaves no "t" behind).
std::string lineInPlace(const std::string& previous, const std::string& line);

// Seconds from some fixed moment; a test hands in its own.
using ProgressClock = std::function<double()>;
ProgressClock steadyClock();

} // namespace sim
