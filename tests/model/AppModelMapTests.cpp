/*
 * Checks how the model behind the map view moves focus and selection, lays out and hit-tests
 * cells, previews and reveals nodes, and words names and status lines. Most tests share one small
 * tree and build a model on fake services, whose executor must be run by hand before queued work
 * takes effect. Where a test needs a state the public calls would not give directly, it writes the
 * model's fields through bltest::arrange, then calls the real method and reads the getters. Nodes
 * are integer indices into the tree, with 0 as the root, so an index has meaning only for the tree
 * it was looked up in.
 */
#include <QSizeF>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>

#include "AppModel.h"
#include "support/ArrangeModel.h"
#include "support/FakeModelEnv.h"
#include "support/ShownTree.h"
#include "support/TreeBuilder.h"

using namespace baylark;
using bltest::buildTree;
using bltest::file;
using bltest::folder;
using bltest::makeRule;

namespace {

// The last component also serves as the root's display name, and the full path is the prefix of
// the preview URLs and the revealed paths below.
const std::string home = "/home/tester";

// Root children by size: big (9000), mid.bin (4000), small.bin (1000), then the empty ones.
// big's children: p (5000), q (3000), sub (1000), z (0).
std::shared_ptr<ScanTree> navTree() {
  // The root adds up to 9000 + 4000 + 1000 = 14000 bytes. hollow is a folder whose only child is
  // empty, so it has size 0 yet still has something inside, unlike zero.bin.
  return buildTree(home, {file("big/p", 5000), file("big/q", 3000), file("big/sub/s1", 1000),
                          file("big/z", 0), file("mid.bin", 4000), file("small.bin", 1000),
                          file("zero.bin", 0), file("hollow/e", 0)});
}

// GoogleTest builds a new fixture for each test, so the fakes and the tree start fresh. The models
// are locals of the tests and are destroyed before the fakes they were built on.
class MapTest : public ::testing::Test {
protected:
  // LC_ALL outranks LANG and the other LC_ variables, and the last argument overwrites a value
  // already set, so the expected texts do not depend on the machine's locale.
  void SetUp() override { setenv("LC_ALL", "C", 1); }
  std::unique_ptr<AppModel> makeModel() {
    // Work queued while the model is built is drained here, so that it cannot run later in the
    // middle of a test's own steps.
    auto model = std::make_unique<AppModel>(fakes.env());
    fakes.executor->runUntilIdle();
    return model;
  }
  // Reads the fixture's tree at the time of the call, so a test that wants another tree has to
  // replace it first. The resize comes after the tree is in place and gives the map a usable size.
  std::unique_ptr<AppModel> shown(std::vector<RuleMatch> matches = {}) {
    auto model = makeModel();
    bltest::showTree(*model, tree, std::move(matches));
    model->resizeMap(QSizeF(800, 600));
    return model;
  }
  // The node at a path relative to the home folder; "" is the root.
  int at(const std::string &relative) const {
    // The lookup is dereferenced unchecked, so the path must exist in the fixture's tree. The
    // index fits models showing that tree, not ones that got theirs from a scan.
    return relative.empty() ? 0 : *tree->find(home + "/" + relative);
  }

  bltest::FakeModelEnv fakes;
  std::shared_ptr<ScanTree> tree = navTree();
};

} // namespace

