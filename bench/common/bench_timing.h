// Wall-clock seconds and the median of rounds, as every benchmark reports
// them.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

namespace orvixbench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// The upper median; 0 for no values.
inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace orvixbench
