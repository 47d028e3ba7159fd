/*
 * Turns a count of finished work and the time spent on it into terminal text. progressLine gets
 * its estimate from secondsLeft and has clockText write both times, while lineInPlace and
 * steadyClock give a caller the rewrite of a shown line and a time source. No state is kept
 * between calls.
 */
#include "render/progress_meter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace sim {

double secondsLeft(const ProgressReading& reading)
{
    // A total of at least 1 keeps the division defined for empty work.
    const int64_t total = std::max<int64_t>(reading.total, 1);
    const double share = double(std::clamp<int64_t>(reading.done, 0, total)) / double(total);
    if (share >= 1.0) return 0.0;
    if (share < kEstimateAfterShare || reading.elapsed < kEstimateAfterSeconds) return -1.0;
    // For 45% done after 12 s this gives 12 * 0.55 / 0.45, about 14.7, shown as 0:15.
    return reading.elapsed * (1.0 - share) / share;
}

std::string clockText(double seconds)
{
    // Rounds to the nearest second before splitting, so 59.6 becomes 1:00 and not 0:60.
    const int64_t whole = int64_t(std::max(0.0, seconds) + 0.5);
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", (long long)(whole / 3600),
                      (long long)(whole / 60 % 60), (long long)(whole % 60));
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", (long long)(whole / 60), (long long)(whole % 60));
    return text;
}

std::string progressLine(const ProgressReading& reading)
{
    constexpr int kBarWidth = 40;
    const int64_t total = std::max<int64_t>(reading.total, 1);
    const int64_t done = std::clamp<int64_t>(reading.done, 0, total);
    // Rounded down, so the bar is full only when done equals total.
    const int filled = int(done * kBarWidth / total);
    std::string bar(size_t(filled), '#');
    bar.append(size_t(kBarWidth - filled), '-');
    const double left = secondsLeft(reading);
    const std::string what = reading.what.empty() ? "" : " " + reading.what;
    char text[256];
    std::snprintf(text, sizeof text, "rendering%s [%s] %3d%%  %s elapsed, %s left", what.c_str(), bar.c_str(),
                  int(done * 100 / total), clockText(reading.elapsed).c_str(),
                  left < 0.0 ? "--:--" : clockText(left).c_str());
    return text;
}

std::string lineInPlace(const std::string& previous, const std::string& line)
{
    return "\r" + line + std::string(previous.size() > line.size() ? previous.size() - line.size() : 0, ' ');
}

ProgressClock steadyClock()
{
    return [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
}

} // namespace sim
