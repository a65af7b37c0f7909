/*
 * Puts one treemap view in an offscreen window over a model built on fakes and checks both
 * directions between them: layouts flow from the model to the renderer and the labels, while
 * pointer, menu and accessibility input flows back as hover, selection, focus, collector and trash
 * state. Tests on the small home use the model's own layout; tests without a tree hand in cells
 * and move the layout generation themselves. The double-click wait and the animation flag follow
 * the fake executor's clock, so a test must advance it before their effects show.
 */
#include <QGuiApplication>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>

#include "MapFigures.h"
#include "ViewHarness.h"
#include "support/ArrangeModel.h"
#include "support/WaitUntil.h"

using namespace baylark;
using bltest::MapHarness;
using bltest::mapHome;
using bltest::smallHomeTree;

namespace {

// Goes with publish, which hands render cells straight to the view without the model. The colour
// is the same for each cell, since those tests depend only on the rectangles.
RenderCell leaf(int node, TreemapRect rect) { return {node, rect, {0.2f, 0.4f, 0.8f}, false, 0}; }
TreemapCell leafCell(int node, TreemapRect rect) { return {node, rect, 0, false, 0}; }

bool collected(const AppModel &model, int node) {
  return std::find(model.collector().begin(), model.collector().end(), node) !=
         model.collector().end();
}

class TreemapViewTest : public bltest::OffscreenMapTest {};

// The centre of the cell of a node.
QPointF centreOf(const AppModel &model, int node) {
  for (const TreemapCell &cell : model.cells())
    if (cell.node == node)
      return {cell.rect.x + cell.rect.width / 2, cell.rect.y + cell.rect.height / 2};
  // A fatal assertion needs a function that returns void, so this only records the failure. The
  // caller then carries on with the point (0, 0).
  ADD_FAILURE() << "no cell for node " << node;
  return {};
}

TEST_F(TreemapViewTest, ReportsItsSizeAndFrameToTheModel) {
  MapHarness map(smallHomeTree(), 400, 300);
  EXPECT_EQ(map.model->mapSize(), QSizeF(400, 300));
  EXPECT_EQ(map.model->mapGlobalFrame(), QRectF(0, 0, 400, 300));
  EXPECT_FALSE(map.model->cells().empty());
  // Equal generations mean the view has already taken up the newest layout. The figures computed
  // afresh from the model then serve as the reference for what the renderer holds.
  EXPECT_EQ(map.view->generation(), map.model->layoutGeneration());
  EXPECT_EQ(map.view->renderer().cells(), mapFigures(*map.model).renderCells);

  // Moving the view changes only the reported frame, and resizing changes both frame and size, so
  // the two values are checked separately.
  map.view->setPosition({20, 10});
  map.view->setSize({300, 200});
  EXPECT_EQ(map.model->mapSize(), QSizeF(300, 200));
  EXPECT_EQ(map.model->mapGlobalFrame(), QRectF(20, 10, 300, 200));
  // Too small to lay out: kept, and nothing breaks.
  map.view->setSize({1, 1});
  EXPECT_EQ(map.model->mapSize(), QSizeF(300, 200));
  EXPECT_FALSE(map.grab().isNull());
}

TEST_F(TreemapViewTest, TheLabelsAreThoseOfTheFiguresOfTheModelsLayout) {
  MapHarness map(smallHomeTree(), 400, 300);
  const MapFigures figures = mapFigures(*map.model);
  // Without this guard, two empty label lists would compare equal below and prove nothing.
  ASSERT_FALSE(figures.labelCells.empty());
  EXPECT_EQ(map.view->labelCells(), figures.labelCells);
  EXPECT_EQ(map.view->cellColors(), figures.cellColors);
  // A new layout brings its own.
  map.model->zoomIn(*map.model->tree()->find(mapHome + "/docs"));
  // No executor step and no drawn frame lies between the zoom and this check, so the view must
  // already offer the new labels when they are read.
  EXPECT_NE(map.view->labelCells(), figures.labelCells);
  EXPECT_EQ(map.view->labelCells(), mapFigures(*map.model).labelCells);
}

TEST_F(TreemapViewTest, CellsAreHandedOverOnlyWhenTheGenerationMoves) {
  MapHarness map(nullptr);
  EXPECT_EQ(map.view->generation(), 0) << "the first update hands over whatever it finds";
  // With no tree yet, layOut installs the small home's tree first, then the cells, and raises the
  // generation by one.
  map.layOut({leafCell(1, {0, 0, 50, 50})}, false);
  EXPECT_EQ(map.view->renderer().cells().size(), 1u);

  // A changed list under the same generation is not picked up.
  bltest::arrange(*map.model).setCells({leafCell(1, {0, 0, 50, 50}), leafCell(2, {60, 0, 50, 50})});
  // The hover gives the view a reason to update. The renderer's hover becoming 1 proves that the
  // update ran, and the count staying at 1 proves that it passed over the changed cells.
  map.model->hoverOver(1);
  EXPECT_EQ(map.view->renderer().cells().size(), 1u);
  EXPECT_EQ(map.view->renderer().hover, 1);

  // Only the number moves here. The two cells set earlier are now taken up, which shows that the
  // generation alone decides.
  bltest::arrange(*map.model).setLayoutGeneration(map.model->layoutGeneration() + 1);
  EXPECT_EQ(map.view->renderer().cells().size(), 2u);
}

TEST_F(TreemapViewTest, AnAnimatedHandOverHidesLabelsAndClearsTheFlagLater) {
  MapHarness map(nullptr);
  map.layOut({leafCell(1, {0, 0, 50, 50})}, false);
  // The first layout, handed over without animation, gives this one a state to move from: the same
  // node grows from 50 to 80.
  map.layOut({leafCell(1, {0, 0, 80, 80})}, true);
  EXPECT_TRUE(map.view->renderer().isAnimating());
  EXPECT_EQ(map.view->labelLayer()->opacity(), 0.0);
  // The flag is still up at 0.31 and down at 0.33 (0.31 + 0.02), so it must be cleared between
  // those two times. Changing the transition's length means changing both steps.
  map.fakes.executor->advance(0.31);
  EXPECT_TRUE(map.model->animateNextLayout());
  map.fakes.executor->advance(0.02);
  EXPECT_FALSE(map.model->animateNextLayout());
  // The labels fade back in.
  EXPECT_TRUE(bltest::waitUntil([&] { return map.view->labelLayer()->opacity() == 1.0; }));
  EXPECT_EQ(map.view->labelLayer()->opacity(), 1.0);
}

TEST_F(TreemapViewTest, WithoutAGpuPipelineNoCellsAreDrawnButLabelsAre) {
  MapHarness map(smallHomeTree(), 400, 300, Qt::white);
  const QImage image = map.grab();
  EXPECT_FALSE(map.view->drawsCells());
  image.save(QStringLiteral(BL_TEST_BINARY_DIR "/treemap-software.png"));
  // White page, white cells-less map; the labels of the large cells draw dark or white text
  // with a shadow, so some pixels are not white.
  int marked = 0;
  // Each comparison adds 1 for a pixel that is not pure white. Asking for more than 20 keeps a few
  // stray pixels from passing as text.
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      marked += image.pixelColor(x, y) != QColor(Qt::white);
  EXPECT_GT(marked, 20);
}

TEST_F(TreemapViewTest, HoverFollowsThePointer) {
  MapHarness map(smallHomeTree());
  const int c = *map.model->tree()->find(mapHome + "/c.bin");
  map.view->handleHover(centreOf(*map.model, c));
  EXPECT_EQ(map.model->hover(), c);
  EXPECT_EQ(map.view->renderer().hover, c);
  // An empty position stands for a pointer that is over no point of the map, and it must clear the
  // hover rather than keep the last cell.
  map.view->handleHover(std::nullopt);
  EXPECT_EQ(map.model->hover(), std::nullopt);
}

TEST_F(TreemapViewTest, ASingleClickWaitsForTheDoubleClickInterval) {
  MapHarness map(smallHomeTree());
  map.view->setDoubleClickInterval(0.25);
  const int c = *map.model->tree()->find(mapHome + "/c.bin");
  const int docs = *map.model->tree()->find(mapHome + "/docs");
  // The view sits at the window's origin, so a point in cell coordinates can be used directly as a
  // window position for the simulated mouse.
  const QPoint onC = centreOf(*map.model, c).toPoint();

  QTest::mouseClick(map.window.get(), Qt::LeftButton, {}, onC);
  // The click is held back at first, because it could still become a double click. Advancing by
  // 0.26 just passes the interval of 0.25 and lets it select.
  EXPECT_EQ(map.model->selection(), std::nullopt);
  map.fakes.executor->advance(0.26);
  EXPECT_EQ(map.model->selection(), c);

  // A double click on a file does nothing.
  QTest::mouseDClick(map.window.get(), Qt::LeftButton, {}, onC);
  // A full second is four times the interval, so a single click left waiting would have fired
  // before the focus is checked. Focus 0 is the root.
  map.fakes.executor->advance(1);
  EXPECT_EQ(map.model->focus(), 0);

  // A double click on the folder's title band zooms into it and never counts as a single click.
  map.model->select(std::nullopt);
  const TreemapCell docsCell =
      *std::find_if(map.model->cells().begin(), map.model->cells().end(),
                    [&](const TreemapCell &cell) { return cell.node == docs; });
  // The click aims at the middle of the title band, because the centre of the folder's cell may
  // belong to a child. A header above 2 puts that middle more than 1 below the cell's top edge.
  ASSERT_GT(docsCell.header, 2);
  const QPoint onDocs(int(docsCell.rect.x + docsCell.rect.width / 2),
                      int(docsCell.rect.y + docsCell.header / 2));
  ASSERT_EQ(map.model->nodeAtPoint(onDocs), docs);
  QTest::mouseDClick(map.window.get(), Qt::LeftButton, {}, onDocs);
  map.fakes.executor->advance(1);
  EXPECT_EQ(map.model->focus(), docs);
  EXPECT_EQ(map.model->selection(), std::nullopt);

  // A click on a gap (outside every cell) clears the selection.
  const int a = *map.model->tree()->find(mapHome + "/docs/a.bin");
  map.model->select(a);
  // The point lies outside the view, so no cell can contain it. The selection is cleared at once,
  // without the wait that a click on a cell needs.
  map.view->handleTap({-5, -5});
  EXPECT_EQ(map.model->selection(), std::nullopt);
}

TEST_F(TreemapViewTest, TheContextMenuActsOnTheCellUnderThePointer) {
  MapHarness map(smallHomeTree());
  const int c = *map.model->tree()->find(mapHome + "/c.bin");
  const int a = *map.model->tree()->find(mapHome + "/docs/a.bin");
  // Selecting another file first makes the target check meaningful: c can only win if the cell
  // under the pointer goes before the selection.
  map.model->select(a);
  QTest::mousePress(map.window.get(), Qt::RightButton, {}, centreOf(*map.model, c).toPoint());
  QTest::mouseRelease(map.window.get(), Qt::RightButton, {}, centreOf(*map.model, c).toPoint());
  EXPECT_EQ(map.view->menuTarget(), c);
  EXPECT_EQ(map.view->menuTitles(),
            (QStringList{"Move to Trash…", "Add to Collector", "Reveal in Files"}));
  for (int i = 0; i < 3; ++i)
    map.view->triggerMenuItem(i);
  // The menu of a file has three entries, so index 7 is out of range and must be ignored.
  map.view->triggerMenuItem(7);
  EXPECT_EQ(map.model->pendingTrash(), c);
  EXPECT_TRUE(collected(*map.model, c));
  EXPECT_EQ(*map.fakes.revealed, std::vector<std::string>{mapHome + "/c.bin"});
  EXPECT_EQ(map.fakes.trash->calls, 0) << "asking is not moving";
  // The same item again takes it out of the Collector.
  EXPECT_TRUE(map.view->requestContextMenu(centreOf(*map.model, c)));
  // The titles are built anew for each request, so entry 1 now names the opposite action while
  // keeping its index.
  EXPECT_EQ(map.view->menuTitles().at(1), "Remove from Collector");
  map.view->triggerMenuItem(1);
  EXPECT_FALSE(collected(*map.model, c));

  // Over a gap the selection is the target; with none there is no menu.
  map.model->hoverOver(std::nullopt);
  // The selection is still a, since neither opening the menu over c nor its entries changed it.
  EXPECT_TRUE(map.view->requestContextMenu({-5, -5}));
  EXPECT_EQ(map.view->menuTarget(), a);
  map.model->select(std::nullopt);
  // A refused request also empties the titles, so entries from the previous menu do not linger.
  EXPECT_FALSE(map.view->requestContextMenu({-5, -5}));
  EXPECT_TRUE(map.view->menuTitles().isEmpty());
}

TEST_F(TreemapViewTest, TheMenuZoomsIntoAFolder) {
  MapHarness map(smallHomeTree());
  const int docs = *map.model->tree()->find(mapHome + "/docs");
  map.model->select(docs);
  ASSERT_TRUE(map.view->requestContextMenu({-5, -5}));
  // A folder has one entry more than a file, at index 3. The assertion is fatal because the next
  // step relies on that index.
  ASSERT_EQ(map.view->menuTitles().size(), 4);
  map.view->triggerMenuItem(3);
  EXPECT_EQ(map.model->focus(), docs);
  // The executor has not been advanced since the zoom, so the flag is still up.
  EXPECT_TRUE(map.model->animateNextLayout());
}

TEST_F(TreemapViewTest, BadLayoutsDoNotBreakTheView) {
  MapHarness map(nullptr, 200, 100);
  const double nan = std::nan("");
  map.publish({}, true);
  // These are an empty rectangle, a negative width and a coordinate that is not a number, each of
  // which could upset geometry built from it.
  map.publish({leaf(1, {0, 0, 0, 0}), leaf(2, {0, 0, -4, 10}), leaf(3, {nan, 0, 5, 5})}, true);
  std::vector<RenderCell> many;
  // The cells fill rows of 200, so the last one, 24999, lands in column 199 of row 124, below the
  // view's height of 100.
  for (int i = 0; i < 25000; ++i)
    many.push_back(leaf(i, {double(i % 200), double(i / 200), 1, 1}));
  map.publish(many, true);
  map.publish({leaf(9, {0, 0, 20, 20})}, true); // in mid-transition
  map.window->resize(1, 1);
  EXPECT_FALSE(map.grab().isNull());
}

TEST_F(TreemapViewTest, AccessibilityOffersTheInteractiveCells) {
  MapHarness map(smallHomeTree());
  const int docs = *map.model->tree()->find(mapHome + "/docs");
  map.model->select(docs);
  EXPECT_EQ(TreemapView::accessibleName(), "Storage map");
  EXPECT_EQ(map.view->accessibleValue(), "tester");
  const auto cells = map.view->accessibilityCells();
  ASSERT_FALSE(cells.empty());
  // The selected cell has to come first in the list.
  EXPECT_EQ(cells.front().node, docs);
  EXPECT_TRUE(cells.front().selected);
  EXPECT_EQ(cells.front().label, map.model->itemStatus(docs));
  EXPECT_TRUE(cells.front().label.startsWith("docs, ")) << cells.front().label.toStdString();
  EXPECT_EQ(TreemapView::accessibilityActionNames(),
            (QStringList{"Zoom In", "Add to Collector", "Move to Trash…", "Reveal in Files"}));
  const int c = *map.model->tree()->find(mapHome + "/c.bin");
  map.view->performAccessibilityDefault(c);
  EXPECT_EQ(map.model->selection(), c);
  // The five indices cover the four named actions, 0 to 3, and one past the end. Zooming, action
  // 0, must leave the focus alone for a file.
  for (int i = 0; i < 5; ++i)
    map.view->performAccessibilityAction(c, i);
  // Neither number is a node of the tree, one being far too large and the other negative. The
  // checks below still expect only the effects on c.
  map.view->performAccessibilityAction(99999, 0);
  map.view->performAccessibilityAction(-1, 1);
  EXPECT_EQ(map.model->focus(), 0) << "a file is not zoomed into";
  EXPECT_TRUE(collected(*map.model, c));
  EXPECT_EQ(map.model->pendingTrash(), c);
  EXPECT_EQ(*map.fakes.revealed, std::vector<std::string>{mapHome + "/c.bin"});
  map.view->performAccessibilityAction(docs, 0);
  EXPECT_EQ(map.model->focus(), docs);
}

TEST_F(TreemapViewTest, WithoutATreeThereAreNoAccessibilityChildren) {
  MapHarness map(nullptr);
  EXPECT_TRUE(map.view->accessibilityCells().empty());
}

} // namespace
