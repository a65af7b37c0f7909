#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

#include "AppModel.h"
#include "Prefs.h"
#include "TrendsFixture.h"
#include "TrendsPresenter.h"
#include "support/ArrangeModel.h"
#include "support/GuiApplication.h"
#include "support/QuickView.h"
#include "support/WindowDriver.h"

Q_IMPORT_QML_PLUGIN(Baylark_KitPlugin)
Q_IMPORT_QML_PLUGIN(Baylark_SharedPlugin)
Q_IMPORT_QML_PLUGIN(Baylark_TrendsPlugin)

using namespace baylark;

// The Storage Weather view offscreen over a model of fakes and a monitor of its own, with the
// presenter made as the window makes it.
namespace {

int countNamed(QQuickItem *item, const QString &name) {
  int count = item->objectName() == name && item->isVisible();
  for (QQuickItem *child : item->childItems())
    count += countNamed(child, name);
  return count;
}

class TrendsViews : public ::testing::Test {
protected:
  static void SetUpTestSuite() { bltest::guiApplication(); }

  // The user turns the switch on; its handler runs and the view comes to rest.
  void switchOn(QQuickItem *toggle) {
    toggle->setProperty("checked", true);
    QMetaObject::invokeMethod(toggle, "toggled");
    ui.atRest();
  }

  // The presenter and its monitor over the fixture; `empty`: no history, no readable volume.
  void make(bool empty = false) {
    fixture = std::make_unique<bltest::TrendsFixture>(fakes, empty);
    model = std::make_unique<AppModel>(fixture->modelEnv());
    fakes.executor->runUntilIdle();
    bltest::arrange(*model).setPhase(Phase::home());
    monitor = std::make_unique<StorageMonitor>(fixture->monitorEnv());
    QObject::connect(monitor.get(), &StorageMonitor::historyChanged, [this] { ++historyChanges; });
    presenter = std::make_unique<TrendsPresenter>(*model, *monitor, login());
  }
  // The autostart entry: each change remembered, answered with `loginError`; never enabled.
  LoginItem login() {
    return {[this](bool on) {
              logins.push_back(on);
              return loginError;
            },
            [] { return false; }};
  }
  std::unique_ptr<QQuickView> show() {
    bltest::useAppearance("light");
    auto view =
        bltest::loadView(QStringLiteral("qrc:/qt/qml/Baylark/Trends/TrendsView.qml"),
                         {{"presenter", QVariant::fromValue(presenter.get())}}, {900, 1400});
    EXPECT_EQ(view->status(), QQuickView::Ready);
    view->show();
    shown = view.get();
    ui.atRest();
    return view;
  }
  QString text(QQuickView &view, const char *name) {
    QQuickItem *item = bltest::findVisibleItem(view.rootObject(), name);
    EXPECT_TRUE(item) << name;
    return item ? item->property("text").toString() : QString();
  }
  bool visible(QQuickView &view, const char *name) {
    QQuickItem *item = bltest::findItem(view.rootObject(), name);
    EXPECT_TRUE(item) << name;
    return item && item->isVisible();
  }

  ~TrendsViews() override {
    presenter.reset();
    monitor.reset();
    model.reset();
    fakes.executor->discardPending();
  }

  bltest::FakeModelEnv fakes;
  std::unique_ptr<bltest::TrendsFixture> fixture;
  std::unique_ptr<AppModel> model;
  std::unique_ptr<StorageMonitor> monitor;
  std::unique_ptr<TrendsPresenter> presenter;
  QQuickView *shown = nullptr;
  bltest::WindowDriver ui{[this] { return shown; }, fakes.executor.get()};
  int historyChanges = 0;
  std::vector<bool> logins;
  int loginError = 0;
};

} // namespace

TEST_F(TrendsViews, EveryAppearTakesOneSampleAndShowsTheWeather) {
  make();
  const size_t before = monitor->history().samples.size();
  {
    auto view = show();
    EXPECT_EQ(historyChanges, 1);
    EXPECT_EQ(monitor->history().samples.size(), before + 1);
    EXPECT_EQ(text(*view, "headline"), "Full in about 78 days");
    EXPECT_EQ(presenter->weatherSymbol(), "cloud.rain.fill");
    EXPECT_TRUE(text(*view, "detail").startsWith("Your computer loses about "));
    EXPECT_TRUE(visible(*view, "latestFree"));
    EXPECT_EQ(presenter->latestFree(), "120 GB");
    EXPECT_TRUE(visible(*view, "headroomCard"));
    EXPECT_TRUE(visible(*view, "freeSpaceChart"));
    EXPECT_FALSE(visible(*view, "chartPlaceholder"));
    EXPECT_EQ(countNamed(view->rootObject(), "growthRow"), 4);
    EXPECT_FALSE(visible(*view, "growthEmpty"));
    EXPECT_FALSE(visible(*view, "measuringSpinner"));
    EXPECT_EQ(text(*view, "growthPath"), "~/.cache");
  }
  // Shown again: one more sample, no more.
  auto again = show();
  EXPECT_EQ(historyChanges, 2);
  EXPECT_EQ(monitor->history().samples.size(), before + 2);
}

