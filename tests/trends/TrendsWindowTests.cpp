#include <gtest/gtest.h>

#include <QTest>
#include <functional>

#include "Prefs.h"
#include "StorageMonitor.h"
#include "TrendsFixture.h"
#include "support/FakeHome.h"
#include "support/ShellWindow.h"
#include "support/WaitUntil.h"

using namespace baylark;

// Storage Weather in the real window, under an X server of its own, reached as a user reaches
// it: the home screen's forecast card, the link "baylark://trends" and the sidebar's row, then
// keys with no click before. Each case hands the window a monitor over its fixture and runs in
// a home of its own, so the cases pass together as alone. Screenshots go under the build folder.
namespace {

// Each case its own home: the alerts switch one case turns on is stored there. Made before the
// window's fakes, which take their folders from it.
struct OwnHome {
  bltest::ScopedFakeHome home;
};

class TrendsWindow : public ::testing::Test, protected OwnHome, protected bltest::ShellWindow {
protected:
  void open(bool empty, const std::string &appearance) {
    bltest::useAppearance(appearance);
    fakes.prefs->setHasSeenWelcome(true);
    fixture = std::make_unique<bltest::TrendsFixture>(fakes, empty);
    services = std::make_unique<bltest::LiveShellServices>(fixture->monitorEnv());
    makeShell(fixture->modelEnv());
    ASSERT_NO_FATAL_FAILURE(showWindow());
    window->requestActivate();
    ASSERT_TRUE(bltest::waitUntil([&] {
      fakes.executor->runUntilIdle();
      return route() == QStringLiteral("home");
    }));
    ui.atRest();
  }
  ~TrendsWindow() override { close(); }
  void back() {
    model->show(Screen::Kind::explore);
    ui.atRest();
    ASSERT_EQ(route(), QStringLiteral("home"));
  }
  void shot(const std::string &name) {
    ui.screenshot(QStringLiteral(BL_TEST_BINARY_DIR "/") + QString::fromStdString(name + ".png"));
  }
  // Waits for `done` while the window runs; a loaded machine draws slowly.
  bool waitFor(const std::function<bool()> &done) {
    return bltest::waitUntil([&] {
      fakes.executor->runUntilIdle();
      return done();
    });
  }

  std::unique_ptr<bltest::TrendsFixture> fixture;
};

class TrendsWindowLook : public TrendsWindow, public ::testing::WithParamInterface<const char *> {};

} // namespace

TEST_P(TrendsWindowLook, TheCardTheLinkAndTheSidebarOpenStorageWeather) {
  open(false, GetParam());

  // The home screen's forecast card.
  ui.click(item("forecastCard"));
  EXPECT_TRUE(waitFor([&] { return route() == QStringLiteral("trends"); }));
  EXPECT_NE(item("weatherCard"), nullptr);
  back();

  // The sidebar's row.
  ui.click(item("sidebarRow:Storage Weather"));
  EXPECT_TRUE(waitFor([&] { return route() == QStringLiteral("trends"); }));
  back();

  // The link, as a notification or the widget hands it; then keys with no click before.
  shell->openLink(QStringLiteral("baylark://trends"));
  ui.atRest(); // the cards' entrance and the chart's rise end
  ASSERT_EQ(route(), QStringLiteral("trends"));
  QQuickItem *chart = item("freeSpaceChart");
  ASSERT_NE(chart, nullptr);
  EXPECT_TRUE(waitFor([&] { return chart->property("rise").toDouble() == 1.0; }));
  EXPECT_EQ(item("chartPlaceholder"), nullptr);
  EXPECT_NE(item("headroomCard"), nullptr);
  shot(std::string("trends-") + GetParam());

  QQuickItem *scroll = item("trendsScroll");
  ASSERT_NE(scroll, nullptr);
  ui.key(Qt::Key_End);
  ui.atRest();
  EXPECT_GT(scroll->property("contentY").toDouble(), 0);
  // The alerts switch, clicked: the notification center grants, the switch stays on.
  QQuickItem *alerts = item("alertsToggle");
  ui.click(alerts);
  EXPECT_TRUE(waitFor([&] { return fakes.prefs->notificationsEnabled(); }));
  EXPECT_TRUE(alerts->property("checked").toBool());
  ui.atRest();
  shot(std::string("trends-bottom-") + GetParam());
  ui.key(Qt::Key_Home);
  ui.atRest();
  EXPECT_EQ(scroll->property("contentY").toDouble(), 0);
}

INSTANTIATE_TEST_SUITE_P(Appearances, TrendsWindowLook, ::testing::Values("light", "dark"));

TEST_F(TrendsWindow, AFirstLaunchShowsThePlaceholders) {
  open(true, "light");
  ui.click(item("sidebarRow:Storage Weather"));
  ui.atRest();
  ASSERT_EQ(route(), QStringLiteral("trends"));
  EXPECT_NE(item("chartPlaceholder"), nullptr);
  EXPECT_EQ(item("freeSpaceChart"), nullptr);
  EXPECT_EQ(item("headroomCard"), nullptr);
  EXPECT_NE(item("growthEmpty"), nullptr);
  shot("trends-empty-light");
}

// The disk's free space moved since the window read it: Storage Weather, reached by the keys,
// reads it again, and the sidebar's row of the volume shows the same figure as the screen, in
// either appearance.
TEST_P(TrendsWindowLook, TheSidebarsVolumeFigureIsTheScreensOwn) {
  open(false, GetParam());
  const uint64_t now = 118'300'000'000;
  for (baylark::VolumeInfo &volume : fakes.volumes->volumes) {
    volume.freeStatfs = volume.available = volume.availableForImportantUsage = now;
  }
  ASSERT_TRUE(returnOnSidebarRow(QStringLiteral("Storage Weather")));
  ASSERT_TRUE(waitFor([&] { return route() == QStringLiteral("trends"); }));
  ui.atRest();
  QQuickItem *row = item("sidebarRow:Computer");
  ASSERT_NE(row, nullptr);
  const QString sidebar = bltest::findItem(row, "rowBytes")->property("text").toString();
  EXPECT_EQ(sidebar, QStringLiteral("118 GB"));
  EXPECT_EQ(shell->windowModel().trendsPresenter()->latestFree(), sidebar);
  shot(std::string("trends-sidebar-figure-") + GetParam());
}
