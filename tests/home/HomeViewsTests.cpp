/*
 * Loads the real home, welcome and access views over the harness and checks what they show and
 * what their keys and buttons do to the model. Items are found by object name, input is sent
 * straight to them, and the result is read from the model or the fakes. Time and queued work
 * belong to the fake executor, so tests move the clock themselves. In each test the harness is
 * declared before the view, so the view is destroyed first, while its presenters still exist.
 */
#include <QFont>
#include <QKeyEvent>
#include <QTest>
#include <gtest/gtest.h>

#include "HomeViewHarness.h"
#include "Kit/TypeScale.h"
#include "Prefs.h"
#include "support/ArrangeModel.h"
#include "support/GuiApplication.h"
#include "support/WaitUntil.h"
#include "support/WindowDriver.h"

using namespace baylark;
using bltest::HomeViewHarness;

namespace {

class HomeViews : public ::testing::Test {
protected:
  // The GUI application must exist before the first window is made, so it is set up once ahead of
  // the suite.
  static void SetUpTestSuite() { bltest::guiApplication(); }
  // Records a failure for a missing item but still returns null, because a function with a result
  // cannot use ASSERT.
  static QQuickItem *item(QQuickView &view, const char *name) {
    QQuickItem *found = HomeViewHarness::find(view.rootObject(), name);
    EXPECT_TRUE(found) << name;
    return found;
  }
  // Delivers the key directly to the item and returns after it is handled, so neither window focus
  // nor the event loop plays a part.
  static void press(QQuickItem *target, int key) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
  }
  // Emits the button's signal by name, which runs its handlers without a mouse position. The
  // ASSERT leaves only this helper, not the calling test.
  static void click(QQuickItem *button) {
    ASSERT_TRUE(button);
    QMetaObject::invokeMethod(button, "clicked");
  }
};

} // namespace

TEST_F(HomeViews, TheHomeCaptionsUseTheKitsCaptionSize) {
  HomeViewHarness harness;
  auto view = harness.show("HomeView.qml", "light");
  for (const char *name : {"forecastText", "ghostNote"}) {
    // Asks for a visible item, so that a hidden one of the same name is not measured in its place.
    QQuickItem *caption = HomeViewHarness::find(view->rootObject(), name, true);
    ASSERT_TRUE(caption) << name;
    EXPECT_EQ(caption->property("font").value<QFont>().pixelSize(), TypeScale::caption) << name;
  }
}

TEST_F(HomeViews, HomeShowsTheFixture) {
  HomeViewHarness harness;
  auto view = harness.show("HomeView.qml", "light");
  EXPECT_EQ(HomeViewHarness::textOf(item(*view, "machineName")), "Anna’s Workstation");
  // The fixture loses 2.5 GB a day and has 120 GB left. 44 days use up 110 GB, which leaves a
  // reserve of 10 GB, 2% of the 500 GB total.
  EXPECT_EQ(HomeViewHarness::textOf(item(*view, "forecastText")),
            "Full in about 44 days at this pace");
  EXPECT_TRUE(item(*view, "volumeRing")->isVisible());
  EXPECT_TRUE(item(*view, "lastScanCard")->isVisible());
  EXPECT_FALSE(item(*view, "accessPrompt")->isVisible());
  // The ghost card refreshed on appear, and shows three rows by kind.
  EXPECT_EQ(harness.ghostCollects(), 1);
  EXPECT_TRUE(item(*view, "ghostCard")->isVisible());
  // Lets the view come to rest before the card's contents are checked.
  bltest::WindowDriver([&] { return view.get(); }, harness.fakes.executor.get()).atRest();
  QQuickItem *headroom = item(*view, "freeUpButton");
  ASSERT_TRUE(headroom);
  EXPECT_TRUE(headroom->isVisible());
  // The fixture has 3 GB available for important use, so an offer of 2 GB means the view aims for
  // 5 GB.
  EXPECT_EQ(HomeViewHarness::textOf(headroom), "Free Up 2 GB");
  EXPECT_EQ(HomeViewHarness::textOf(item(*view, "ghostAction")), "Quit Firefox");
  EXPECT_EQ(HomeViewHarness::textOf(HomeViewHarness::find(view->rootObject(), "ghostNote", true)),
            "Freed by the system");
  int rows = 0;
  // Runs at most once: it finds the first row and counts the rows under the same parent. With no
  // row the body is skipped and the count stays 0, so the check below fails instead of following a
  // null pointer.
  for (QQuickItem *row = HomeViewHarness::find(view->rootObject(), "ghostRow"); row; row = nullptr)
    for (QQuickItem *sibling : row->parentItem()->childItems())
      rows += sibling->objectName() == "ghostRow";
  EXPECT_EQ(rows, 3);
  // The application's row shows its icon from the desktop entry; the others the gear.
  QQuickItem *icon = HomeViewHarness::find(view->rootObject(), "ghostAppIcon");
  ASSERT_TRUE(icon);
  // Waits for loading to end, not for success, so an image that fails to load is reported at once
  // by the next check and not after a timeout.
  EXPECT_TRUE(bltest::waitUntil([&] { return icon->property("status").toInt() != 2; })); // Loading
  EXPECT_EQ(icon->property("status").toInt(), 1); // Image.Ready
  EXPECT_TRUE(icon->isVisible());
}

TEST_F(HomeViews, ReturnScansTheStartupDisk) {
  HomeViewHarness harness;
  auto view = harness.show("HomeView.qml", "light");
  press(view->rootObject(), Qt::Key_Return);
  // One job shows that the key really started a scan and did not only change the phase.
  ASSERT_EQ(harness.fakes.scanners->jobs.size(), 1u);
  EXPECT_EQ(harness.model->target().symbol, "internaldrive.fill");
  EXPECT_EQ(harness.model->phase().kind(), Phase::Kind::scanning);
}