TEST_F(MapTest, KeyboardMoves) {
  using D = MoveDirection;
  // The two markers differ: an empty string names the root, which can itself be selected, while
  // "-" means that nothing is selected.
  struct Case {
    const char *name;
    std::string focus, selection; // selection "-" for none
    D direction;
    std::string expectedFocus, expectedSelection;
  };
  // Siblings are walked by falling size, and those of size 0 are passed over. At the root that
  // leaves big (9000), mid.bin (4000) and small.bin (1000), so right from small.bin stays put
  // although zero.bin and hollow follow. Sideways moves from a grandchild also shift the focus to
  // its parent: from big/q (3000) right reaches big/sub (1000) with big as the focus.
  const std::vector<Case> cases = {
      {"no selection, right picks the largest", "", "-", D::right, "", "big"},
      {"no selection, left picks the largest", "", "-", D::left, "", "big"},
      {"no selection, down zooms into the largest", "", "-", D::down, "big", "big/p"},
      {"no selection, up at the root does nothing", "", "-", D::up, "", "-"},
      {"right stops at the last visible sibling", "", "small.bin", D::right, "", "small.bin"},
      {"left stops at the first", "", "big", D::left, "", "big"},
      {"empty siblings are skipped", "", "mid.bin", D::right, "", "small.bin"},
      {"an empty selection does not move", "", "zero.bin", D::left, "", "zero.bin"},
      {"right from a grandchild refocuses", "", "big/q", D::right, "big", "big/sub"},
      {"left from a grandchild refocuses", "", "big/q", D::left, "big", "big/p"},
      {"up on a grandchild selects its parent", "", "big/q", D::up, "", "big"},
      {"up on a great-grandchild selects its parent", "", "big/sub/s1", D::up, "", "big/sub"},
      {"up on a child of the focus zooms out", "big", "big/p", D::up, "", "big"},
      {"down on a file does nothing", "", "mid.bin", D::down, "", "mid.bin"},
      {"down into only empty children does nothing", "", "hollow", D::down, "", "hollow"},
      {"down on the selected focus selects its child", "big/sub", "big/sub", D::down, "big/sub",
       "big/sub/s1"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto model = shown();
    bltest::arrange(*model).setFocus(at(c.focus));
    // The "-" marker has to be tested before at() is called, since it is not a path in the tree.
    model->select(c.selection == "-" ? std::nullopt : std::optional<int>(at(c.selection)));
    model->moveSelection(c.direction);
    EXPECT_EQ(model->focus(), at(c.expectedFocus));
    EXPECT_EQ(model->selection(), c.expectedSelection == "-"
                                      ? std::nullopt
                                      : std::optional<int>(at(c.expectedSelection)));
  }
}

TEST_F(MapTest, HitTestTakesMinimumEdgesInAndMaximumEdgesOut) {
  auto model = makeModel(); // needs no tree
  // Node 1 covers 0 to 100 on both axes. Node 2 covers x 10 to 40 and y 20 to 60, node 3 x 60 to
  // 90 and y 30 to 60. Both lie inside node 1 and come after it in the list, so a point in them
  // hits two cells and the deeper one must win.
  bltest::arrange(*model).setCells({TreemapCell{1, TreemapRect{0, 0, 100, 100}, 0, true, 20},
                                    TreemapCell{2, TreemapRect{10, 20, 30, 40}, 1, false, 0},
                                    TreemapCell{3, TreemapRect{60, 30, 30, 30}, 1, false, 0}});
  struct Case {
    double x, y;
    std::optional<int> node;
  };
  // A cell holds its minimum edges but not its maximum ones, so neighbours that share an edge
  // never both claim a point. For node 2, x = 10 is inside and x = 40 is not. NaN compares false
  // with everything and must hit nothing.
  const std::vector<Case> cases = {
      {10, 20, 2},             // the nested cell's minimum corner
      {39.999, 59.999, 2},     // just inside its maximum corner
      {40, 30, 1},             // its maximum x edge: outside it, inside the container
      {20, 60, 1},             // its maximum y edge
      {5, 5, 1},               // the container's title band
      {0, 0, 1},               // the container's minimum corner
      {100, 50, std::nullopt}, // the container's maximum x edge
      {50, 100, std::nullopt},
      {-1, 50, std::nullopt},
      {NAN, 50, std::nullopt},
      {150, 50, std::nullopt}, // beyond every cell
      {75, 35, 3},             // a second nested cell, after the first in the list
  };
  for (const Case &c : cases)
    EXPECT_EQ(model->nodeAtPoint(QPointF(c.x, c.y)), c.node) << c.x << "," << c.y;
  bltest::arrange(*model).setCells({});
  EXPECT_EQ(model->nodeAtPoint(QPointF(1, 1)), std::nullopt);
}

TEST_F(MapTest, ResizeTakesOnlyUsableNewSizes) {
  auto model = makeModel();
  bltest::showTree(*model, tree);
  // Later checks count from this value, because showing the tree may already have raised the
  // generation.
  const int start = model->layoutGeneration();
  // Each of these sizes has one unusable side: 10 is still too small, while 10.5 is accepted
  // further down. A refused size leaves both the stored size and the generation alone.
  model->resizeMap(QSizeF(10, 400));
  model->resizeMap(QSizeF(400, 10));
  model->resizeMap(QSizeF(NAN, 400));
  EXPECT_EQ(model->mapSize(), QSizeF(0, 0));
  EXPECT_EQ(model->layoutGeneration(), start);
  model->resizeMap(QSizeF(10.5, 10.5));
  EXPECT_EQ(model->mapSize(), QSizeF(10.5, 10.5));
  EXPECT_EQ(model->layoutGeneration(), start + 1);
  EXPECT_FALSE(model->animateNextLayout());
  // Repeating the current size must not cause another layout, so the generation stays at start +
  // 1.
  model->resizeMap(QSizeF(10.5, 10.5));
  EXPECT_EQ(model->layoutGeneration(), start + 1);
  model->resizeMap(QSizeF(-5, 300));
  EXPECT_EQ(model->layoutGeneration(), start + 1);
  model->resizeMap(QSizeF(640, 480));
  EXPECT_EQ(model->mapSize(), QSizeF(640, 480));
  EXPECT_EQ(model->layoutGeneration(), start + 2);
  EXPECT_FALSE(model->animateNextLayout());
}

TEST_F(MapTest, ZoomInAndOut) {
  auto model = shown();
  const int generation = model->layoutGeneration();
  model->zoomIn(at("mid.bin")); // a file
  model->zoomIn(0);             // the focus
  EXPECT_EQ(model->focus(), 0);
  EXPECT_EQ(model->layoutGeneration(), generation);

  // The rectangle is copied out of the cell before zooming, because a new layout may replace the
  // list the iterator points into.
  const auto cell = std::find_if(model->cells().begin(), model->cells().end(),
                                 [&](const TreemapCell &c) { return c.node == at("big"); });
  ASSERT_NE(cell, model->cells().end());
  const QRectF origin(cell->rect.x, cell->rect.y, cell->rect.width, cell->rect.height);
  // Gives the zoom a selection to clear; without it the check for no selection would prove
  // nothing.
  model->select(at("mid.bin"));
  model->zoomIn(at("big"));
  EXPECT_EQ(model->focus(), at("big"));
  EXPECT_EQ(model->zoomOrigin(), origin);
  EXPECT_EQ(model->selection(), std::nullopt);
  EXPECT_TRUE(model->animateNextLayout());

  model->zoomIn(at("big/sub")); // sub is drawn inside big's layout
  // With no cells left, zooming out has no rectangle to start from. It still moves the focus to
  // the parent and selects the folder just left.
  bltest::arrange(*model).setCells({});
  model->zoomOut();
  EXPECT_EQ(model->focus(), at("big"));
  EXPECT_EQ(model->selection(), at("big/sub"));
  EXPECT_EQ(model->zoomOrigin(), std::nullopt);
  bltest::arrange(*model).setCells({});
  model->zoomIn(at("big/sub")); // no cell shows it now
  EXPECT_EQ(model->focus(), at("big/sub"));
  EXPECT_EQ(model->zoomOrigin(), std::nullopt);

  model->focusNode(0);
  model->zoomOut(); // at the root
  EXPECT_EQ(model->focus(), 0);
}

TEST_F(MapTest, WithoutATreeZoomsDoNothing) {
  auto model = makeModel();
  // Without a tree, zoomIn ignores the index, whereas focusNode at the end of this test stores the
  // same 3.
  model->zoomIn(3);
  model->zoomOut();
  model->moveSelection(MoveDirection::down);
  EXPECT_EQ(model->focus(), 0);
  EXPECT_TRUE(model->focusPath().empty());
  EXPECT_TRUE(model->interactiveCells().empty());
  EXPECT_EQ(model->displayName(0), "");
  EXPECT_EQ(model->itemStatus(0), "");
  model->focusNode(3); // the fields still change without a tree
  EXPECT_EQ(model->focus(), 3);
}

TEST_F(MapTest, BreadcrumbJumpAndPath) {
  auto model = shown();
  EXPECT_EQ(model->focusPath(), std::vector<int>{0});
  model->select(at("mid.bin"));
  model->focusNode(0);
  EXPECT_EQ(model->selection(), at("mid.bin")); // the same focus keeps the selection
  // Plants an origin so that the check below shows the jump clearing it, rather than finding it
  // empty from the start.
  bltest::arrange(*model).setZoomOrigin(QRectF(1, 2, 3, 4));
  model->focusNode(at("big/sub"));
  EXPECT_EQ(model->selection(), std::nullopt);
  EXPECT_EQ(model->zoomOrigin(), std::nullopt);
  EXPECT_EQ(model->focusPath(), (std::vector<int>{0, at("big"), at("big/sub")}));
  // Valid indices end at count() - 1. With a tree loaded, focusNode turns down anything beyond
  // that and keeps the old focus.
  model->focusNode(tree->count() + 5); // not a node of this tree
  EXPECT_EQ(model->focus(), at("big/sub"));
}

TEST_F(MapTest, RevealShowsASearchResultInTheMap) {
  auto model = shown();
  model->searchFor("s1");
  // The search waits for a delay after the text changes, so the fake clock has to be moved on
  // before results can be read.
  fakes.executor->advance(AppModel::searchDelay);
  ASSERT_EQ(model->searchResults(), std::vector<int>{at("big/sub/s1")});
  // Leaves both the map and the explore screen, so that reveal has to bring each of them back.
  model->showAs(ViewMode::list);
  model->show(Screen::Kind::trends);
  model->reveal(at("big/sub/s1"));
  fakes.executor->runUntilIdle();
  EXPECT_EQ(model->search(), "");
  EXPECT_TRUE(model->searchResults().empty());
  EXPECT_EQ(model->screen(), Screen(Screen::Kind::explore));
  EXPECT_EQ(model->viewMode(), ViewMode::map);
  EXPECT_EQ(model->focus(), at("big/sub"));
  EXPECT_EQ(model->selection(), at("big/sub/s1"));
  // A revealed file gets its parent as the focus, but the root has no parent and becomes both
  // focus and selection.
  model->reveal(0);
  EXPECT_EQ(model->focus(), 0);
  EXPECT_EQ(model->selection(), 0);
}

TEST_F(MapTest, QuickLookOpensClosesAndFollowsTheSelection) {
  auto model = shown();
  model->toggleQuickLook(); // nothing selected
  EXPECT_EQ(model->quickLookURL(), std::nullopt);
  model->select(at("big/p"));
  model->toggleQuickLook();
  EXPECT_EQ(model->quickLookURL(), QUrl("file:///home/tester/big/p"));
  model->toggleQuickLook();
  EXPECT_EQ(model->quickLookURL(), std::nullopt);
  // Opens the preview on big/p once more. As the selection then moves to big, the next toggle ends
  // with big shown, whereas toggling with an unchanged selection closed the preview.
  model->toggleQuickLook();
  model->select(at("big")); // folders qualify too
  model->toggleQuickLook();
  EXPECT_EQ(model->quickLookURL(), QUrl("file:///home/tester/big"));
}

TEST_F(MapTest, DisplayNamesAndInsights) {
  auto model = shown();
  EXPECT_EQ(model->displayName(0), "tester");
  EXPECT_EQ(model->displayName(at("mid.bin")), "mid.bin");
  EXPECT_EQ(model->insight(at("mid.bin")), std::nullopt);
  EXPECT_EQ(model->displayName(tree->count()), "");
}

TEST_F(MapTest, AtMost150InteractiveCellsOfTheUpperTwoLevelsLargestFirst) {
  std::vector<bltest::TreeNode> nodes;
  // Sizes run only from 100 to 106, so the 200 files give many ties and the order among equals is
  // really tested.
  for (int i = 0; i < 200; ++i)
    nodes.push_back(file("f" + std::to_string(1000 + i), 100 + i % 7));
  tree = buildTree(home, nodes);
  auto model = makeModel();
  bltest::showTree(*model, tree);
  std::vector<TreemapCell> cells;
  // These 200 cells all qualify: 4 by 4 is exactly the smallest size kept, and node % 2 gives
  // depth 0 or 1. Their nodes rise along the list, which lets the tie check below compare node
  // numbers instead of positions.
  for (int node = 1; node <= 200; ++node)
    cells.push_back({node, TreemapRect{0, 0, 4, 4}, node % 2, false, 0});
  cells.push_back({1, TreemapRect{0, 0, 100, 100}, 2, false, 0}); // too deep
  cells.push_back({2, TreemapRect{0, 0, 3.9, 100}, 0, false, 0}); // too narrow
  cells.push_back({3, TreemapRect{0, 0, 100, 3.9}, 1, false, 0}); // too low
  bltest::arrange(*model).setCells(cells);
  const auto &kept = model->interactiveCells();
  ASSERT_EQ(kept.size(), 150u);
  for (size_t i = 1; i < kept.size(); ++i) {
    const uint64_t before = tree->size(kept[i - 1].node), after = tree->size(kept[i].node);
    ASSERT_GE(before, after);
    if (before == after) {
      ASSERT_LT(kept[i - 1].node, kept[i].node); // ties keep the cells' order
    }
    ASSERT_GE(kept[i].rect.width, 4);
    ASSERT_LE(kept[i].depth, 1);
  }
  // Comparing addresses shows that a second call returns the same stored list. Setting new cells
  // must then make the model build it again, as the next check expects.
  EXPECT_EQ(&model->interactiveCells(), &kept); // once per layout
  bltest::arrange(*model).setCells({cells.front()});
  EXPECT_EQ(model->interactiveCells().size(), 1u);
}

TEST_F(MapTest, InteractiveCellsOfAScannedLayout) {
  // A scanned home laid out by the model: the folder is the largest top-level cell.
  bltest::ScanOutcome scripted;
  // docs totals 4000 + 3000 = 7000 against 2000 for c.bin, so it has to come first among the
  // cells.
  scripted.tree =
      buildTree(home, {file("docs/a.bin", 4000), file("docs/b.bin", 3000), file("c.bin", 2000)});
  fakes.scanners->push(std::move(scripted));
  auto model = makeModel();
  // The map size is set before the scan so that a layout can be made once the scanned tree
  // arrives.
  bltest::arrange(*model).setMapSize({800, 600});
  model->scan(fakes.env().homeTarget(), false);
  fakes.executor->runUntilIdle();
  const std::vector<TreemapCell> &cells = model->interactiveCells();
  ASSERT_FALSE(cells.empty());
  for (size_t i = 0; i < cells.size(); ++i) {
    EXPECT_LE(cells[i].depth, 1);
    EXPECT_GE(cells[i].rect.width, 4);
    if (i > 0) {
      EXPECT_GE(model->tree()->size(cells[i - 1].node), model->tree()->size(cells[i].node));
    }
  }
  EXPECT_EQ(model->tree()->name(cells.front().node), "docs");

  // 400 files on a large map: more cells than that, 150 kept, the largest first.
  std::vector<bltest::TreeNode> nodes;
  // Sizes rise from 1000 for f0 to 1399 for f399, so the last file built must lead the list.
  for (int i = 0; i < 400; ++i)
    nodes.push_back(file("f" + std::to_string(i), 1000 + i));
  bltest::ScanOutcome many;
  many.tree = buildTree(home, nodes);
  fakes.scanners->push(std::move(many));
  bltest::arrange(*model).setMapSize({3000, 3000});
  model->scan(fakes.env().homeTarget(), false);
  fakes.executor->runUntilIdle();
  // Makes sure the limit, not a shortage of cells, is what yields 150.
  ASSERT_GT(model->cells().size(), 150u);
  ASSERT_EQ(model->interactiveCells().size(), 150u);
  EXPECT_EQ(model->tree()->name(model->interactiveCells().front().node), "f399");
}

TEST_F(MapTest, RevealInFileViewerShowsTheNodesPath) {
  auto model = shown();
  model->revealInFileViewer(at("big/sub/s1"));
  // Both count() and -1 fall just outside the valid range, one at each end, and must add nothing
  // to the record.
  model->revealInFileViewer(tree->count()); // not a node of this tree
  model->revealInFileViewer(-1);
  EXPECT_EQ(*fakes.revealed, std::vector<std::string>{home + "/big/sub/s1"});

  // This model shares the fixture's fakes, so a reveal by it would show up as a second entry in
  // the same record.
  auto bare = makeModel(); // no tree: nothing to show
  bare->revealInFileViewer(0);
  EXPECT_EQ(fakes.revealed->size(), 1u);
}

TEST_F(MapTest, StatusLines) {
  // npm and mine share a category but differ in safety, so their lines differ in the last words
  // while both say Developer.
  const Rule npm =
      makeRule("npm", Safety::safe, Rule::Action::Kind::trash, std::nullopt, "dev.node");
  const Rule mine =
      makeRule("mine", Safety::keep, Rule::Action::Kind::trash, std::nullopt, "dev.node");
  const Rule maybe =
      makeRule("maybe", Safety::review, Rule::Action::Kind::trash, std::nullopt, "ai.models");
  auto model = shown({{npm, at("big")}, {mine, at("small.bin")}, {maybe, at("mid.bin")}});
  bltest::arrange(*model).setCollector({at("big")});
  EXPECT_EQ(model->itemStatus(at("big")),
            "big, 9 kB, Developer, folder, safe to remove, in the Collector");
  // A node below a match takes on its category but not its safety wording, and it is not named as
  // being in the Collector although its folder is.
  EXPECT_EQ(model->itemStatus(at("big/p")), "p, 5 kB, Developer"); // inside the match
  EXPECT_EQ(model->itemStatus(at("small.bin")), "small.bin, 1 kB, Developer, your data");
  EXPECT_EQ(model->itemStatus(at("mid.bin")), "mid.bin, 4 kB, AI Models, review first");
  // Without a categorizer mid.bin falls back to Other and loses its safety wording too, even
  // though its match was given to the model.
  bltest::arrange(*model).setCategorizer(nullptr);
  EXPECT_EQ(model->itemStatus(at("mid.bin")), "mid.bin, 4 kB, Other");
  EXPECT_EQ(model->itemStatus(0), "tester, 14 kB, Other, folder");
}
