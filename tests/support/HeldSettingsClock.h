#pragma once
#include <chrono>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <thread>

#include "SettingsFile.h"

namespace bltest {

// The settings' time as a test holds it, for settings read on several threads: the wall clock a
// minute ahead of the real one (no file of the test counts as written a moment ago), a steady
// clock that moves only when the test says so (pass), however long the machine takes, and pauses
// that pass at once. Safe from any thread.
class HeldSettingsClock final : public baylark::SettingsClock {
public:
  HeldSettingsClock() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    wall_ = (int64_t(now.tv_sec) + 60) * 1'000'000'000;
  }
  int64_t wallNanoseconds() const override {
    std::lock_guard guard(lock_);
    return wall_;
  }
  std::chrono::steady_clock::time_point now() const override {
    std::lock_guard guard(lock_);
    return steady_;
  }
  void pause(std::chrono::milliseconds) override { std::this_thread::yield(); }
  void pass(std::chrono::milliseconds duration) {
    std::lock_guard guard(lock_);
    steady_ += duration;
    wall_ += std::chrono::nanoseconds(duration).count();
  }

private:
  mutable std::mutex lock_;
  int64_t wall_ = 0;
  std::chrono::steady_clock::time_point steady_{};
};

} // namespace bltest
