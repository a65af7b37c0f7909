#include <QImage>
#include <gtest/gtest.h>

#include "HomeViewHarness.h"
#include "Prefs.h"
#include "support/GuiApplication.h"
#include "support/WindowDriver.h"

using namespace baylark;
using bltest::HomeViewHarness;

namespace {

double luminance(const QColor &c) {
  return 0.2126 * c.redF() + 0.7152 * c.greenF() + 0.0722 * c.blueF();
}

// Every staggered item has come in, and the ring has grown.
bool settled(QQuickItem *item) {
  const QString type = item->metaObject()->className();
  if (type.startsWith("StaggeredAppear") && item->isVisible() && item->opacity() < 1)
    return false;
  if (item->objectName() == "volumeRing" && item->isVisible() &&
      item->property("progress").toDouble() < item->property("target").toDouble())
    return false;
  for (QQuickItem *child : item->childItems())
    if (!settled(child))
      return false;
  return true;
}

// Each screen in both appearances, drawn by a real display's OpenGL, saved for a person to look
// at beside the test binary.
class HomeScreenshots : public ::testing::TestWithParam<std::tuple<std::string, std::string>> {
protected:
  static void SetUpTestSuite() {
    // The threaded loop steps animations by frames drawn, which a slow software GL draws few of.
    qputenv("QSG_RENDER_LOOP", "basic");
    bltest::guiApplication(nullptr);
  }
};

} // namespace

TEST_P(HomeScreenshots, Drawn) {
  const auto &[screen, appearance] = GetParam();
  HomeViewHarness harness;
  if (screen == "welcome") {
    harness.fakes.prefs->setHasSeenWelcome(false);
    harness.model->start();
  } else if (screen == "access") {
    harness.fakes.access->granted = false;
    harness.model->start();
  }
  const std::string file = screen == "home"      ? "HomeView.qml"
                           : screen == "welcome" ? "WelcomeView.qml"
                                                 : "AccessView.qml";
  auto view = harness.show(file, appearance, {900, screen == "home" ? 1180 : 820});
  // The entrance, the staggered rows and the ring's growth run to their end.
  bltest::WindowDriver ui{[&] { return view.get(); }, harness.fakes.executor.get()};
  ui.atRest();
  EXPECT_TRUE(settled(view->rootObject())) << "still moving at rest";
  const QImage image = ui.screenshot(BL_TEST_BINARY_DIR "/" +
                                     QString::fromStdString(screen + "-" + appearance) + ".png");
  const double canvas = luminance(image.pixelColor(3, 3));
  if (appearance == "dark")
    EXPECT_LT(canvas, 0.2);
  else
    EXPECT_GT(canvas, 0.85);
}

INSTANTIATE_TEST_SUITE_P(Screens, HomeScreenshots,
                         ::testing::Combine(::testing::Values("home", "welcome", "access"),
                                            ::testing::Values("light", "dark")),
                         [](const auto &info) {
                           return std::get<0>(info.param) + "_" + std::get<1>(info.param);
                         });
