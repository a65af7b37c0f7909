/*
 * Drives a rings view in an offscreen window and checks what reaches the model, the pixels and the
 * accessibility tree. The harness links model, presenter, view and window; input goes in through
 * the view's handlers, mouse events or accessible actions, and the results are read back from the
 * model's focus, selection and hover. Click delays run on the fake executor and are advanced by
 * hand, while the unfold runs in real time and has to be waited for. Angles grow clockwise from
 * three o'clock, since y points down.
 */
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QQuickWindow>
#include <QTest>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

#include <functional>
#include <numbers>

#include "Kit/ButtonStyles.h"
#include "Kit/QuickPalette.h"
#include "RingsView.h"
#include "support/FakeModelEnv.h"
#include "support/GuiApplication.h"
#include "support/ShownTree.h"
#include "support/TreeBuilder.h"
#include "support/WaitForWindow.h"
#include "support/WaitUntil.h"
#include "support/WindowDriver.h"

using namespace baylark;

namespace {

constexpr double pi = std::numbers::pi;
const std::string home = "/home/tester";

// docs holds most of the bytes, with a folder and a file inside; c.bin is a file beside it.
std::shared_ptr<ScanTree> homeTree() {
  // The sizes fix the angles the tests aim at: of 8000 bytes docs has 6000, so it runs from -pi/2
  // to pi, and c.bin takes pi to 3pi/2. On the second ring docs/sub has 4000, half the circle,
  // from -pi/2 to pi/2.
  return bltest::buildTree(home, {bltest::file("docs/sub/a.bin", 4000),
                                  bltest::file("docs/b.bin", 2000), bltest::file("c.bin", 2000)});
}

// A model on the fakes showing `tree`, and one rings view over it in a window of its own.
struct RingsHarness {
  bltest::FakeModelEnv fakes;
  std::unique_ptr<AppModel> model;
  std::unique_ptr<ExplorePresenter> presenter;
  std::unique_ptr<QQuickWindow> window;
  RingsView *view = nullptr;

  // The settings go in before the presenter, so they already hold when the view first gets a tree
  // to show; with reduce on, no unfold is played.
  explicit RingsHarness(std::shared_ptr<ScanTree> tree, bool dark = false, bool reduce = false,
                        QSize size = {816, 616}) {
    model = std::make_unique<AppModel>(fakes.env());
    fakes.executor->runUntilIdle();
    bltest::showTree(*model, std::move(tree));
    window = std::make_unique<QQuickWindow>();
    window->setColor(Qt::transparent);
    window->resize(size);
    view = new RingsView(window->contentItem());
    view->setSize(size);
    view->setDark(dark);
    view->setReduceMotion(reduce);
    view->setDoubleClickInterval(0.3);
    presenter = std::make_unique<ExplorePresenter>(*model);
    view->setPresenter(presenter.get());
    window->show();
    EXPECT_TRUE(bltest::windowExposed(window.get()));
  }
  // Tears down from user to used: the view goes while the presenter it was given still exists, and
  // the presenter goes before the model it refers to. Deleting the view also takes it out of its
  // parent, so the window doesn't delete it a second time.
  ~RingsHarness() {
    delete view;
    window.reset();
    presenter.reset();
    model.reset();
  }
  // Looks in the model's current tree, so the same path can give another index after a new tree is
  // shown. The path must exist there, because the result is dereferenced unchecked.
  int node(const std::string &path) const { return *model->tree()->find(home + "/" + path); }
  // A point of the view at `angle` on the middle of ring `depth`.
  QPointF at(double angle, int depth) const {
    const RingsLayout l = view->layout();
    // Ring 1 begins at the hole's edge, so its middle is half a thickness out and ring 2's is one
    // and a half. The layout is measured inside the inset, which is added back to get view
    // coordinates.
    const double r = l.hole + (depth - 0.5) * l.thickness;
    return {l.cx + r * std::cos(angle) + RingsTuning::inset,
            l.cy + r * std::sin(angle) + RingsTuning::inset};
  }
  QPointF centre() const {
    const RingsLayout l = view->layout();
    return {l.cx + RingsTuning::inset, l.cy + RingsTuning::inset};
  }
  // Waits (in real time) until the unfold has ended.
  void finishUnfold() {
    EXPECT_TRUE(bltest::waitUntil([this] { return !view->isUnfolding(); }));
  }
};

class RingsViewTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // Qt Quick reads this when it sets up rendering, so it has to be set before the application
    // and any window exist. The basic loop renders on the GUI thread.
    qputenv("QSG_RENDER_LOOP", "basic");
    bltest::guiApplication("offscreen");
  }
};

