/*
 * Builds a small scanned folder tree, loads the explore screen in list mode through a harness, and
 * drives its table model as a user would. The tests share one path: the fixture holds the tree,
 * hands it to the harness's model, and finds the live table by its object name in the loaded view.
 * Clicks, key presses and menu triggers then go in, and row order, focus, selection, collector
 * contents and cell texts are read back. The tree has to be in place before the view loads, and
 * the table is looked up again after a mode change because rings mode has no list.
 */
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>

#include "ExploreHarness.h"
#include "Kit/RuleSymbol.h"
#include "ListTableModel.h"
#include "support/ModelChecks.h"
#include "support/ShownTree.h"
#include "support/TreeBuilder.h"

using namespace baylark;
using bltest::buildTree;
using bltest::file;

namespace {

class ListViewTest : public ::testing::Test {
protected:
  // Size order and name order differ on purpose. Projects sums to 40000 + 3000 = 43000, and the
  // root's total is 67300, which the bar width checks divide by. The mixed case and the pair "file
  // 10" and "file 2" tell a natural name order from a plain byte order.
  void SetUp() override {
    tree = buildTree(bltest::exploreHome,
                     {file("Projects/app/node_modules/x.js", 40000), file("Projects/main.c", 3000),
                      file("Photos/one.png", 20000), file("zeta.txt", 2000),
                      file("Alpha.txt", 1000), file("file 10", 700), file("file 2", 600)});
  }
  // The path must exist in the current tree, since the lookup result is dereferenced unchecked.
  int at(const std::string &relative) const {
    return *tree->find(bltest::exploreHome + "/" + relative);
  }
  // The explore screen in list mode over the tree.
  void show(bltest::ExploreHarness &h, std::vector<RuleMatch> matches = {}) {
    bltest::showTree(*h.model, tree, std::move(matches));
    h.model->show(Screen::Kind::explore);
    h.model->showAs(ViewMode::list);
    // A failed ASSERT in a helper leaves only the helper, not the calling test, so the tests check
    // the table pointer again themselves.
    ASSERT_NE(h.load("ExploreView"), nullptr);
  }
  // Gives null when the view has no list table or its model is of another type. Call it afresh
  // after switching modes.
  static ListTableModel *table(bltest::ExploreHarness &h) {
    QQuickItem *list = h.find("listTable");
    return list ? qobject_cast<ListTableModel *>(list->property("model").value<QObject *>())
                : nullptr;
  }
  // Reads column 0 from top to bottom, so the result is the order currently shown, whatever the
  // sort.
  static std::vector<std::string> names(ListTableModel *table) {
    std::vector<std::string> shown;
    for (int row = 0; row < table->rowCount(); ++row)
      shown.push_back(
          table->data(table->index(row, 0), ListTableModel::NameRole).toString().toStdString());
    return shown;
  }
  std::shared_ptr<ScanTree> tree;
};

} // namespace

TEST_F(ListViewTest, FirstShownBySizeThenSortedByHeaderClicks) {
  bltest::ExploreHarness h;
  show(h);
  ListTableModel *list = table(h);
  ASSERT_TRUE(list);
  const bltest::ModelChecks checks(list);
  std::vector<std::string> bySize;
  // The expected order comes from the tree itself, so the list must agree with the tree's own
  // sorting of the root's children.
  for (int child : tree->sortedChildren(0))
    bySize.push_back(tree->name(child));
  EXPECT_EQ(names(list), bySize);
  list->clickHeader(0);
  EXPECT_EQ(names(list), (std::vector<std::string>{"Alpha.txt", "file 2", "file 10", "Photos",
                                                   "Projects", "zeta.txt"}));
  // A second click on the same header reverses the direction.
  list->clickHeader(0);
  EXPECT_EQ(names(list).front(), "zeta.txt");
  list->clickHeader(4); // the safety column does not sort
  EXPECT_EQ(list->sortColumn(), 0);
  EXPECT_EQ(list->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "Size");
  // The row's cells.
  const auto rowOf = [&](const std::string &name) {
    const auto shown = names(list);
    // A name that isn't shown gives the row count, one past the last row.
    return int(std::find(shown.begin(), shown.end(), name) - shown.begin());
  };
  const QModelIndex photos = list->index(rowOf("Photos"), 0);
  EXPECT_EQ(list->data(photos, ListTableModel::NameRole).toString(), "Photos");
  EXPECT_EQ(list->data(photos, ListTableModel::FilesTextRole).toString(), "1");
  EXPECT_EQ(list->data(photos, ListTableModel::SizeTextRole).toString(), "20 kB");
  EXPECT_EQ(list->data(photos, ListTableModel::CategoryRole).toString(), "media");
  // A bar is the available width times the item's share of the folder: 670 * 20000 / 67300 is
  // about 199.
  EXPECT_DOUBLE_EQ(list->barWidth(photos.row(), 670), 670.0 * 20000 / 67300);
  EXPECT_DOUBLE_EQ(list->barWidth(rowOf("file 2"), 670), 670.0 * 600 / 67300);
  // The plain share would be 100 * 600 / 67300, about 0.9, so the minimum applies.
  EXPECT_DOUBLE_EQ(list->barWidth(rowOf("file 2"), 100), 2); // never thinner than 2 points
}

TEST_F(ListViewTest, SwitchingModesAndBackStartsBySizeAgain) {
  bltest::ExploreHarness h;
  show(h);
  // Moves the sort off its default, so that the later check for column 1, descending, can fail if
  // the old sort survives.
  table(h)->clickHeader(0);
  h.model->showAs(ViewMode::rings);
  h.settle();
  EXPECT_TRUE(h.find("ringsView"));
  EXPECT_FALSE(h.find("listTable"));
  h.model->showAs(ViewMode::list);
  h.settle();
  ASSERT_TRUE(table(h));
  EXPECT_EQ(table(h)->sortColumn(), 1);
  EXPECT_FALSE(table(h)->sortAscending());
  EXPECT_EQ(names(table(h)).front(), "Projects");
  h.model->showAs(ViewMode::map);
  h.settle();
  EXPECT_TRUE(h.find("mapSlot")->isVisible());
}

