#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "FakeStatusNotifierWatcher.h"
#include "XWindows.h"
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
