// A value that may change over time: a plain value, or keys (time in seconds, value) with
// linear interpolation between neighbouring keys, held before the first key and after the last.
// One rule for every keyed quantity of layout-sim: item motion, light settings, backdrop colours
// and animatable values.
#pragma once

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <utility>
#include <vector>

namespace sim {

template <typename T>
struct Track {
    T value{};                              // the value when there are no keys
    std::vector<std::pair<double, T>> keys; // sorted by time, one key per time

    T at(double time) const;
    // Adds a key, or replaces the one at that time, keeping the keys sorted.
    void setKey(double time, T keyValue);
};

template <typename T>
T Track<T>::at(double time) const
{
    if (keys.empty()) return value;
    if (time <= keys.front().first) return keys.front().second;
    if (time >= keys.back().first) return keys.back().second;
    auto after = std::upper_bound(keys.begin(), keys.end(), time,
                                  [](double t, const auto& key) { return t < key.first; });
    const auto& [t0, v0] = *(after - 1);
    const auto& [t1, v1] = *after;
    const double s = t1 > t0 ? (time - t0) / (t1 - t0) : 1.0;
    if constexpr (std::is_arithmetic_v<T>) {
        return v0 + (v1 - v0) * s;
    } else {
        T result{};
        for (size_t i = 0; i < result.size(); ++i) result[i] = v0[i] + (v1[i] - v0[i]) * s;
        return result;
    }
}

template <typename T>
void Track<T>::setKey(double time, T keyValue)
{
    auto place = std::lower_bound(keys.begin(), keys.end(), time,
                                  [](const auto& key, double t) { return key.first < t; });
    if (place != keys.end() && place->first == time) place->second = keyValue;
    else keys.insert(place, {time, keyValue});
}

} // namespace sim