TEST_F(ListViewTest, DoubleClickAndReturnEnterFoldersOnly) {
  bltest::ExploreHarness h;
  show(h);
  ListTableModel *list = table(h);
  ASSERT_TRUE(list);
  const bltest::ModelChecks checks(list);
  // Rows are still in size order, so the last one is the smallest item, 600 bytes.
  list->open(names(list).size() - 1); // "file 2", a file
  EXPECT_EQ(h.model->focus(), 0);
  list->open(0); // Projects
  EXPECT_EQ(h.model->focus(), at("Projects"));
  EXPECT_EQ(names(table(h)), (std::vector<std::string>{"app", "main.c"}));
  // Keys with no click before: Down selects the first row, Down again the next, Return enters.
  EXPECT_TRUE(h.press(Qt::Key_Down));
  EXPECT_EQ(h.model->selection(), at("Projects/app"));
  EXPECT_TRUE(h.press(Qt::Key_Down));
  EXPECT_EQ(h.model->selection(), at("Projects/main.c"));
  EXPECT_TRUE(h.press(Qt::Key_Up));
  EXPECT_EQ(h.model->selection(), at("Projects/app"));
  EXPECT_TRUE(h.press(Qt::Key_Return));
  EXPECT_EQ(h.model->focus(), at("Projects/app"));
  // Escape goes up one folder, from app to Projects.
  EXPECT_TRUE(h.press(Qt::Key_Escape));
  EXPECT_EQ(h.model->focus(), at("Projects"));
}

TEST_F(ListViewTest, TheContextMenuByRowClaimAndCollector) {
  const Rule keep = bltest::makeRule("Photos", Safety::keep);
  const Rule review = bltest::makeRule("Projects", Safety::review);
  bltest::ExploreHarness h;
  // In size order Projects is row 0 and Photos is row 1, so row 0 carries the review claim and row
  // 1 the keep claim.
  show(h, {RuleMatch{keep, at("Photos")}, RuleMatch{review, at("Projects")}});
  ListTableModel *list = table(h);
  ASSERT_TRUE(list);
  const bltest::ModelChecks checks(list);
  const auto titles = [&](int row) {
    std::vector<std::string> out;
    for (const QVariant &item : list->menu(row)) {
      const QVariantMap map = item.toMap();
      out.push_back(map["title"].toString().toStdString() +
                    (map["enabled"].toBool() ? "" : " (off)"));
    }
    return out;
  };
  // Rows outside the table give an empty menu.
  EXPECT_TRUE(titles(-1).empty());
  EXPECT_TRUE(titles(99).empty());
  EXPECT_EQ(titles(0),
            (std::vector<std::string>{"Move to Trash…", "Add to Collector", "Reveal in Files"}));
  EXPECT_EQ(titles(1), (std::vector<std::string>{"Move to Trash… (off)", "Add to Collector (off)",
                                                 "Reveal in Files"}));
  EXPECT_EQ(list->menu(1)[0].toMap()["tooltip"].toString(),
            "This is your data: offload it instead.");
  // A disabled item does nothing; the collect item adds, then reads "Remove" and takes out.
  list->triggerMenu(1, 0);
  EXPECT_FALSE(h.model->pendingTrash());
  list->triggerMenu(1, 1);
  EXPECT_TRUE(h.model->collector().empty());
  list->triggerMenu(0, 1);
  EXPECT_EQ(h.model->collector(), std::vector<int>{at("Projects")});
  EXPECT_EQ(titles(0)[1], "Remove from Collector");
  list->triggerMenu(0, 1);
  EXPECT_TRUE(h.model->collector().empty());
  // The claim's chip shows on the folder and on what it holds.
  EXPECT_EQ(list->data(list->index(0, 4), ListTableModel::SafetyRole).toString(), "review");
  list->open(0);
  // Row 0 is now app, which has no match of its own and shows the claim made on Projects.
  EXPECT_EQ(table(h)->data(table(h)->index(0, 4), ListTableModel::SafetyRole).toString(), "review");
  EXPECT_EQ(table(h)->data(table(h)->index(0, 0), ListTableModel::SymbolRole).toString(),
            QString::fromStdString(std::string(symbol(review))));
}

TEST_F(ListViewTest, BigFoldersGetTheirNameOrderOffTheMainThread) {
  std::vector<bltest::TreeNode> nodes;
  for (int i = 0; i < namesInline + 10; ++i)
    nodes.push_back(file("many/n" + std::to_string(namesInline + 10 - i), 1000 + i));
  // Replaces the fixture's tree before show, because both show and at read that member.
  tree = buildTree(bltest::exploreHome, nodes);
  bltest::ExploreHarness h;
  show(h);
  h.model->focusNode(at("many"));
  ListTableModel *list = table(h);
  ASSERT_TRUE(list);
  const bltest::ModelChecks checks(list);
  ASSERT_EQ(list->rowCount(), namesInline + 10);
  list->clickHeader(0);
  h.fakes.executor->runUntilIdle(); // the prepared order arrives and the rows follow it
  EXPECT_EQ(names(list).front(), "n1");
  // Numbers in names compare by value. With 110 files, plain text order would end with n99 instead
  // of n110.
  EXPECT_EQ(names(list).back(), "n" + std::to_string(namesInline + 10));
}
