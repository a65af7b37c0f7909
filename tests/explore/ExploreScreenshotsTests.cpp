#include <QTest>
#include <cmath>
#include <gtest/gtest.h>
#include <set>

#include "ExploreHarness.h"
#include "Kit/Palette.h"
#include "support/AnimationClock.h"
#include "support/ArrangeModel.h"
#include "support/GuiApplication.h"
#include "support/ShownTree.h"
#include "support/TreeBuilder.h"
#include "support/WaitUntil.h"

using namespace baylark;
using bltest::file;

namespace {

// Under Xvfb the views draw through OpenGL as on a desktop; each picture goes under the build
// folder for a person to look at.
class ExploreScreenshots : public ::testing::TestWithParam<const char *> {
protected:
  static void SetUpTestSuite() { bltest::guiApplication("xcb"); }

  static std::shared_ptr<ScanTree> fixture() {
    return bltest::buildTree(bltest::exploreHome,
                             {file("Projects/app/node_modules/x.js", 4000000),
                              file("Projects/app/main.c", 300000), file("Photos/one.png", 2000000),
                              file("Photos/two.png", 1000000), file("notes.txt", 5000)});
  }

  // The fixture shown in the model, its node_modules matched by a safe rule.
  static std::shared_ptr<ScanTree> showMatched(bltest::ExploreHarness &h) {
    const auto tree = fixture();
    const Rule rule = bltest::makeRule("Projects/app/node_modules", Safety::safe);
    bltest::showTree(*h.model, tree, {RuleMatch{rule, at(tree, "Projects/app/node_modules")}});
    return tree;
  }
  // The same on the explore screen in `mode`.
  static std::shared_ptr<ScanTree> showExplore(bltest::ExploreHarness &h, ViewMode mode) {
    const auto tree = showMatched(h);
    h.model->show(Screen::Kind::explore);
    h.model->showAs(mode);
    return tree;
  }
  static int at(const std::shared_ptr<ScanTree> &tree, const std::string &relative) {
    return *tree->find(bltest::exploreHome + "/" + relative);
  }
  // The picture at rest saved as "explore-<name>-<appearance>.png" under the build folder, in
  // more colours than a blank window has.
  void expectShot(bltest::ExploreHarness &h, const std::string &name) {
    EXPECT_GT(colours(h.screenshot("explore-" + name + "-" + GetParam() + ".png")), 20);
  }

  // The computer's scan at 42 % of its volume's use, on the scanning screen.
  static void showScanningAt42(bltest::ExploreHarness &h) {
    bltest::arrange(*h.model)
        .setTarget(h.model->env().startupTarget())
        .setVolume(VolumeInfo{
            .path = "/", .name = {}, .total = 100000000, .isInternal = true, .fileSystem = {}})
        .setPhase(Phase::scanning(12345, 42000000));
    ASSERT_NE(h.load("ScanningView", 900, 600), nullptr);
  }

  // How many distinct colours a picture holds: a blank window has one or two.
  static int colours(const QImage &image) {
    std::set<QRgb> seen;
    for (int y = 0; y < image.height(); y += 3)
      for (int x = 0; x < image.width(); x += 3)
        seen.insert(image.pixel(x, y));
    return static_cast<int>(seen.size());
  }
};

} // namespace

TEST_P(ExploreScreenshots, Scanning) {
  bltest::ExploreHarness h(GetParam());
  showScanningAt42(h);
  if (HasFatalFailure())
    return;
  expectShot(h, "scanning");
}

