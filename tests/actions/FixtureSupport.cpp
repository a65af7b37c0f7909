/*
 * Splits and predicts a fixture's output, and follows the child processes it leaves behind. A
 * child is known by the pid it writes to a file, so the calls given a pid file first poll for that
 * pid, then wait for the process or kill it. Each poll has its own deadline, so fixtureChildEnded
 * can take about 20 s.
 */
#include "actions/FixtureSupport.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

#include "support/TempDir.h"

namespace bltest {

namespace {
constexpr auto patience = std::chrono::seconds(10);
constexpr auto step = std::chrono::milliseconds(50);
} // namespace

std::string fixtureToolPath() { return BL_FIXTURE_TOOL; }

// A final NUL adds no empty record, but two in a row do: a, NUL, NUL, b gives "a", "" and "b".
std::vector<std::string> splitNul(const std::string &text) {
  std::vector<std::string> records;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\0', start);
    if (end == std::string::npos) {
      records.push_back(text.substr(start));
      break;
    }
    records.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return records;
}

std::string patternBytes(size_t count) {
  std::string bytes(count, '\0');
  for (size_t i = 0; i < count; ++i)
    bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

pid_t waitForPidFile(const std::string &path) {
  const auto until = std::chrono::steady_clock::now() + patience;
  while (std::chrono::steady_clock::now() < until) {
    std::ifstream file(path);
    pid_t pid = 0;
    if (file >> pid && pid > 0)
      return pid;
    std::this_thread::sleep_for(step);
  }
  return 0;
}

bool stillRuns(pid_t pid) {
  // Only ESRCH means gone; a refused signal still proves that the process exists.
  if (::kill(pid, 0) != 0 && errno == ESRCH)
    return false;
  // A zombie accepts signal 0 until it is reaped, so the state field decides; an unreadable stat
  // counts as running.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string pidText, name, state;
  return !(stat >> pidText >> name >> state && state == "Z");
}

bool waitUntilGone(pid_t pid) {
  const auto until = std::chrono::steady_clock::now() + patience;
  while (std::chrono::steady_clock::now() < until) {
    if (!stillRuns(pid))
      return true;
    std::this_thread::sleep_for(step);
  }
  return false;
}

bool fixtureChildEnded(const std::string &pidFile) {
  const pid_t pid = waitForPidFile(pidFile);
  return pid > 0 && waitUntilGone(pid);
}

void stopFixtureChild(const std::string &pidFile) {
  // A pid of 0 would make kill signal the caller's own process group.
  if (const pid_t pid = waitForPidFile(pidFile); pid > 0)
    ::kill(pid, SIGKILL);
}

} // namespace bltest
