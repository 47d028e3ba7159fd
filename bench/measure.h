// What every benchmark measures with: the clocks, the median of a round's figures, and the
// machine they ran on.
#pragma once

#include <string>
#include <vector>

namespace bench {

double wallNanoseconds();      // a steady clock
double threadCpuNanoseconds(); // the calling thread's CPU time

// The median; 0 for no values.
double median(std::vector<double> values);

// Pins the calling thread to the core (-1: the one it runs on) and returns it; throws
// std::runtime_error when it cannot.
int pinToOneCore(int cpu);

std::string cpuModel(); // as /proc/cpuinfo names it
std::string today();    // YYYY-MM-DD

} // namespace bench
