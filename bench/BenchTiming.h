#pragma once
#include <algorithm>
#include <chrono>
#include <vector>

// The clock and the figures every bench prints its times with.
using Clock = std::chrono::steady_clock;

inline double milliseconds(Clock::time_point from) {
  return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

inline double seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// The median of `runs` timed calls, in milliseconds.
template <class Call> double median(int runs, Call call) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    call();
    times.push_back(milliseconds(start));
  }
  return median(std::move(times));
}
