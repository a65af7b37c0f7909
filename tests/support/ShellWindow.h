#pragma once
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>

#include "AppModel.h"
#include "Shell.h"
#include "support/Appearance.h"
#include "support/FakeModelEnv.h"
#include "support/LiveShellServices.h"
#include "support/WidgetsWindow.h"
#include "support/WindowDriver.h"

namespace bltest {

// The application's main window over a model of fakes, worked as a user works it. A window
// test's fixture derives from it beside its gtest base, sets up the fakes, then makes the model
// and the Shell. Linking bl_shell_window brings the window's QML modules in.
class ShellWindow {
protected:
  // The application on the display the test runs in, or on `platform`, before every Qt object.
  explicit ShellWindow(const char *platform = nullptr);
  ~ShellWindow();
  ShellWindow(const ShellWindow &) = delete;
  ShellWindow &operator=(const ShellWindow &) = delete;

  // The model over `env` and the Shell over the model and `services` (the live ones unless the
  // test gave its own first).
  void makeShell(baylark::ModelEnv env);
  void makeShell() { makeShell(fakes.env()); }
  // The main window made as the application makes it, not shown yet.
  void openWindow();
  // The main window made and shown on the display, not made the active one yet.
  void showWindow();
  // The model at home, then a scan of `target` (its scanners scripted by the test) run until
  // the model is ready.
  ::testing::AssertionResult scanned(const baylark::ScanTarget &target);
  // The Shell, the window and the model gone and the jobs they left dropped: a fixture whose
  // own members must outlive them calls it first.
  void close();

  // The first item of that name in the window.
  QQuickItem *item(const QString &name, Seen seen = Seen::itself) const {
    return ui.find(name, seen);
  }
  QQuickItem *item(const char *name, Seen seen = Seen::itself) const {
    return item(QString::fromUtf8(name), seen);
  }
  // The screen of that sidebar title, reached by its row and at rest.
  void clickSidebar(const char *title);
  // The screen of that sidebar title, reached by the keys alone and at rest: Tab to the sidebar,
  // Home and Down to its row, Return. The row's position; nothing when no row has that title or
  // Tab never reaches the sidebar.
  std::optional<int> returnOnSidebarRow(const QString &title);
  QString route() const { return shell->windowModel().route(); }
  // The picture at rest, saved as `file` beside the test program (in its build folder).
  void shot(const std::string &file);
  // The settings window opened by Ctrl+, as a user opens it, shown; nullptr when it never shows.
  QQuickWindow *openSettings();
  // A driver of another window of the shell's (the settings), its jobs run as the main window's.
  WindowDriver driverOf(QQuickWindow *shown) {
    return WindowDriver{[shown] { return shown; }, fakes.executor.get()};
  }
  // The object name of the item that has the keys.
  QString focused() const;
  // Tabs on until the item named `name` has the keys; false after `most` presses.
  bool tabTo(const QString &name, int most = 40);
  // Typed, then past the pause the search waits for (in the executor's time) and at rest.
  void type(const std::string &text);
  // The fakes' clock `days` days back, as a file's time.
  int64_t daysAgo(int days) const {
    return static_cast<int64_t>(fakes.executor->wallClock()) - days * 86'400;
  }

  QGuiApplication *application;
  FakeModelEnv fakes;
  std::unique_ptr<LiveShellServices> services;
  std::unique_ptr<baylark::AppModel> model;
  std::unique_ptr<QQmlEngine> engine = std::make_unique<QQmlEngine>();
  std::unique_ptr<baylark::shell::Shell> shell;
  QQuickWindow *window = nullptr;
  WindowDriver ui{[this] { return window; }, fakes.executor.get()};
};

// A window test run once in each appearance its parameter names ("light", "dark").
class ShellWindowIn : public ::testing::TestWithParam<const char *>, protected ShellWindow {
protected:
  ShellWindowIn() { useAppearance(GetParam()); }
  std::string appearance() const { return GetParam(); }
  // The picture at rest, saved as "<name>-<appearance>.png" beside the test program.
  void shot(const std::string &name) { ShellWindow::shot(name + "-" + appearance() + ".png"); }
  // The confirmation that the button `button` opens, shot as `name`, then cancelled by the keys
  // alone: Tab from its focused confirm button to Cancel, where Return cancels.
  void cancelByKeys(const char *button, const std::function<bool()> &confirming,
                    const std::string &name) {
    ui.click(item(button, Seen::shown));
    ASSERT_TRUE(confirming());
    shot(name);
    ui.key(Qt::Key_Tab);
    ui.key(Qt::Key_Return);
    EXPECT_FALSE(confirming());
  }
};

// A scan started from the home screen has ended, ready or failed.
inline bool scanEnded(const baylark::Phase &phase) {
  using Kind = baylark::Phase::Kind;
  const Kind kind = phase.kind();
  return kind != Kind::home && kind != Kind::scanning && kind != Kind::analyzing;
}

} // namespace bltest