// The ring sweeps blue, violet, pink, orange clockwise from twelve o'clock. Its round start cap
// reaches back across the gradient's seam: it keeps the start's blue, never the end's orange.
TEST_P(ExploreScreenshots, TheRingsStartCapIsInTheGradientsStartColour) {
  bltest::ExploreHarness h(GetParam());
  showScanningAt42(h);
  if (HasFatalFailure())
    return;
  QQuickItem *ring = h.find("progressRing");
  ASSERT_NE(ring, nullptr);
  EXPECT_TRUE(bltest::waitUntil([&] { return ring->property("trim").toDouble() >= 0.419; }));
  const QImage image = h.screenshot(std::string("scanning-ring-") + GetParam() + ".png");
  const qreal ratio = image.devicePixelRatio();
  // The start sits at the top of the ring (centre 56, radius 52.5, 7 wide); its cap's far half
  // lies left of it, inside a 3.5-point circle.
  const QPointF cap = ring->mapToScene(QPointF(53.5, 3.5));
  const QColor seen = image.pixelColor((cap * ratio).toPoint());
  const auto distance = [](const QColor &a, Rgb b) {
    return std::abs(a.redF() - b.r) + std::abs(a.greenF() - b.g) + std::abs(a.blueF() - b.b);
  };
  EXPECT_LT(distance(seen, Palette::blue), 0.25) << seen.name().toStdString();
  EXPECT_LT(distance(seen, Palette::blue), distance(seen, Palette::orange));
}

TEST_P(ExploreScreenshots, ReadyWithInspectorAndCollector) {
  bltest::ExploreHarness h(GetParam());
  const auto tree = showMatched(h);
  bltest::arrange(*h.model).setFocusTotals({{StorageCategory::developer, 4300000},
                                            {StorageCategory::media, 3000000},
                                            {StorageCategory::documents, 5000}});
  h.model->show(Screen::Kind::explore);
  ASSERT_NE(h.load("ExploreView", 1100, 760), nullptr);
  h.model->select(at(tree, "Projects/app/node_modules"));
  h.model->collect(at(tree, "Photos/one.png"));
  h.model->collect(at(tree, "Projects/app/node_modules"));
  // The panels' ways in advance per drawn frame, which a slow build draws late.
  const auto atRest = [&](const char *name) {
    QQuickItem *item = h.find(name);
    return item && item->property("progress").toDouble() >= 1;
  };
  EXPECT_TRUE(bltest::waitUntil([&] { return atRest("inspector") && atRest("collectorBar"); }));
  expectShot(h, "ready");
}

TEST_P(ExploreScreenshots, ReviewSheet) {
  bltest::ExploreHarness h(GetParam());
  const auto tree = fixture();
  bltest::showTree(*h.model, tree);
  bltest::arrange(*h.model).setCollector({at(tree, "Photos"), at(tree, "notes.txt")});
  h.model->openReview();
  ASSERT_NE(h.load("ReviewSheet", 620, 520), nullptr);
  expectShot(h, "review");
}

TEST_P(ExploreScreenshots, RingsMidUnfoldAndAtRest) {
  bltest::ExploreHarness h(GetParam());
  const auto tree = showExplore(h, ViewMode::rings);
  ASSERT_NE(h.load("ExploreView", 1100, 760), nullptr);
  h.model->select(at(tree, "Photos"));
  QQuickItem *rings = h.find("ringsView");
  ASSERT_TRUE(rings);
  // Half-way through a fresh unfold, then at rest.
  QMetaObject::invokeMethod(rings, "restartUnfold");
  bltest::AnimationClock::instance().run(200);
  const QImage unfolding = h.view->grabWindow();
  unfolding.save(QStringLiteral(BL_TEST_BINARY_DIR "/explore-rings-unfolding-") + GetParam() +
                 ".png");
  EXPECT_GT(colours(unfolding), 20);
  expectShot(h, "rings");
}

TEST_P(ExploreScreenshots, List) {
  bltest::ExploreHarness h(GetParam());
  const auto tree = showExplore(h, ViewMode::list);
  h.model->focusNode(at(tree, "Projects/app"));
  ASSERT_NE(h.load("ExploreView", 1100, 760), nullptr);
  expectShot(h, "list");
}

INSTANTIATE_TEST_SUITE_P(Appearances, ExploreScreenshots, ::testing::Values("light", "dark"));