TEST_F(TrendsViews, AnEmptyHistoryAndAnUnreadableVolumeShowThePlaceholders) {
  make(true);
  auto view = show();
  EXPECT_EQ(historyChanges, 0); // nothing to sample
  EXPECT_EQ(text(*view, "headline"), "Gathering data");
  EXPECT_EQ(presenter->weatherSymbol(), "cloud.sun.fill");
  EXPECT_FALSE(visible(*view, "latestFree"));
  EXPECT_FALSE(visible(*view, "headroomCard"));
  EXPECT_TRUE(visible(*view, "chartPlaceholder"));
  EXPECT_FALSE(visible(*view, "freeSpaceChart"));
  EXPECT_EQ(text(*view, "growthEmpty"),
            "Baylark measures the folders that usually grow once a day, in the background.");
  EXPECT_EQ(countNamed(view->rootObject(), "growthRow"), 0);
  // The cards after the missing headroom card keep their places in the stagger.
  EXPECT_EQ(presenter->chartIndex(), 1);
  EXPECT_EQ(presenter->growthIndex(), 2);
  EXPECT_EQ(presenter->settingsIndex(), 3);
}

TEST_F(TrendsViews, RevealHandsTheRecordedPathAsItIs) {
  make();
  // A watched folder whose name holds a newline and starts with "-" (the history file keeps
  // UTF-8 names only).
  const std::string odd = "/home/tester/-odd\nname";
  StorageHistory history = StorageHistory::load(fixture->historyFile);
  history.folders.front().sizes[odd] = 1;
  history.folders.back().sizes[odd] = 90'000'000'000;
  ASSERT_EQ(history.save(fixture->historyFile), 0);
  monitor = std::make_unique<StorageMonitor>(fixture->monitorEnv());
  presenter = std::make_unique<TrendsPresenter>(*model, *monitor, LoginItem::system());
  auto view = show();
  EXPECT_EQ(text(*view, "growthPath"), QStringLiteral("~/-odd?name"));
  QQuickItem *reveal = bltest::findVisibleItem(view->rootObject(), "revealButton");
  ASSERT_TRUE(reveal);
  QMetaObject::invokeMethod(reveal, "clicked");
  ASSERT_EQ(fakes.revealed->size(), 1u);
  EXPECT_EQ(fakes.revealed->front(), odd);
}

TEST_F(TrendsViews, TheSwitchesSayWhyAChangeDidNotTake) {
  make();
  fixture->notifications->granted = false;
  loginError = EROFS;
  auto view = show();
  QQuickItem *alerts = bltest::findItem(view->rootObject(), "alertsToggle");
  QQuickItem *login = bltest::findItem(view->rootObject(), "openAtLoginToggle");
  ASSERT_TRUE(alerts && login);
  EXPECT_FALSE(alerts->property("checked").toBool());

  // The user turns alerts on; no notification server answers.
  switchOn(alerts);
  EXPECT_FALSE(alerts->property("checked").toBool());
  EXPECT_FALSE(fakes.prefs->notificationsEnabled());
  EXPECT_EQ(presenter->alertsMessage(), "No notification service answered, so alerts stay off.");

  // The autostart folder is read-only: one call, the switch back off, the reason shown.
  switchOn(login);
  EXPECT_EQ(logins, std::vector<bool>{true});
  EXPECT_FALSE(login->property("checked").toBool());
  EXPECT_EQ(presenter->loginMessage(),
            "Baylark could not change its autostart entry: Read-only file system");
  EXPECT_EQ(countNamed(view->rootObject(), "switchMessage"), 2);

  // Alerts granted now: on, stored, the message gone.
  fixture->notifications->granted = true;
  switchOn(alerts);
  EXPECT_TRUE(alerts->property("checked").toBool());
  EXPECT_TRUE(fakes.prefs->notificationsEnabled());
  EXPECT_EQ(presenter->alertsMessage(), "");
}
