#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QSystemTrayIcon>
#include <QTest>
#include <filesystem>

#include "FakeStatusNotifierWatcher.h"
#include "Prefs.h"
#include "support/ShellWindow.h"
#include "support/ShownTree.h"
#include "support/TreeBuilder.h"
#include "support/WaitForWindow.h"
#include "support/WaitUntil.h"

using namespace baylark;
using namespace baylark::shell;
using bltest::findItem;

// The system tray over a private session bus (dbus-run-session) and an X server of its own
// (tests/support/with-xvfb), with a fake StatusNotifierWatcher as the desktop's tray host. Each
// case runs in a process of its own: Qt decides once per process whether the bus has a tray.
namespace {

const std::filesystem::path shots = std::filesystem::path(BL_TEST_BINARY_DIR);

class TrayTest : public ::testing::Test, protected bltest::ShellWindow {
protected:
  TrayTest() {
    Shell::followStoredAppearance(fakes.prefs);
    makeShell();
  }
  ~TrayTest() override { close(); }

  // The window made as a login launch makes it: held back up to ten seconds for a tray.
  void loginLaunch() {
    openWindow();
    shell->holdWindowForTray(10);
    shell->startTray();
  }
  // A login launch past the welcome into the desktop's tray, past its wait for the tray.
  void loginLaunchIntoTheTray() {
    ASSERT_TRUE(watcher.start());
    fakes.prefs->setHasSeenWelcome(true);
    loginLaunch();
    ASSERT_TRUE(bltest::waitUntil([&] { return shell->trayShown(); }));
    fakes.executor->advance(10);
    ui.settle();
  }

  bltest::FakeStatusNotifierWatcher watcher;
};

} // namespace

TEST_F(TrayTest, TheItemRegistersActivateOpensThePanelAndTheKeySwitchesIt) {
  ASSERT_TRUE(watcher.start());
  fakes.prefs->setHasSeenWelcome(true);
  VolumeInfo startup;
  startup.path = fakes.volumes->startup;
  startup.name = fakes.volumes->startupName;
  startup.total = 500'000'000'000;
  startup.freeStatfs = 180'000'000'000;
  startup.availableForImportantUsage = 170'000'000'000;
  fakes.volumes->volumes = {startup};
  openWindow();
  window->show();
  bltest::showTree(*model, bltest::buildTree("/home/tester", {bltest::file("a.bin", 5000)}));
  shell->startTray();
  ASSERT_TRUE(bltest::waitUntil([&] { return shell->trayShown(); }));
  ASSERT_TRUE(bltest::waitUntil([&] { return !watcher.items().isEmpty(); }));
  EXPECT_FALSE(QGuiApplication::quitOnLastWindowClosed()); // closing keeps the process
  // Once the window has drawn, the panel is made ahead and waits hidden for the click.
  ASSERT_TRUE(bltest::waitUntil([&] { return shell->trayPanel() != nullptr; }));
  EXPECT_FALSE(shell->trayPanel()->isVisible());

  // The host's click on the item, after the free space has moved.
  fakes.volumes->volumes[0].availableForImportantUsage = 175'000'000'000;
  bltest::FakeStatusNotifierWatcher::activate(watcher.items().constFirst(), 40, 40);
  ASSERT_TRUE(
      bltest::waitUntil([&] { return shell->trayPanel() && shell->trayPanel()->isVisible(); }));
  QQuickWindow *panel = shell->trayPanel();
  bltest::WindowDriver panelDriver{[panel] { return panel; }, fakes.executor.get()};
  EXPECT_EQ(panel->width(), 280);
  ASSERT_TRUE(bltest::windowExposed(panel));
  EXPECT_EQ(findItem(panel->contentItem(), "trayTitle")->property("text").toString(),
            QString::fromStdString(fakes.env().startupTarget().name));
  // The volumes were read again as the panel opened.
  EXPECT_EQ(findItem(panel->contentItem(), "trayCaption")->property("text").toString(),
            QStringLiteral("175 GB available of 500 GB"));
  EXPECT_TRUE(findItem(panel->contentItem(), "trayBar")->isVisible());
  // The main window's views get the same reading once the panel has drawn.
  EXPECT_TRUE(bltest::waitUntil([&] { return model->volumes() == fakes.volumes->volumes; }));
  for (const bool dark : {false, true}) {
    fakes.prefs->setAppearance(dark ? AppearanceChoice::dark : AppearanceChoice::light);
    panelDriver.screenshot(QString::fromStdString(
        (shots / (dark ? "tray-panel-dark.png" : "tray-panel-light.png")).string()));
  }

  // "Storage Weather…" brings the window forward on the trends screen.
  shell->trayPresenter().openMain(QStringLiteral("trends"));
  EXPECT_EQ(model->screen().kind, Screen::Kind::trends);

  // The key switched off: the icon goes and the open panel closes; on again, it comes back.
  shell->openTrayPanel(QPoint(10, 10));
  fakes.prefs->setShowMenuBarItem(false);
  EXPECT_FALSE(shell->trayShown());
  EXPECT_FALSE(panel->isVisible());
  EXPECT_TRUE(QGuiApplication::quitOnLastWindowClosed());
  fakes.prefs->setShowMenuBarItem(true);
  EXPECT_TRUE(shell->trayShown());
}