// Allows a difference of 2 per channel for rounding in blending. Alpha is not compared, as a
// QColor made from a QRgb is opaque.
bool near(QRgb pixel, QColor expected) {
  const QColor got(pixel);
  return std::abs(got.red() - expected.red()) <= 2 &&
         std::abs(got.green() - expected.green()) <= 2 &&
         std::abs(got.blue() - expected.blue()) <= 2;
}

} // namespace

// No wait for the unfold here: hits must work whether or not it has ended. Angle 0 lies in both
// docs and docs/sub, and 3.9 lies in c.bin.
TEST_F(RingsViewTest, HoverWritesTheModelsHoverAndLeavingClearsIt) {
  RingsHarness rings(homeTree());
  // docs spans three quarters of the circle from twelve o'clock, c.bin the last quarter.
  rings.view->handleHover(rings.at(0, 1));
  EXPECT_EQ(rings.model->hover(), rings.node("docs"));
  rings.view->handleHover(rings.at(0, 2));
  EXPECT_EQ(rings.model->hover(), rings.node("docs/sub"));
  rings.view->handleHover(rings.centre());
  EXPECT_EQ(rings.model->hover(), std::nullopt);
  rings.view->handleHover(rings.at(3.9, 1));
  EXPECT_EQ(rings.model->hover(), rings.node("c.bin"));
  rings.view->handleHover(std::nullopt);
  EXPECT_EQ(rings.model->hover(), std::nullopt);
}

TEST_F(RingsViewTest, TapsSelectZoomOutAndClearAndDoubleTapsEnterFolders) {
  RingsHarness rings(homeTree());
  // One tap and the state expected after it. The steps share one harness, so each starts from what
  // the previous one left and their order matters.
  struct Step {
    const char *name;
    bool twice;
    QPointF point;
    int focus;                    // after the tap
    std::optional<int> selection; // after the tap
  };
  const int docs = rings.node("docs"), sub = rings.node("docs/sub");
  // The points are worked out while the root is in focus, even those used inside docs. There ring
  // 1 shows docs' own children, and sub has 4000 of 6000 bytes, from -pi/2 to about 2.62, so angle
  // 0.2 hits it.
  const std::vector<Step> steps = {
      {"select an arc", false, rings.at(0.2, 1), 0, docs},
      {"empty ring area clears", false, rings.at(3.9, 2), 0, std::nullopt},
      {"double tap on a file does nothing", true, rings.at(3.9, 1), 0, std::nullopt},
      {"double tap on empty ring area does nothing", true, rings.at(3.9, 3), 0, std::nullopt},
      {"double tap enters a folder", true, rings.at(0.2, 1), docs, std::nullopt},
      {"select inside", false, rings.at(0.2, 1), docs, sub},
      {"the hole zooms out", false, rings.centre(), 0, docs},
      {"past the rings clears", false, QPointF(5, 5), 0, std::nullopt},
  };
  for (const Step &step : steps) {
    if (step.twice)
      rings.view->handleDoubleTap(step.point);
    else
      rings.view->handleTap(step.point);
    EXPECT_EQ(rings.model->focus(), step.focus) << step.name;
    EXPECT_EQ(rings.model->selection(), step.selection) << step.name;
  }
}

// The view fills the window from its origin, so a view point serves as a window point. The click
// delay is 0.3 s on the fake executor, so nothing is selected until 0.31 s have been advanced.
TEST_F(RingsViewTest, ASingleClickWaitsForTheDoubleClickInterval) {
  RingsHarness rings(homeTree());
  const QPoint docs = rings.at(0.2, 1).toPoint();
  QTest::mouseClick(rings.window.get(), Qt::LeftButton, {}, docs);
  EXPECT_EQ(rings.model->selection(), std::nullopt);
  rings.fakes.executor->advance(0.31);
  EXPECT_EQ(rings.model->selection(), rings.node("docs"));
  // A double click wins: it enters the folder, and no single click follows.
  QTest::mouseDClick(rings.window.get(), Qt::LeftButton, {}, docs);
  // A single click left pending would show up here: after the zoom docs/sub lies under the
  // pointer, and it would be selected.
  rings.fakes.executor->advance(0.31);
  EXPECT_EQ(rings.model->focus(), rings.node("docs"));
  EXPECT_EQ(rings.model->selection(), std::nullopt);
}

