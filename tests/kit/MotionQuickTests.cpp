#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>
#include <memory>

#include "Kit/Motion.h"
#include "Kit/QuickMotion.h"
#include "support/AnimationClock.h"
#include "support/GuiApplication.h"

Q_IMPORT_QML_PLUGIN(Baylark_KitPlugin)

using namespace baylark;

namespace {

class MotionQuick : public testing::Test {
protected:
  // Animations advance only when the test says so: virtual time.
  static void SetUpTestSuite() {
    bltest::guiApplication();
    bltest::AnimationClock::instance().stopWallClock();
  }
  // Each test's times count from its own start.
  void SetUp() override { origin_ = clock().elapsed(); }
  // Moves the clock to `ms` after the test's own start.
  void advanceTo(qint64 ms) { clock().advanceBy(origin_ + ms - clock().elapsed()); }
  static bltest::AnimationClock &clock() { return bltest::AnimationClock::instance(); }

private:
  qint64 origin_ = 0;
};

} // namespace

// Each value of the spring is read against the animation's own time, not the clock's: when the
// animation really starts after a busy turn of the event loop, the curve is still where it was.
TEST_F(MotionQuick, QtQuickAnimationsFollowTheSpringCurves) {

  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  QQmlComponent component(&engine);
  component.setData(R"(
    import QtQuick
    import Baylark.Kit
    Item {
      id: item
      property alias running: animation.running
      ParallelAnimation {
        id: animation
        running: false
        NumberAnimation {
          target: item; property: "x"
          from: 0; to: 100
          duration: Motion.livelyDuration
          easing: Motion.lively
        }
        // Linear over the same duration: the animation's own time in milliseconds.
        NumberAnimation {
          target: item; property: "y"
          from: 0; to: Motion.livelyDuration
          duration: Motion.livelyDuration
        }
      }
    })",
                    QUrl());
  std::unique_ptr<QObject> item(component.create());
  ASSERT_TRUE(item) << component.errorString().toStdString();

  const int duration = QuickMotion::livelyDuration();
  EXPECT_NEAR(duration, Motion::lively.settlingDuration() * 1000, 1);
  item->setProperty("running", true);
  bool overshot = false;
  int inside = 0; // readings strictly between the start and the end
  // Tenths of the duration at a time, until the animation has run to its end.
  for (int step = 1; step <= 1000 && item->property("running").toBool(); ++step) {
    advanceTo(duration * step / 10);
    const double t = item->property("y").toDouble();
    const double x = item->property("x").toDouble();
    const double expected = 100 * Motion::lively.easing(t / duration);
    EXPECT_NEAR(x, expected, 0.5) << "at " << t << " ms of the animation";
    overshot = overshot || x > 100;
    inside += t > 0 && t < duration ? 1 : 0;
  }
  EXPECT_FALSE(item->property("running").toBool()) << "the animation ends";
  EXPECT_GE(inside, 5) << "the curve was read along the way";
  EXPECT_TRUE(overshot) << "the lively spring swings past its target";
  EXPECT_DOUBLE_EQ(item->property("x").toDouble(), 100);
}

TEST_F(MotionQuick, TheFirstStaggeredItemShowsAtOnceALateOneWaits) {
  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  QQmlComponent component(&engine);
  component.setData(R"(
    import QtQuick
    import Baylark.Kit
    Item {
      property alias first: first
      property alias late: late
      StaggeredAppear { id: first; index: 0; Rectangle { width: 10; height: 10 } }
      StaggeredAppear { id: late; index: 40; Rectangle { width: 10; height: 10 } }
    })",
                    QUrl());
  std::unique_ptr<QObject> root(component.create());
  ASSERT_TRUE(root) << component.errorString().toStdString();
  const auto shown = [&](const char *item) {
    return root->property(item).value<QObject *>()->property("shown").toBool();
  };
  EXPECT_FALSE(shown("first"));
  // The first item's delay is zero: it shows once the event loop turns.
  for (int turn = 0; turn < 100 && !shown("first"); ++turn)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_TRUE(shown("first"));
  EXPECT_FALSE(shown("late"));
  EXPECT_EQ(root->property("late").value<QObject *>()->property("look").toMap()["delay"], 480);
}

TEST_F(MotionQuick, DurationsAndStaggerInMilliseconds) {
  QuickMotion motion;
  EXPECT_EQ(QuickMotion::quickFadeDuration(), 180);
  EXPECT_EQ(motion.staggerDelay(0), 0);
  EXPECT_EQ(motion.staggerDelay(5), 200);
  EXPECT_EQ(motion.staggerDelay(12), 480);
  EXPECT_EQ(motion.staggerDelay(40), 480);
  EXPECT_NEAR(QuickMotion::press().valueForProgress(0.5), Motion::press.easing(0.5), 1e-12);
  EXPECT_NEAR(QuickMotion::quickFade().valueForProgress(0.5), Motion::quickFade.easing(0.5), 0.01);
}
