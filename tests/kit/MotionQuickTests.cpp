#include <QAnimationDriver>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>
#include <memory>

#include "Kit/Motion.h"
#include "Kit/QuickMotion.h"

Q_IMPORT_QML_PLUGIN(Baylark_KitPlugin)

using namespace baylark;

namespace {

// Animations advance only when the test says so: virtual time.
class ManualDriver : public QAnimationDriver {
public:
  qint64 elapsed() const override { return now; }
  void advanceTo(qint64 ms) {
    // Animations register with the timer through queued calls.
    QCoreApplication::processEvents();
    now = ms;
    advance();
  }
  qint64 now = 0;
};

} // namespace

TEST(MotionQuick, QtQuickAnimationsFollowTheSpringCurves) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int argc = 1;
  char name[] = "MotionQuickTests";
  char *argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);
  ManualDriver driver;
  driver.install();

  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  QQmlComponent component(&engine);
  component.setData(R"(
    import QtQuick
    import Baylark.Kit
    Item {
      property alias running: animation.running
      NumberAnimation on x {
        id: animation
        running: false
        from: 0; to: 100
        duration: Motion.livelyDuration
        easing: Motion.lively
      }
    })",
                    QUrl());
  std::unique_ptr<QObject> item(component.create());
  ASSERT_TRUE(item) << component.errorString().toStdString();

  const int duration = QuickMotion::livelyDuration();
  EXPECT_NEAR(duration, Motion::lively.settlingDuration() * 1000, 1);
  item->setProperty("running", true);
  driver.advanceTo(0);
  bool overshot = false;
  for (int step = 1; step <= 10; ++step) {
    const qint64 t = duration * step / 10;
    driver.advanceTo(t);
    const double x = item->property("x").toDouble();
    const double expected = 100 * Motion::lively.easing(double(t) / duration);
    EXPECT_NEAR(x, expected, 0.5) << "at " << t << " ms";
    overshot = overshot || x > 100;
  }
  EXPECT_TRUE(overshot) << "the lively spring swings past its target";
  EXPECT_DOUBLE_EQ(item->property("x").toDouble(), 100);
  driver.uninstall();
}

TEST(MotionQuick, DurationsAndStaggerInMilliseconds) {
  QuickMotion motion;
  EXPECT_EQ(QuickMotion::quickFadeDuration(), 180);
  EXPECT_EQ(motion.staggerDelay(0), 0);
  EXPECT_EQ(motion.staggerDelay(5), 200);
  EXPECT_EQ(motion.staggerDelay(12), 480);
  EXPECT_EQ(motion.staggerDelay(40), 480);
  EXPECT_NEAR(QuickMotion::press().valueForProgress(0.5), Motion::press.easing(0.5), 1e-12);
  EXPECT_NEAR(QuickMotion::quickFade().valueForProgress(0.5), Motion::quickFade.easing(0.5), 0.01);
}
