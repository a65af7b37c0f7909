/*
 * Drives the map through Qt's accessibility interfaces, as a screen reader would. A harness puts a
 * view over a small scanned home; the interface queried for that view stands for the whole map,
 * and its children stand for the interactive cells. Reading goes from the model through the cells
 * to names, states and screen rectangles, while actions go the other way and change the model's
 * selection, collector, pending trash or focus. Zooming lays the map out again, so child
 * interfaces must be looked up afresh afterwards.
 */
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <gtest/gtest.h>

#include "TreemapAccessible.h"
#include "ViewHarness.h"

using namespace baylark;
using bltest::MapHarness;
using bltest::mapHome;
using bltest::smallHomeTree;

namespace {

class TreemapAccessibleTest : public bltest::OffscreenMapTest {};

// The child interface of a node, or none.
QAccessibleInterface *childOf(QAccessibleInterface *map, int node) {
  // Searches by node because a child's index depends on the order of the cells. The cast gives
  // null for a child of another type, which is then skipped.
  for (int i = 0; i < map->childCount(); ++i)
    if (auto *cell = dynamic_cast<TreemapCellAccessible *>(map->child(i));
        cell && cell->node() == node)
      return cell;
  return nullptr;
}

TEST_F(TreemapAccessibleTest, TheMapIsAContainerOfItsInteractiveCells) {
  MapHarness map(smallHomeTree());
  const int docs = *map.model->tree()->find(mapHome + "/docs");
  const int c = *map.model->tree()->find(mapHome + "/c.bin");
  // Selected up front, so the loop below sees both a selected child and unselected ones.
  map.model->select(docs);

  QAccessibleInterface *face = QAccessible::queryAccessibleInterface(map.view);
  ASSERT_TRUE(face);
  ASSERT_TRUE(dynamic_cast<TreemapAccessible *>(face));
  EXPECT_EQ(face->role(), QAccessible::Grouping);
  EXPECT_EQ(face->text(QAccessible::Name), "Storage map");
  // The value names the folder in focus, at first the scanned root.
  EXPECT_EQ(face->text(QAccessible::Value), "tester");
  // Rectangles are on the screen: the window's own place moves them.
  const QPoint origin = map.window->mapToGlobal(QPoint(0, 0));
  EXPECT_EQ(face->rect(), QRect(origin, QSize(400, 300)));
  EXPECT_EQ(face->window(), map.window.get());
  ASSERT_TRUE(face->parent());

  const auto cells = map.view->accessibilityCells();
  ASSERT_EQ(face->childCount(), int(cells.size()));
  ASSERT_GE(cells.size(), 2u);
  for (int i = 0; i < face->childCount(); ++i) {
    QAccessibleInterface *child = face->child(i);
    ASSERT_TRUE(child);
    EXPECT_EQ(child->role(), QAccessible::Button);
    EXPECT_EQ(child->text(QAccessible::Name), map.model->itemStatus(cells[i].node));
    // Cell rectangles are fractional and relative to the view; they are moved to the screen first
    // and then rounded outward to whole pixels.
    EXPECT_EQ(child->rect(), cells[i].rect.translated(origin).toAlignedRect());
    EXPECT_EQ(child->state().selected, cells[i].node == docs);
    EXPECT_EQ(child->parent(), face);
    EXPECT_EQ(face->indexOfChild(child), i);
    EXPECT_EQ(face->child(i), child) << "one interface per cell";
  }
  // One past the end and a negative index both give null.
  EXPECT_EQ(face->child(face->childCount()), nullptr);
  EXPECT_EQ(face->child(-1), nullptr);

  // A point of the screen finds the innermost cell there.
  const QRectF cRect = std::find_if(cells.begin(), cells.end(), [&](const auto &cell) {
                         return cell.node == c;
                       })->rect;
  // childAt takes screen coordinates, so the window's origin is added to the centre of the cell.
  const QPointF centre = cRect.center() + origin;
  QAccessibleInterface *hit = face->childAt(int(centre.x()), int(centre.y()));
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit, childOf(face, c));
  EXPECT_EQ(face->childAt(-50, -50), nullptr);
}

