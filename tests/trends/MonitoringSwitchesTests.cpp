/*
 * Checks the services behind the alerts and login switches: a flip asks the system, and the switch
 * must end on the state that really holds, with a message if the change was refused. Fakes cover
 * the answers that come at once, while a real bus and a real read-only folder cover failures from
 * the system itself. The stored preference or entry is checked along with the switch, as the two
 * must agree.
 */
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <cerrno>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>

#include "DBusNotificationCenter.h"
#include "Kit/SwitchController.h"
#include "MonitorSwitches.h"
#include "Prefs.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "support/AsNobody.h"
#include "support/MonitorFakes.h"
#include "support/TempDir.h"

using namespace baylark;

namespace {

const TextContext english;
const std::string refusedAlerts = "No notification service answered, so alerts stay off.";

// Counts the center's permission requests.
class CountingCenter final : public NotificationCenter {
public:
  bool granted = false;
  int requests = 0;
  void add(const NotificationRequest &) override {}
  // Answers before returning, so a flip that uses this center is settled as soon as flip returns
  // and the test needs no event loop.
  void requestAuthorization(std::function<void(bool)> done) override {
    ++requests;
    done(granted);
  }
  void setLinkHandler(std::function<void(const std::string &)>) override {}
};

} // namespace

TEST(MonitoringSwitches, AlertsAskTheCenterOnlyToTurnOn) {
  auto prefs = std::make_shared<Prefs>();
  auto center = std::make_shared<CountingCenter>();
  // The first three flags are the starting state, the flip and the center's answer; the rest is
  // what must hold afterwards. In the second row the switch goes from false to a wanted true, is
  // denied, and ends with value and preference false after one request.
  const struct Case {
    const char *name;
    bool initial, wanted, granted;
    bool value, stored;
    int requests;
    std::string message;
  } cases[] = {
      {"granted", false, true, true, true, true, 1, ""},
      {"denied: off, stored false, the reason", false, true, false, false, false, 1, refusedAlerts},
      {"off never asks", true, false, true, false, false, 0, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The preferences and the center are shared by the rows, so each row resets them before it
    // starts.
    prefs->setNotificationsEnabled(c.initial);
    center->granted = c.granted;
    center->requests = 0;
    SwitchController alerts(c.initial, alertsSwitchService(prefs, center, english));
    alerts.flip(c.wanted);
    EXPECT_EQ(alerts.value(), c.value);
    EXPECT_EQ(prefs->notificationsEnabled(), c.stored);
    EXPECT_EQ(center->requests, c.requests);
    EXPECT_EQ(alerts.message(), c.message);
  }
  // A missing center counts as a refusal and gives the same message.
  SwitchController noCenter(false, alertsSwitchService(prefs, nullptr, english));
  noCenter.flip(true);
  EXPECT_FALSE(noCenter.value());
  EXPECT_EQ(noCenter.message(), refusedAlerts);
}

TEST(MonitoringSwitches, NoNotificationServerOnTheBusKeepsAlertsOff) {
  // dbus-run-session gives this program a bus with nobody owning the notification name.
  auto center = std::make_shared<DBusNotificationCenter>();
  auto prefs = std::make_shared<Prefs>();
  // The preference starts as true although the switch starts off, so finding it false at the end
  // proves that the refusal was written.
  prefs->setNotificationsEnabled(true);
  SwitchController alerts(false, alertsSwitchService(prefs, center, english));
  alerts.flip(true);
  // The answer comes through the event loop, which must be run by hand here. The deadline keeps a
  // lost answer from hanging the test.
  const QDeadlineTimer deadline(30'000);
  while (alerts.isPending() && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_FALSE(alerts.value());
  EXPECT_FALSE(prefs->notificationsEnabled());
  EXPECT_EQ(alerts.message(), refusedAlerts);
}

TEST(MonitoringSwitches, AFailedLoginChangeShowsTheRealStateWithOneCall) {
  int calls = 0;
  bool entry = false;
  // The first function makes the change and returns an error number, with 0 for success; the
  // second reads the real state.
  const LoginItem failing{[&](bool) {
                            ++calls;
                            return EACCES;
                          },
                          [&] { return entry; }};
  SwitchController login(false, loginSwitchService(failing, english));
  login.flip(true);
  // A count of one shows that the switch went back by reading the entry, not by making a second
  // change to undo the first.
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(login.value());
  EXPECT_EQ(login.message(), "Baylark could not change its autostart entry: Permission denied");

  const LoginItem working{[&](bool on) {
                            ++calls;
                            entry = on;
                            return 0;
                          },
                          [&] { return entry; }};
  SwitchController ok(false, loginSwitchService(working, english));
  ok.flip(true);
  EXPECT_TRUE(ok.value());
  EXPECT_TRUE(entry);
  EXPECT_EQ(ok.message(), "");
}

TEST(MonitoringSwitches, AReadOnlyAutostartFolderKeepsTheUsersEntry) {
  // The user switched the entry off on their desktop; turning it on here fails and the
  // correction must not remove it.
  const std::string folder = paths::xdgConfigHome() + "/autostart";
  ASSERT_TRUE(paths::makeFolders(folder));
  const std::string disabled = "[Desktop Entry]\nType=Application\nExec=baylark --autostart\n"
                               "Hidden=true\n";
  bltest::writeFile(loginItemPath(), disabled);
  // All the checks are folded into one bool, because that is all that asNobody hands back.
  const auto attempt = [&] {
    int calls = 0;
    LoginItem counted = LoginItem::system();
    // The capture copies the real function before the member is replaced, so the wrapper calls the
    // system's change and not itself.
    counted.change = [&calls, change = counted.change](bool on) {
      ++calls;
      return change(on);
    };
    SwitchController login(openAtLogin(), loginSwitchService(counted, english));
    login.flip(true);
    return calls == 1 && !login.value() &&
           login.message() == "Baylark could not change its autostart entry: Permission denied" &&
           bltest::readFile(loginItemPath()) == disabled;
  };
  // Another user must be able to pass through each folder down to this one. With a home of /home/u
  // and a folder /home/u/.config/autostart, the three paths from /home/u down are opened and the
  // shorter /home is left alone.
  for (std::string p = folder; p.size() > 1; p = parentFolder(p))
    if (p.size() >= std::string(std::getenv("HOME")).size())
      ::chmod(p.c_str(), 0755);
  ::chmod(folder.c_str(), 0555);
  std::optional<bool> answer = bltest::asNobody(attempt);
  // Root is not held back by the folder's mode, so running the attempt directly proves something
  // only for an ordinary user.
  if (!answer && ::geteuid() != 0)
    answer = attempt();
  ::chmod(folder.c_str(), 0700);
  // The folder is writable again before this point, because the skip leaves the test at once.
  if (!answer)
    GTEST_SKIP() << "needs an ordinary user (or root dropping to nobody) to be refused";
  EXPECT_TRUE(*answer);
}