TEST_F(HomeViews, FreeUpWaitsForAScanOfTheStartupDisk) {
  HomeViewHarness harness;
  auto view = harness.show("HomeView.qml", "light");
  click(item(*view, "freeUpButton"));
  // 3 GB available: 2 GB short, plus the 2 GB margin.
  EXPECT_EQ(harness.model->pendingGoal(), 4'000'000'000u);
  EXPECT_EQ(harness.fakes.scanners->jobs.size(), 1u);
}

TEST_F(HomeViews, EmptyAndFallbackStates) {
  // Puts every source at its edge together: no volume size, one history sample, which is too few
  // for a pace, a pretty name of control characters only and an empty host name.
  HomeViewHarness::Fixture fixture;
  fixture.total = 0;
  fixture.free = 0;
  fixture.important = 0;
  fixture.lastScan = false;
  fixture.historyDays = 1;
  // One byte short of 500 MB, and the ghost card stays hidden.
  fixture.ghostBytes = 499'999'999;
  fixture.prettyName = "\x01\x02";
  fixture.hostName = "";
  HomeViewHarness harness(fixture);
  harness.fakes.access->granted = false;
  // The model holds its own access flag, and this test does not call start(), so the flag is set
  // here as well as in the fake.
  bltest::arrange(*harness.model).setHasFullDiskAccess(false);
  auto view = harness.show("HomeView.qml", "dark");
  EXPECT_EQ(HomeViewHarness::textOf(item(*view, "machineName")), "This computer");
  EXPECT_EQ(HomeViewHarness::textOf(item(*view, "forecastText")),
            "Gathering data for the forecast");
  EXPECT_FALSE(item(*view, "lastScanCard")->isVisible());
  EXPECT_FALSE(item(*view, "ghostCard")->isVisible());
  EXPECT_TRUE(item(*view, "accessPrompt")->isVisible());
}

TEST_F(HomeViews, WelcomeReturnStoresTheWelcomeBeforeMovingOn) {
  HomeViewHarness harness;
  // The harness marks the welcome as seen, so this is undone and the model started again to reach
  // the welcome phase.
  harness.fakes.prefs->setHasSeenWelcome(false);
  harness.model->start();
  ASSERT_EQ(harness.model->phase().kind(), Phase::Kind::welcome);
  auto view = harness.show("WelcomeView.qml", "light");
  std::vector<bool> seen;
  // Records, at the moment of each phase change, whether the welcome is already stored. The
  // expected list of one true proves both the order and that the phase changed exactly once;
  // storing it afterwards would record false.
  QObject::connect(harness.model.get(), &AppModel::phaseChanged,
                   [&] { seen.push_back(harness.fakes.prefs->hasSeenWelcome()); });
  press(view->rootObject(), Qt::Key_Return);
  EXPECT_EQ(harness.model->phase().kind(), Phase::Kind::home);
  EXPECT_EQ(seen, std::vector<bool>{true});
  EXPECT_EQ(HomeViewHarness::textOf(item(*view, "getStarted")), "Get Started");
  int points = 0;
  for (QQuickItem *child : item(*view, "welcomePoint")->parentItem()->childItems())
    points += child->objectName() == "welcomePoint";
  EXPECT_EQ(points, 3);
}

TEST_F(HomeViews, AccessScreenWatchesAndGoesOnWithoutAccess) {
  HomeViewHarness harness;
  harness.fakes.access->granted = false;
  harness.model->start();
  ASSERT_EQ(harness.model->phase().kind(), Phase::Kind::needsAccess);
  {
    // The view lives in an inner scope, so that its destruction can be seen to end the watching.
    auto view = harness.show("AccessView.qml", "light");
    EXPECT_TRUE(harness.model->isWatchingAccess());
    EXPECT_FALSE(item(*view, "openSettings")->isVisible());
    harness.fakes.access->granted = true;
    // Moves the fake clock two seconds on, which lets the watch notice the new access without any
    // real waiting.
    harness.fakes.executor->advance(2);
    EXPECT_EQ(harness.model->phase().kind(), Phase::Kind::home);
  }
  // Gone with its view.
  EXPECT_FALSE(harness.model->isWatchingAccess());

  // Access was found in the first half, so both the fake and the model's flag are reset before the
  // model starts again. The second view reuses the presenter made for the first.
  harness.fakes.access->granted = false;
  bltest::arrange(*harness.model).setHasFullDiskAccess(false);
  harness.model->start();
  ASSERT_EQ(harness.model->phase().kind(), Phase::Kind::needsAccess);
  auto view = harness.show("AccessView.qml", "light");
  click(item(*view, "withoutAccess"));
  EXPECT_TRUE(harness.model->limitedMode());
  EXPECT_EQ(harness.model->phase().kind(), Phase::Kind::home);
}

TEST_F(HomeViews, AppIconBadgeOverhangsWithoutChangingTheSize) {
  HomeViewHarness harness;
  auto view = harness.show("AccessView.qml", "light");
  QQuickItem *badge = item(*view, "appIconBadge");
  ASSERT_TRUE(badge);
  QQuickItem *icon = badge->parentItem();
  EXPECT_EQ(icon->implicitWidth(), 96);
  EXPECT_EQ(icon->implicitHeight(), 96);
  // The badge's right edge lies at 101.76 and its bottom edge at 99.84, both past the icon's 96.
  // The implicit size must stay 96, or layouts around the icon would shift.
  EXPECT_DOUBLE_EQ(badge->x() + badge->width(), 96 * 1.06);
  EXPECT_DOUBLE_EQ(badge->y() + badge->height(), 96 * 1.04);
  EXPECT_TRUE(badge->isVisible());
}
