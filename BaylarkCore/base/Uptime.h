#pragma once
#include <chrono>
#include <cstdint>

namespace baylark {

// Nanoseconds of a clock that never goes back (the steady clock), for durations and for
// ordering events of one run against each other.
inline uint64_t uptimeNanoseconds() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

} // namespace baylark
