#include "core/rules/FixtureSupport.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/Pidfd.h"
#include "support/TempDir.h"

namespace bltest {

namespace {
constexpr auto step = std::chrono::milliseconds(50);
} // namespace

std::string fixtureToolPath() { return BL_FIXTURE_TOOL; }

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
  for (;;) {
    std::ifstream file(path);
    pid_t pid = 0;
    if (file >> pid && pid > 0)
      return pid;
    std::this_thread::sleep_for(step);
  }
}

// The fixture tool forks without exec, so the pid file's path (unique to the test's temp folder)
// is on the command line of each of its processes. A pid the system handed to another process
// after the fixture ended is not it: the suite runs side by side, and pids come round quickly.
bool stillRuns(pid_t pid, const std::string &pidFile) {
  const std::string folder = "/proc/" + std::to_string(pid);
  std::ifstream statFile(folder + "/stat");
  const std::string stat{std::istreambuf_iterator<char>(statFile), {}};
  // The state follows the command name, which ends at the last ')'.
  const size_t nameEnd = stat.rfind(')');
  if (nameEnd == std::string::npos || nameEnd + 2 >= stat.size() || stat[nameEnd + 2] == 'Z')
    return false;
  std::ifstream file(folder + "/cmdline", std::ios::binary);
  const std::string commandLine{std::istreambuf_iterator<char>(file), {}};
  return commandLine.find(pidFile) != std::string::npos;
}

bool fixtureChildEnded(const std::string &pidFile) {
  const pid_t pid = waitForPidFile(pidFile);
  if (pid <= 0)
    return false;
  while (stillRuns(pid, pidFile))
    std::this_thread::sleep_for(step);
  return true;
}

void stopFixtureChild(const std::string &pidFile) {
  const pid_t pid = waitForPidFile(pidFile);
  if (pid > 0)
    baylark::pidfd::signalIfStill(pid, SIGKILL, [&] { return stillRuns(pid, pidFile); });
}

} // namespace bltest