TEST_F(RingsViewTest, TheUnfoldAsksForFramesOnlyWhileItRuns) {
  RingsHarness rings(homeTree());
  EXPECT_TRUE(rings.view->isUnfolding());
  EXPECT_LT(rings.view->eased(), 1);
  rings.finishUnfold();
  const int frames = rings.view->unfoldFrames();
  EXPECT_GT(frames, 0);
  EXPECT_EQ(rings.view->eased(), 1);
  bltest::WindowDriver([&] { return rings.window.get(); }).atRest();
  EXPECT_EQ(rings.view->unfoldFrames(), frames);
  // A change of focus plays it again.
  rings.model->zoomIn(rings.node("docs"));
  EXPECT_TRUE(rings.view->isUnfolding());
  rings.finishUnfold();
  EXPECT_GT(rings.view->unfoldFrames(), frames);

  // With reduced motion the view is at its end state at once, and a change of focus plays no
  // frames either.
  RingsHarness still(homeTree(), false, true);
  EXPECT_FALSE(still.view->isUnfolding());
  EXPECT_EQ(still.view->eased(), 1);
  still.model->zoomIn(still.node("docs"));
  EXPECT_EQ(still.view->unfoldFrames(), 0);
}

TEST_F(RingsViewTest, ArcsHoleAndSelectionInTheirColours) {
  for (const bool dark : {false, true}) {
    RingsHarness rings(homeTree(), dark, true);
    const Appearance appearance = dark ? Appearance::dark : Appearance::light;
    rings.model->select(rings.node("c.bin"));
    // View coordinates are used below as image pixels, which holds for a device pixel ratio of 1.
    const QImage image = rings.window->grabWindow();
    const QPointF docs = rings.at(0, 1);
    const Rgb media = rings.view->scene().tints()[0];
    EXPECT_TRUE(near(image.pixel(docs.toPoint()),
                     toQColor(Rgba::opaque(arcColor(media, 1, false, appearance)))))
        << dark << " " << QColor(image.pixel(docs.toPoint())).name().toStdString() << " want "
        << toQColor(Rgba::opaque(arcColor(media, 1, false, appearance))).name().toStdString()
        << " image " << image.width() << "x" << image.height();
    EXPECT_TRUE(near(image.pixel(rings.centre().toPoint() + QPoint(0, 30)),
                     toQColor(Palette::panel(1).resolved(appearance))))
        << dark;
    // The selected file's outline, the label colour at 0.85, runs along its outer edge, over the
    // arc and over the seam's ground.
    const RingsLayout l = rings.view->layout();
    const QColor label = toQColor(primaryLabel.resolved(appearance));
    // Source-over blending per channel: a ground of 0.9 under a label of 0.1 at alpha 0.85 gives
    // 0.9 - 0.8 * 0.85 = 0.22.
    const auto over = [&label](QColor under) {
      return QColor::fromRgbF(under.redF() + (label.redF() - under.redF()) * label.alphaF(),
                              under.greenF() + (label.greenF() - under.greenF()) * label.alphaF(),
                              under.blueF() + (label.blueF() - under.blueF()) * label.alphaF());
    };
    const QColor onGround = over(toQColor(Palette::canvasBottom.resolved(appearance)));
    bool found = false;
    // The outline's exact pixel isn't fixed, so the last four units up to ring 1's outer edge are
    // tried in half-unit steps at an angle inside c.bin, and one match is enough.
    for (double r = l.hole + l.thickness - 4; r <= l.hole + l.thickness; r += 0.5)
      found = found || near(image.pixel(QPoint(int(l.cx + r * std::cos(3.9) + RingsTuning::inset),
                                               int(l.cy + r * std::sin(3.9) + RingsTuning::inset))),
                            onGround);
    EXPECT_TRUE(found) << dark;
  }
}

// Indices belong to one tree, so a hover kept from the old one may mean nothing, or something
// else, in the new.
TEST_F(RingsViewTest, ANewTreeDrawsOnlyItsOwnArcs) {
  RingsHarness rings(homeTree());
  rings.model->hoverOver(rings.node("docs"));
  const auto other = bltest::buildTree(home, {bltest::file("x.bin", 10)});
  bltest::showTree(*rings.model, other);
  const auto &arcs = rings.view->scene().arcs();
  ASSERT_EQ(arcs.size(), 1u);
  EXPECT_EQ(arcs[0].node, *other->find(home + "/x.bin"));
  rings.window->grabWindow(); // drawing a hover of the old tree must not fail
  rings.view->handleHover(rings.at(0.2, 2));
  EXPECT_EQ(rings.model->hover(), std::nullopt);
}

// In 140 by 40 the rings have no thickness left, so a grid of points across the whole view must
// not hit a single arc. Drawing must cope with that layout too.
TEST_F(RingsViewTest, TooSmallAnAreaHitsNothingButTheHoleStillZoomsOut) {
  RingsHarness rings(homeTree(), false, true, {140, 40});
  rings.model->zoomIn(rings.node("docs"));
  const RingsLayout l = rings.view->layout();
  EXPECT_LE(l.thickness, 0);
  for (int x = 0; x < 140; x += 3)
    for (int y = 0; y < 40; y += 3) {
      rings.view->handleHover(QPointF(x, y));
      EXPECT_EQ(rings.model->hover(), std::nullopt) << x << "," << y;
    }
  rings.window->grabWindow();
  if (l.hole > 0) {
    rings.view->handleTap(rings.centre());
    EXPECT_EQ(rings.model->focus(), 0);
  }
}

