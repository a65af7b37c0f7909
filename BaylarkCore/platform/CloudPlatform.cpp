/*
 * Gives fixed answers for a system without synced folders: queries say no or nothing, and an
 * eviction comes back as an error value. The clock wraps steady_clock and a blocking sleep.
 */
#include "platform/CloudPlatform.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace baylark {

bool LinuxUbiquitySource::isAvailable() const { return false; }

std::optional<UbiquityValues> LinuxUbiquitySource::values(const std::string &) const {
  return std::nullopt;
}

bool LinuxUbiquitySource::isPackage(const std::string &) const { return false; }

bool LinuxUbiquitySource::isDataless(const std::string &) const { return false; }

std::optional<std::string> LinuxUbiquitySource::displayName(const std::string &) const {
  return std::nullopt;
}

const UbiquitySource &liveUbiquitySource() {
  static const LinuxUbiquitySource source;
  return source;
}

std::optional<CloudError> LiveCloudEvictor::evict(const std::string &) {
  return CloudError{errnoDomain, ENOTSUP, std::strerror(ENOTSUP)};
}

// Counts from the clock's own arbitrary starting point, so only the difference between two
// readings means anything; changing the wall clock does not move it.
double LiveCloudClock::now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void LiveCloudClock::pause(double seconds) {
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

CloudClock &liveCloudClock() {
  static LiveCloudClock clock;
  return clock;
}

} // namespace baylark