TEST_F(TrayTest, ALoginLaunchWithATrayOpensNoWindowAndLeavesTheModelIdle) {
  ASSERT_NO_FATAL_FAILURE(loginLaunchIntoTheTray());
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(model->phase().kind(), Phase::Kind::idle);
  // No window draws at a login launch: the panel is made ahead all the same, hidden.
  ASSERT_NE(shell->trayPanel(), nullptr);
  EXPECT_FALSE(shell->trayPanel()->isVisible());
  // "Open Baylark" brings the window, and with it the model's start.
  shell->trayPresenter().openMain(QStringLiteral("explore"));
  ui.settle();
  EXPECT_TRUE(window->isVisible());
  EXPECT_NE(model->phase().kind(), Phase::Kind::idle);

  // Closing the window keeps the tray; the tray going away then brings the window back.
  window->close();
  ui.settle();
  EXPECT_FALSE(window->isVisible());
  watcher.stop();
  EXPECT_TRUE(bltest::waitUntil([&] { return window->isVisible(); }));
  EXPECT_FALSE(shell->trayShown());
}

TEST_F(TrayTest, ALoginLaunchWithoutATrayShowsTheWindowAfterItsWait) {
  loginLaunch();
  ui.settle();
  EXPECT_FALSE(shell->trayShown());
  EXPECT_FALSE(window->isVisible());
  fakes.executor->advance(10);
  ui.settle();
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(QGuiApplication::quitOnLastWindowClosed());
}

TEST_F(TrayTest, ALoginLaunchWithTheIconOffShowsTheWindow) {
  ASSERT_TRUE(watcher.start());
  fakes.prefs->setShowMenuBarItem(false);
  loginLaunch();
  fakes.executor->advance(10);
  ui.settle();
  EXPECT_FALSE(shell->trayShown());
  EXPECT_TRUE(window->isVisible());
}

TEST_F(TrayTest, FreeUpSpaceBeforeAScanHandsTheModelTheReclaimLink) {
  openWindow();
  window->show();
  ui.settle();
  ASSERT_NE(model->phase().kind(), Phase::Kind::ready);
  const Phase before = model->phase();
  shell->trayPresenter().openMain(QStringLiteral("reclaim"));
  ui.settle();
  // The model decided: no reclaim screen without results.
  EXPECT_NE(model->screen().kind, Screen::Kind::reclaim);
}

// After a login launch the model has not started: the tray's Free Up Space starts it, scans what
// that screen needs and opens it once the scan is done, as it does after the window's start.
TEST_F(TrayTest, FreeUpSpaceAfterALoginLaunchScansAndOpensFreeUpSpace) {
  fakes.scanners->push(
      {{}, bltest::buildTree(fakes.user->home, {bltest::file("a.bin", 5'000'000)}), std::nullopt});
  ASSERT_NO_FATAL_FAILURE(loginLaunchIntoTheTray());
  ASSERT_FALSE(window->isVisible());
  ASSERT_EQ(model->phase().kind(), Phase::Kind::idle);

  shell->trayPresenter().openMain(QStringLiteral("reclaim"));
  ui.settle();
  EXPECT_TRUE(window->isVisible());
  ASSERT_EQ(fakes.scanners->jobs.size(), 1u) << "the scan Free Up Space needs";
  EXPECT_EQ(fakes.scanners->jobs[0]->path, fakes.user->home);
  ASSERT_TRUE(bltest::waitUntil([&] {
    fakes.executor->runUntilIdle();
    return model->phase().kind() == Phase::Kind::ready;
  }));
  ui.atRest();
  EXPECT_EQ(model->screen().kind, Screen::Kind::reclaim);
  EXPECT_EQ(route(), QStringLiteral("reclaim"));
  for (const bool dark : {false, true}) {
    fakes.prefs->setAppearance(dark ? AppearanceChoice::dark : AppearanceChoice::light);
    ui.atRest();
    ui.screenshot(QString::fromStdString((shots / (dark ? "tray-reclaim-after-login-dark.png"
                                                        : "tray-reclaim-after-login-light.png"))
                                             .string()));
  }
}
