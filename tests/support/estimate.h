// A quantity estimated from one value per seed: the values' mean, their standard deviation and
// the standard error of the mean, for the statistical tests of the lights.
#pragma once

#include <cmath>
#include <vector>

namespace testing_support {

struct Estimate {
    double mean, deviation, error;
};

// The estimate of the values (at least two).
inline Estimate estimateOf(const std::vector<double>& values)
{
    const double count = double(values.size());
    double mean = 0.0, squares = 0.0;
    for (double v : values) mean += v / count;
    for (double v : values) squares += (v - mean) * (v - mean);
    const double deviation = std::sqrt(squares / (count - 1));
    return {mean, deviation, deviation / std::sqrt(count)};
}

} // namespace testing_support