TEST_F(RingsViewTest, AssistiveTechnologyReadsAGroupOfTheInnerArcs) {
  RingsHarness rings(homeTree());
  QAccessibleInterface *face = QAccessible::queryAccessibleInterface(rings.view);
  ASSERT_TRUE(face);
  EXPECT_EQ(face->role(), QAccessible::Grouping);
  EXPECT_EQ(face->text(QAccessible::Name), "Rings");
  EXPECT_EQ(face->text(QAccessible::Value), "tester, 8 kB");
  ASSERT_EQ(face->childCount(), 2); // docs and c.bin; docs/sub is on the second ring
  QAccessibleInterface *docs = face->child(0);
  EXPECT_EQ(docs->text(QAccessible::Name), rings.model->itemStatus(rings.node("docs")));
  EXPECT_FALSE(docs->state().selected);
  // The accessible press selects at once, without the double-click delay: the executor isn't
  // advanced before the check.
  docs->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(rings.model->selection(), rings.node("docs"));
  // Asked for anew, so the test doesn't rely on an interface handed out before the selection
  // changed.
  EXPECT_TRUE(face->child(0)->state().selected);
  // The file's arc, the last quarter, lies up and left of the centre.
  const QPoint centre = rings.window->mapToGlobal(rings.centre().toPoint());
  EXPECT_LT(face->child(1)->rect().center().x(), centre.x());
  EXPECT_LT(face->child(1)->rect().center().y(), centre.y());
}

// A screen-reader user enters a folder by its arc's "Zoom In" and leaves it by the rings'
// "Zoom Out", as the map offers for its cells.
TEST_F(RingsViewTest, AssistiveTechnologyZoomsInByAnArcAndOutByTheRings) {
  RingsHarness rings(homeTree());
  QAccessibleInterface *face = QAccessible::queryAccessibleInterface(rings.view);
  ASSERT_TRUE(face);
  ASSERT_TRUE(face->actionInterface());
  EXPECT_EQ(face->actionInterface()->actionNames(), QStringList{"Zoom Out"});
  QAccessibleInterface *docs = face->child(0);
  ASSERT_TRUE(docs);
  EXPECT_EQ(docs->actionInterface()->actionNames(),
            (QStringList{QAccessibleActionInterface::pressAction(), "Zoom In"}));
  // Run in order on one model: zooming out selects the folder just left, and the last two steps
  // must change nothing, being at the root and on a file.
  const struct {
    const char *what;
    std::function<void()> act;
    int focus;
    std::optional<int> selection;
  } steps[] = {
      {"Zoom In on docs", [&] { docs->actionInterface()->doAction("Zoom In"); }, rings.node("docs"),
       std::nullopt},
      {"Zoom Out on the rings", [&] { face->actionInterface()->doAction("Zoom Out"); }, 0,
       rings.node("docs")},
      {"Zoom Out at the root", [&] { face->actionInterface()->doAction("Zoom Out"); }, 0,
       rings.node("docs")},
      {"Zoom In on the file's arc", [&] { face->child(1)->actionInterface()->doAction("Zoom In"); },
       0, rings.node("docs")},
  };
  for (const auto &step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    EXPECT_EQ(rings.model->focus(), step.focus);
    EXPECT_EQ(rings.model->selection(), step.selection);
  }
}

TEST_F(RingsViewTest, TheLargestListFollowsTheFocusAndARowSelects) {
  RingsHarness rings(homeTree());
  // The same row model is read again after the change of focus, so it must be refilled in place
  // rather than replaced.
  RowListModel &rows = *rings.presenter->largestRowModel();
  const auto names = [&rows] {
    std::vector<std::string> shown;
    for (int row = 0; row < rows.count(); ++row)
      shown.push_back(rows.get(row).value("name").toString().toStdString());
    return shown;
  };
  EXPECT_EQ(names(), (std::vector<std::string>{"docs", "c.bin"}));
  EXPECT_EQ(rings.presenter->largestHeader(), "LARGEST IN TESTER");
  rings.model->focusNode(rings.node("docs"));
  EXPECT_EQ(names(), (std::vector<std::string>{"sub", "b.bin"}));
  EXPECT_EQ(rings.presenter->largestHeader(), "LARGEST IN DOCS");
  rings.presenter->select(rows.get(1).value("node").toInt());
  EXPECT_EQ(rings.model->selection(), rings.node("docs/b.bin"));
  // A node of no tree selects nothing.
  rings.presenter->select(-1);
  EXPECT_EQ(rings.model->selection(), rings.node("docs/b.bin"));
}