TEST_F(TreemapAccessibleTest, CellsOfferTheDefaultAndTheNamedActions) {
  MapHarness map(smallHomeTree());
  const int docs = *map.model->tree()->find(mapHome + "/docs");
  const int c = *map.model->tree()->find(mapHome + "/c.bin");
  QAccessibleInterface *face = QAccessible::queryAccessibleInterface(map.view);
  ASSERT_TRUE(face);
  QAccessibleInterface *cell = childOf(face, c);
  ASSERT_TRUE(cell);
  QAccessibleActionInterface *actions = cell->actionInterface();
  ASSERT_TRUE(actions);
  // Zoom In is listed even for c.bin, which is a file; performing it there changes nothing.
  EXPECT_EQ(actions->actionNames(),
            (QStringList{QAccessibleActionInterface::pressAction(), "Zoom In", "Add to Collector",
                         "Move to Trash…", "Reveal in Files"}));

  // The press action selects the cell, as the model and the cell's own state both show.
  actions->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(map.model->selection(), c);
  EXPECT_TRUE(cell->state().selected);
  actions->doAction(QStringLiteral("Add to Collector"));
  EXPECT_EQ(map.model->collector(), std::vector<int>{c});
  EXPECT_TRUE(cell->text(QAccessible::Name).endsWith("in the Collector"))
      << cell->text(QAccessible::Name).toStdString();
  actions->doAction(QStringLiteral("Move to Trash…"));
  // The action only marks the node as pending in the model.
  EXPECT_EQ(map.model->pendingTrash(), c);
  actions->doAction(QStringLiteral("Reveal in Files"));
  EXPECT_EQ(*map.fakes.revealed, std::vector<std::string>{mapHome + "/c.bin"});
  actions->doAction(QStringLiteral("Zoom In")); // a file
  // A name that is not on offer is ignored; the focus stays on the root, node 0.
  actions->doAction(QStringLiteral("Delete everything"));
  EXPECT_EQ(map.model->focus(), 0);

  // Looked up only now, and not used after the zoom, which replaces the cells.
  QAccessibleInterface *folder = childOf(face, docs);
  ASSERT_TRUE(folder);
  folder->actionInterface()->doAction(QStringLiteral("Zoom In"));
  EXPECT_EQ(map.model->focus(), docs);
  // The old cells are gone with the old layout.
  EXPECT_FALSE(childOf(face, docs));
  EXPECT_EQ(face->text(QAccessible::Value), "docs");
}

// A null tree still gives a map interface, with an empty value and no children.
TEST_F(TreemapAccessibleTest, WithoutATreeTheMapHasNoChildren) {
  MapHarness map(nullptr);
  QAccessibleInterface *face = QAccessible::queryAccessibleInterface(map.view);
  ASSERT_TRUE(face);
  EXPECT_EQ(face->childCount(), 0);
  EXPECT_EQ(face->child(0), nullptr);
  EXPECT_EQ(face->childAt(10, 10), nullptr);
  EXPECT_EQ(face->text(QAccessible::Value), "");
}

TEST_F(TreemapAccessibleTest, AGoneViewLeavesItsCellsInvalid) {
  MapHarness map(smallHomeTree());
  QAccessibleInterface *face = QAccessible::queryAccessibleInterface(map.view);
  ASSERT_TRUE(face && face->childCount() > 0);
  QAccessibleInterface *cell = face->child(0);
  // The id is taken while the cell lives; after the view is deleted the pointer may no longer be
  // followed, but the id can still be looked up.
  const QAccessible::Id id = QAccessible::uniqueId(cell);
  EXPECT_TRUE(cell->isValid());
  delete map.view;
  // Cleared so that the harness doesn't hold a pointer to the deleted view.
  map.view = nullptr;
  // The cell went with the map's interface.
  EXPECT_EQ(QAccessible::accessibleInterface(id), nullptr);
}

} // namespace
