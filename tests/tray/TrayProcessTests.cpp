#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "FakeStatusNotifierWatcher.h"
#include "XWindows.h"
#include "support/TempDir.h"
#include "support/TestProcess.h"

extern char **environ;

// The real program under a private session bus (dbus-run-session) and an X server of its own
// (tests/support/with-xvfb), its window closed as a window manager closes it: with a tray host
// on the bus the process stays in the tray, without one it ends with status 0.
namespace {

std::vector<std::string> inheritedEnvironment() {
  std::vector<std::string> environment;
  for (char **variable = environ; *variable; ++variable)
    environment.emplace_back(*variable);
  environment.emplace_back("ASAN_OPTIONS=detect_leaks=0");
  return environment;
}

struct Case {
  const char *name;
  bool tray;
};

void PrintTo(const Case &c, std::ostream *out) { *out << c.name; }

class ClosingTheWindow : public ::testing::TestWithParam<Case> {};

} // namespace

TEST_P(ClosingTheWindow, KeepsTheProcessWithATrayAndEndsItWithout) {
  bltest::FakeStatusNotifierWatcher watcher;
  if (GetParam().tray) {
    ASSERT_TRUE(watcher.start());
  }
  bltest::TestProcess baylark({BL_BAYLARK, "--limited"}, inheritedEnvironment());
  const auto window = bltest::waitForShownWindow(baylark.pid());
  ASSERT_TRUE(window) << "the main window never showed";
  if (GetParam().tray) {
    // The tray item registers however long a loaded machine takes.
    while (watcher.items().isEmpty())
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(bltest::askToClose(*window));
  if (GetParam().tray) {
    // The window goes; the process lives on with its icon (nothing but a kill ends it here).
    EXPECT_TRUE(bltest::waitUntilNoneShown(baylark.pid()));
    EXPECT_FALSE(baylark.waitForEnd(3)) << "status " << baylark.exitStatus().value_or(-1);
  } else {
    baylark.waitForEnd();
    EXPECT_EQ(baylark.exitStatus(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Tray, ClosingTheWindow,
                         ::testing::Values(Case{"withTray", true}, Case{"withoutTray", false}),
                         [](const auto &info) { return std::string(info.param.name); });

namespace {

// Whether `pid` has `path` open.
bool holdsOpen(pid_t pid, const std::string &path) {
  std::error_code error;
  for (const auto &entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error))
    if (std::filesystem::read_symlink(entry.path(), error) == path)
      return true;
  return false;
}

// Whether another process holds the lock file at `path`.
bool lockedElsewhere(const std::string &path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  const bool taken = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return taken;
}

} // namespace

// The application quits while a change of its settings waits for their lock, which another
// process (a second session's Baylark) holds for a second: the process ends only once the change
// is in the file. The change is the recent scan that a scan's end stores.
TEST(QuittingTheApplication, WritesTheChangeThatWaitedForTheSettingsLock) {
  const std::string file = std::string(std::getenv("XDG_CONFIG_HOME")) + "/Baylark/Baylark.conf";
  bltest::writeFile(file, "[General]\nhasSeenWelcome=true\n");
  bltest::TempDir scanned;
  bltest::writeFile(scanned / "a.bin", "a");
  bltest::TestProcess holder(
      {"/usr/bin/flock", "--no-fork", "-x", file + ".flock", "/usr/bin/sleep", "1000"},
      inheritedEnvironment());
  while (!lockedElsewhere(file + ".flock"))
    ASSERT_TRUE(holder.isAlive()) << "flock(1) ended";
  const auto taken = std::chrono::steady_clock::now();

  bltest::TestProcess baylark({BL_BAYLARK, "--limited", "--scan=" + scanned.path()},
                              inheritedEnvironment());
  // The scan's end stores the recent scan: its write waits for the lock, its lock file open.
  while (!holdsOpen(baylark.pid(), file + ".flock")) {
    ASSERT_TRUE(baylark.isAlive()) << "ended before it stored the scan";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(::kill(baylark.pid(), SIGTERM), 0); // quits as Quit does
  std::this_thread::sleep_until(taken + std::chrono::seconds(1));
  holder.kill();
  baylark.waitForEnd();
  EXPECT_EQ(baylark.exitStatus(), 0);
  const std::string text = bltest::readFile(file);
  EXPECT_NE(text.find("lastScans="), std::string::npos) << text;
  EXPECT_NE(text.find(scanned.path()), std::string::npos) << text;
  EXPECT_NE(text.find("hasSeenWelcome=true"), std::string::npos) << text;
  std::filesystem::remove(file);
}
