/*
 * Checks how mapFigures turns laid-out cells into render cells, colours by node and the cells that
 * carry labels. One fixture goes the whole way through a model: a queued scan result, the model's
 * layout, then the figures. The other passes hand-made cells straight to the overload that takes a
 * tree and a categorizer, which gives control over cell order and size. In both, a container's
 * colour comes from the bytes of the leaves shown inside it, added up by category.
 */
#include <QSizeF>
#include <algorithm>
#include <gtest/gtest.h>

#include "AppModel.h"
#include "Kit/Palette.h"
#include "MapFigures.h"
#include "support/ArrangeModel.h"
#include "support/FakeModelEnv.h"
#include "support/TreeBuilder.h"

using namespace baylark;
using bltest::buildTree;
using bltest::FakeModelEnv;
using bltest::file;
using bltest::ScanOutcome;

namespace {

constexpr uint64_t GB = 1000000000;
const std::string home = "/home/tester";

// Models over the fakes; the figures are those of the model's own layout.
class MapFiguresTest : public ::testing::Test {
protected:
  // A model whose map is 800 × 600 after a scan of the home that gives `tree`.
  std::unique_ptr<AppModel> scannedModel(std::shared_ptr<ScanTree> tree) {
    // The outcome is queued before the scan starts, as the fake scanner has to have a result to
    // give.
    ScanOutcome outcome;
    outcome.tree = std::move(tree);
    fakes.scanners->push(std::move(outcome));
    auto model = std::make_unique<AppModel>(fakes.env());
    fakes.executor->runUntilIdle(); // the initial feed refresh
    // The map gets its size before the scan, so the layout made from the results has a rectangle
    // to fill. The first test expects a layout generation of exactly 1 after these steps.
    bltest::arrange(*model).setMapSize(QSizeF(800, 600));
    model->scan(fakes.env().homeTarget(), false);
    // Runs the scan's pending work to its end, so callers can use the model's tree and cells at
    // once.
    fakes.executor->runUntilIdle();
    return model;
  }
  // The model works over these fakes, so it must not outlive the fixture; the tests hold it in a
  // local, which goes first.
  FakeModelEnv fakes;
};

TEST_F(MapFiguresTest, ContainerTakesTheTintOfItsLargestVisibleCategory) {
  // Named like documents, filled mostly with media.
  auto model = scannedModel(
      buildTree(home, {file("Documents/film.mov", 3 * GB), file("Documents/paper.pdf", 2 * GB)}));
  // Inside the folder, 3 GB of film stand against 2 GB of PDF, so media wins although the folder's
  // name suggests documents.
  const MapFigures figures = mapFigures(*model);
  const int box = *model->tree()->find(home + "/Documents");
  const auto &cells = figures.renderCells;
  const auto it =
      std::find_if(cells.begin(), cells.end(), [&](const RenderCell &c) { return c.node == box; });
  ASSERT_NE(it, cells.end());
  EXPECT_TRUE(it->isContainer);
  EXPECT_EQ(it->color, color3(tint(StorageCategory::media)));
  EXPECT_EQ(figures.cellColors.at(box), it->color);
  // Each laid-out cell becomes one render cell; none is dropped or added on the way.
  EXPECT_EQ(model->cells().size(), cells.size());
  EXPECT_EQ(model->layoutGeneration(), 1);
  for (const TreemapCell &label : figures.labelCells)
    EXPECT_TRUE(label.isContainer ? label.header > 0
                                  : label.rect.width > 54 && label.rect.height > 32);
}

TEST_F(MapFiguresTest, NestedContainersTakeTheTintOfTheirVisibleLeavesBelowAnyDepth) {
  auto model = scannedModel(
      buildTree(home, {file("Archive/Old/film.mov", 3 * GB), file("Archive/Old/paper.pdf", 2 * GB),
                       file("Archive/notes.pdf", GB / 2), file("Papers/a.pdf", 2 * GB),
                       file("Papers/b.mov", 1 * GB)}));
  const MapFigures figures = mapFigures(*model);
  // Gives the colour of a folder's cell. A missing cell records a failure and yields a default
  // colour; the end check comes before each use of the iterator, so the test can go on with the
  // other folders.
  const auto colorOf = [&](const std::string &path) {
    const int node = *model->tree()->find(home + "/" + path);
    const auto &cells = figures.renderCells;
    const auto it = std::find_if(cells.begin(), cells.end(),
                                 [&](const RenderCell &c) { return c.node == node; });
    EXPECT_NE(it, cells.end()) << path;
    EXPECT_TRUE(it != cells.end() && it->isContainer) << path;
    return it == cells.end() ? Color3{} : it->color;
  };
  // Archive: 3 GB of media two levels down outweigh 2.5 GB of documents at both levels.
  EXPECT_EQ(colorOf("Archive/Old"), color3(tint(StorageCategory::media)));
  // The nested folder's 3 GB of film and 2 GB of PDF count here too. With the 0.5 GB of notes
  // beside it, documents reach only 2.5 GB.
  EXPECT_EQ(colorOf("Archive"), color3(tint(StorageCategory::media)));
  // The opposite outcome in a sibling: 2 GB of PDF outweigh 1 GB of film, so one folder's sums do
  // not leak into another's.
  EXPECT_EQ(colorOf("Papers"), color3(tint(StorageCategory::documents)));
}

TEST_F(MapFiguresTest, AModelWithoutATreeHasNoFigures) {
  AppModel model(fakes.env());
  fakes.executor->runUntilIdle();
  // The cell is set by hand because its node number has no tree to refer to: figures must come out
  // empty even when cells are present.
  bltest::arrange(model).setCells({{1, {0, 0, 100, 100}, 0, false, 0}});
  const MapFigures figures = mapFigures(model);
  EXPECT_TRUE(figures.renderCells.empty());
  EXPECT_TRUE(figures.cellColors.empty());
  EXPECT_TRUE(figures.labelCells.empty());
}

// Hand-made layouts over one tree: what the figures make of cells no layout would leave out.
class MapFiguresOfCells : public ::testing::Test {
protected:
  std::shared_ptr<ScanTree> tree =
      buildTree(home, {file("Documents/film.mov", 2 * GB), file("Documents/paper.pdf", 2 * GB),
                       file("Documents/notes.pdf", GB)});
  // Declared after the tree because members are initialised in order and this one is built from
  // it.
  Categorizer categorizer{tree, {}};
  // Takes paths below the home and dereferences the result unchecked, so the path must exist in
  // the tree above.
  int node(const std::string &path) const { return *tree->find(home + "/" + path); }
};

TEST_F(MapFiguresOfCells, ColoursFollowTheLayoutsOrderAndATieGoesToTheFirstCategoryMet) {
  const int box = node("Documents");
  // The rectangles are deliberately out of step with the sizes: the film covers 200 x 270 = 54000
  // square units, the two PDFs together 49680. Colouring by area would give media, by bytes it
  // gives documents.
  const std::vector<TreemapCell> cells = {
      {box, {0, 0, 400, 300}, 0, true, 20},
      {node("Documents/film.mov"), {4, 24, 200, 270}, 1, false, 0},
      {node("Documents/paper.pdf"), {208, 24, 100, 270}, 1, false, 0},
      {node("Documents/notes.pdf"), {312, 24, 84, 270}, 1, false, 0},
  };
  const MapFigures figures = mapFigures(cells, *tree, categorizer);
  const Color3 media = color3(tint(StorageCategory::media));
  const Color3 documents = color3(tint(StorageCategory::documents));
  // 2 GB of media met first, beside 3 GB of documents in two files: documents.
  ASSERT_EQ(figures.renderCells.size(), cells.size());
  EXPECT_EQ(figures.renderCells[0].color, documents);
  EXPECT_EQ(figures.renderCells[1].color, media);
  // The expected cell borrows its colour from the result, so this compares node, rectangle,
  // container flag and depth; the colour is then matched against the map keyed by node.
  for (size_t i = 0; i < cells.size(); ++i) {
    EXPECT_EQ(figures.renderCells[i],
              (RenderCell{cells[i].node, cells[i].rect, figures.renderCells[i].color,
                          cells[i].isContainer, cells[i].depth}));
    EXPECT_EQ(figures.cellColors.at(cells[i].node), figures.renderCells[i].color);
  }

  // Without the notes the two categories tie at 2 GB: the one met first, media, wins.
  const MapFigures tied = mapFigures({cells[0], cells[1], cells[2]}, *tree, categorizer);
  EXPECT_EQ(tied.renderCells[0].color, media);
  // Same sizes, other order: the PDF is now met first, so the 2 GB tie goes to documents.
  const MapFigures swapped = mapFigures({cells[0], cells[2], cells[1]}, *tree, categorizer);
  EXPECT_EQ(swapped.renderCells[0].color, documents);
}

TEST_F(MapFiguresOfCells, AContainerWithNoVisibleLeafTakesItsOwnCategory) {
  const int box = node("Documents");
  // The folder has children in the tree, but no cell for them is passed, so there are no bytes to
  // add up and the folder's own category decides.
  const MapFigures figures = mapFigures({{box, {0, 0, 40, 30}, 0, true, 0}}, *tree, categorizer);
  ASSERT_EQ(figures.renderCells.size(), 1u);
  EXPECT_EQ(figures.renderCells[0].color, color3(tint(categorizer.category(box))));
  // Pins that category, so the check above compares with a known tint.
  EXPECT_EQ(categorizer.category(box), StorageCategory::documents);
  EXPECT_TRUE(mapFigures({}, *tree, categorizer).renderCells.empty());
}

// Both limits are strict: a 55 x 33 leaf carries a label, while 54 x 33 fails on width and 55 x 32
// on height. A container goes by its header alone, so 400 x 300 with header 0 has no label.
TEST_F(MapFiguresOfCells, ContainersWithATitleAndLeavesLargerThan54By32CarryLabels) {
  const int leaf = node("Documents/film.mov");
  const int box = node("Documents");
  const struct {
    TreemapCell cell;
    bool labelled;
  } cases[] = {
      {{box, {0, 0, 400, 300}, 0, true, 20}, true}, {{box, {0, 0, 400, 300}, 0, true, 0}, false},
      {{leaf, {0, 0, 55, 33}, 0, false, 0}, true},  {{leaf, {0, 0, 54, 33}, 0, false, 0}, false},
      {{leaf, {0, 0, 55, 32}, 0, false, 0}, false},
  };
  std::vector<TreemapCell> cells, labelled;
  for (const auto &c : cases) {
    EXPECT_EQ(carriesLabel(c.cell), c.labelled)
        << c.cell.rect.width << "x" << c.cell.rect.height << " header " << c.cell.header;
    cells.push_back(c.cell);
    if (c.labelled)
      labelled.push_back(c.cell);
  }
  // The same two nodes recur in the list, so labels are chosen cell by cell, not by node, and keep
  // the input order.
  EXPECT_EQ(mapFigures(cells, *tree, categorizer).labelCells, labelled);
}

} // namespace
