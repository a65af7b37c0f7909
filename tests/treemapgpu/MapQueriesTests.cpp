/*
 * Checks the free functions that answer questions about the map: which node lies under a point,
 * whether a resize lays out again, which cells are offered for interaction and what the context
 * menu holds. Where a tree is needed, a scan outcome is scripted first, then the model is built,
 * sized and told to scan. The fake executor is drained after construction and again after the
 * scan, so the results are in place before the first check.
 */
#include <gtest/gtest.h>

#include "AppModel.h"
#include "MapQueries.h"
#include "support/FakeModelEnv.h"
#include "support/TreeBuilder.h"

using namespace baylark;
using bltest::buildTree;
using bltest::file;
using bltest::folder;

namespace {

const std::string home = "/home/tester";

// Cells are listed parents first, so the last one that holds the point is the innermost.
TEST(MapQueries, NodeAtPointTakesTheLastCellContainingThePoint) {
  const std::vector<TreemapCell> cells{{1, {0, 0, 100, 100}, 0, true, 20},
                                       {2, {10, 30, 40, 40}, 1, false, 0},
                                       {3, {60, 30, 30, 30}, 1, false, 0}};
  // Edges count as inside: (10, 30) is the top left corner of node 2 and (50, 70) its bottom
  // right, 10 + 40 by 30 + 40. (55, 50) falls between the two children, so the parent answers.
  const struct {
    QPointF point;
    std::optional<int> node;
  } cases[] = {{{20, 40}, 2},
               {{70, 40}, 3},
               {{5, 5}, 1},
               {{55, 50}, 1},
               {{10, 30}, 2},
               {{50, 70}, 2},
               {{150, 50}, std::nullopt},
               {{-1, 0}, std::nullopt}};
  for (const auto &c : cases)
    EXPECT_EQ(nodeAtPoint(cells, c.point), c.node) << c.point.x() << "," << c.point.y();
  EXPECT_EQ(nodeAtPoint(std::vector<TreemapCell>{}, {1, 1}), std::nullopt);
}

class MapModelTest : public testing::Test {
protected:
  // A scanned home: a folder of two files beside a file.
  AppModel &scanned(QSizeF size = {800, 600}) {
    bltest::ScanOutcome scripted;
    scripted.tree =
        buildTree(home, {file("docs/a.bin", 4000), file("docs/b.bin", 3000), file("c.bin", 2000)});
    fakes.scanners->push(std::move(scripted));
    model = std::make_unique<AppModel>(fakes.env());
    fakes.executor->runUntilIdle();
    model->setMapSize(size);
    model->scan(fakes.env().homeTarget(), false);
    fakes.executor->runUntilIdle();
    return *model;
  }
  // Declared before the model, so it is destroyed after the model that was built on its
  // environment.
  bltest::FakeModelEnv fakes;
  std::unique_ptr<AppModel> model;
};

// Both sides must be over 10 points and the size must differ from the current one; a refused size
// leaves the generation alone.
TEST_F(MapModelTest, ResizeTakesOnlyUsableNewSizes) {
  AppModel &m = scanned();
  const int before = m.layoutGeneration();
  const struct {
    QSizeF size;
    bool laysOut;
  } cases[] = {{{10, 400}, false},    {{400, 10}, false}, {{10.5, 10.5}, true},
               {{10.5, 10.5}, false}, {{-5, 300}, false}, {{640, 480}, true}};
  // Runs along with the accepted sizes, so a refused case is also seen not to count. The second
  // 10.5 by 10.5 is refused only as a repeat.
  int generation = before;
  for (const auto &c : cases) {
    resizeMap(m, c.size);
    generation += c.laysOut ? 1 : 0;
    EXPECT_EQ(m.layoutGeneration(), generation) << c.size.width() << "x" << c.size.height();
  }
  EXPECT_EQ(m.mapSize(), QSizeF(640, 480));
  EXPECT_FALSE(m.animateNextLayout());
}

TEST_F(MapModelTest, InteractiveCellsAreTopLevelLargestFirst) {
  AppModel &m = scanned();
  const std::vector<TreemapCell> cells = interactiveCells(m);
  ASSERT_FALSE(cells.empty());
  for (std::size_t i = 0; i < cells.size(); ++i) {
    EXPECT_LE(cells[i].depth, 1);
    EXPECT_GE(cells[i].rect.width, 4);
    if (i > 0) {
      // Compares neighbours by scanned bytes: docs, with 4000 + 3000 = 7000, must come before
      // c.bin with 2000.
      EXPECT_GE(m.tree()->size(cells[i - 1].node), m.tree()->size(cells[i].node));
    }
  }
  EXPECT_EQ(m.tree()->name(cells.front().node), "docs");
}

TEST_F(MapModelTest, InteractiveCellsStopAt150) {
  std::vector<bltest::TreeNode> nodes;
  // Sizes run from 1000 to 1399, so f399 is the single largest.
  for (int i = 0; i < 400; ++i)
    nodes.push_back(file("f" + std::to_string(i), 1000 + i));
  bltest::ScanOutcome scripted;
  scripted.tree = buildTree(home, nodes);
  fakes.scanners->push(std::move(scripted));
  model = std::make_unique<AppModel>(fakes.env());
  fakes.executor->runUntilIdle();
  // Gives 400 files about 22,500 square points each, so the count limit does the cutting and not a
  // cell's small size.
  model->setMapSize({3000, 3000});
  model->scan(fakes.env().homeTarget(), false);
  fakes.executor->runUntilIdle();
  ASSERT_GT(model->cells().size(), 150u);
  const auto cells = interactiveCells(*model);
  ASSERT_EQ(cells.size(), 150u);
  EXPECT_EQ(model->tree()->name(cells.front().node), "f399");
}

TEST_F(MapModelTest, MenuFollowsTargetCollectorAndKind) {
  AppModel &m = scanned();
  const int docs = *m.tree()->find(home + "/docs");
  const int c = *m.tree()->find(home + "/c.bin");
  // Reduces the menu to its titles, in order, for comparison with a plain list.
  const auto titles = [&](std::optional<int> target) {
    std::vector<QString> out;
    for (const MapMenuItem &item : contextMenuItems(m, target))
      out.push_back(item.title);
    return out;
  };
  using V = std::vector<QString>;
  EXPECT_EQ(titles(std::nullopt), V{});
  EXPECT_EQ(titles(docs), (V{"Move to Trash…", "Add to Collector", "Reveal in Files", "Zoom In"}));
  EXPECT_EQ(titles(c), (V{"Move to Trash…", "Add to Collector", "Reveal in Files"}));
  m.setCollector({c});
  EXPECT_EQ(titles(c), (V{"Move to Trash…", "Remove from Collector", "Reveal in Files"}));

  // The hovered node wins over the selected one.
  m.setSelection(c);
  EXPECT_EQ(menuTarget(m), c);
  m.setHover(docs);
  EXPECT_EQ(menuTarget(m), docs);
  m.setHover(std::nullopt);
  m.setSelection(std::nullopt);
  EXPECT_EQ(menuTarget(m), std::nullopt);
}

TEST(MapQueriesNoTree, NothingWithoutATree) {
  bltest::FakeModelEnv fakes;
  AppModel model(fakes.env());
  fakes.executor->runUntilIdle();
  EXPECT_TRUE(interactiveCells(model).empty());
  // Node 3 exists in no tree here; the items that need no folder check are still built.
  const auto items = contextMenuItems(model, 3);
  ASSERT_EQ(items.size(), 3u) << "no Zoom In without a tree";
  EXPECT_EQ(nodeAtPoint(model, {5, 5}), std::nullopt);
}

} // namespace
