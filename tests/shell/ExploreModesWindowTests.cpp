#include <gtest/gtest.h>

#include <QTest>

#include "support/ShellWindow.h"
#include "support/ShownTree.h"
#include "support/TreeBuilder.h"

using namespace baylark;
using bltest::file;
using bltest::sceneRect;

// The explore screen's rings and list in the real window, under an X server of its own, reached
// as a user reaches them: the toolbar's switch, the View menu's keys, then keys with no click
// before. Screenshots in light and dark go under the build folder.
namespace {

const std::string home = "/home/tester";

class ExploreModesWindow : public bltest::ShellWindowIn {
protected:
  ExploreModesWindow() { makeShell(); }
  int at(const std::string &relative) const { return *tree->find(home + "/" + relative); }

  // Modified some hours to years before the fakes' clock, as a real home's files are.
  static constexpr int64_t now = int64_t(bltest::ManualExecutor::startWallClock);
  static constexpr int64_t day = 86400;
  std::shared_ptr<ScanTree> tree = bltest::buildTree(
      home, {file("Projects/app/node_modules/left-pad/index.js", 4000000, now - 40 * day),
             file("Projects/app/main.c", 300000, now - 3 * 3600),
             file("Photos/beach.jpg", 2500000, now - 400 * day),
             file("Photos/dunes.png", 1200000, now - 9 * day),
             file("Music/song.flac", 1800000, now - 800 * day), file("notes.txt", 40000, now - day),
             file("file 2", 20000, now - 20 * day), file("file 10", 30000, now - 5 * day)});
};

} // namespace

TEST_P(ExploreModesWindow, RingsAndListAreReachedByTheSwitchAndTheKeys) {
  openWindow();
  bltest::showTree(*model, tree);
  model->show(Screen::Kind::explore);
  ASSERT_TRUE(ui.show());
  ASSERT_EQ(route(), QStringLiteral("explore"));

  // View ▸ Rings by its key, with no click before.
  ui.key(Qt::Key_2, Qt::ControlModifier);
  EXPECT_EQ(model->viewMode(), ViewMode::rings);
  ASSERT_NE(item("ringsView"), nullptr);
  EXPECT_NE(item("largestList"), nullptr);
  shot("window-rings");

  // The toolbar's switch: a click on "List".
  QQuickItem *segment = item("viewModeSegment2");
  ASSERT_NE(segment, nullptr);
  ui.click(segment);
  EXPECT_EQ(model->viewMode(), ViewMode::list);
  ASSERT_NE(item("listTable"), nullptr);
  EXPECT_EQ(item("ringsView"), nullptr);
  shot("window-list");

  // Keys: Down takes the first row, Return enters it, Escape comes back out.
  ui.key(Qt::Key_Down);
  EXPECT_EQ(model->selection(), at("Projects"));
  ui.key(Qt::Key_Return);
  EXPECT_EQ(model->focus(), at("Projects"));
  ui.key(Qt::Key_Escape);
  EXPECT_EQ(model->focus(), 0);
  EXPECT_EQ(model->selection(), at("Projects"));
  shot("window-list-selected");
  // The list keeps its columns clear of the inspector, whose Modified texts show whole.
  QQuickItem *inspector = item("inspector");
  ASSERT_NE(inspector, nullptr);
  EXPECT_LE(sceneRect(item("listTable")).right(), sceneRect(inspector).left());
  // At the window's smallest the inspector fits beside the map, scrolling what it cannot show.
  window->resize(window->minimumSize());
  ui.atRest();
  QQuickItem *presentation = item("presentation");
  ASSERT_NE(presentation, nullptr);
  EXPECT_LE(sceneRect(inspector).bottom(), sceneRect(presentation).bottom());
  EXPECT_LE(sceneRect(item("listTable")).right(), sceneRect(inspector).left());
  shot("window-list-minimum");

  ui.key(Qt::Key_1, Qt::ControlModifier);
  EXPECT_EQ(model->viewMode(), ViewMode::map);
  EXPECT_EQ(item("listTable"), nullptr);
}

// A folder of 3,000 files in the list, the Collector bar over its foot: the page keys, Home,
// End and a burst of Downs keep the selected row whole above the bar, and so does a sort; the
// header's Left and Right pass over its untitled column.
TEST_P(ExploreModesWindow, ThePageKeysAndASortKeepTheSelectedRowWholeInView) {
  std::vector<bltest::TreeNode> nodes;
  for (int i = 0; i < 3000; ++i)
    nodes.push_back(file("many/file-" + std::to_string(i), 5'000'000 - uint64_t(i) * 1000,
                         now - (i % 97) * day));
  nodes.push_back(file("notes.txt", 40000, now - day));
  const auto many = bltest::buildTree(home, nodes);
  openWindow();
  bltest::showTree(*model, many);
  model->show(Screen::Kind::explore);
  model->focusNode(*many->find(home + "/many"));
  model->collect(*many->find(home + "/notes.txt"));
  ASSERT_TRUE(ui.show());
  ui.key(Qt::Key_3, Qt::ControlModifier);
  ASSERT_EQ(model->viewMode(), ViewMode::list);
  QQuickItem *table = item("listTable");
  ASSERT_NE(table, nullptr);
  QQuickItem *bar = item("collectorBar");
  ASSERT_NE(bar, nullptr);
  auto *rows = table->property("model").value<QObject *>();
  ASSERT_NE(rows, nullptr);

  // The selected row's name cell lies inside the table and above the Collector bar.
  const auto expectSelectedWhole = [&](const std::string &after) {
    SCOPED_TRACE(after);
    ui.atRest();
    const int row = rows->property("selectedRow").toInt();
    ASSERT_GE(row, 0);
    QQuickItem *cell = nullptr;
    for (QQuickItem *child : table->property("contentItem").value<QQuickItem *>()->childItems())
      if (child->isVisible() && child->property("row").toInt() == row &&
          child->property("column").toInt() == 0)
        cell = child;
    ASSERT_NE(cell, nullptr) << "row " << row << " is made";
    const QRectF shown = sceneRect(cell);
    EXPECT_GE(shown.top(), sceneRect(table).top() - 0.5) << "row " << row;
    EXPECT_LE(shown.bottom(), sceneRect(bar).top() + 0.5) << "row " << row;
  };
  ui.key(Qt::Key_Down);
  EXPECT_EQ(rows->property("selectedRow").toInt(), 0);
  const int page = rows->property("selectedRow").toInt();
  for (int i = 0; i < 3; ++i)
    ui.key(Qt::Key_PageDown);
  EXPECT_GT(rows->property("selectedRow").toInt(), page + 30) << "three pages on";
  expectSelectedWhole("Page Down");
  ui.key(Qt::Key_PageUp);
  expectSelectedWhole("Page Up");
  // A burst of Downs, as fast as a held key sends them, drawn only at the end.
  const int before = rows->property("selectedRow").toInt();
  for (int i = 0; i < 45; ++i)
    QTest::keyClick(window, Qt::Key_Down);
  EXPECT_EQ(rows->property("selectedRow").toInt(), before + 45);
  expectSelectedWhole("fast Downs");
  ui.key(Qt::Key_End);
  EXPECT_EQ(rows->property("selectedRow").toInt(), 2999);
  expectSelectedWhole("End");
  shot("window-list-end");
  ui.key(Qt::Key_Home);
  EXPECT_EQ(rows->property("selectedRow").toInt(), 0);
  expectSelectedWhole("Home");
  for (int i = 0; i < 3; ++i)
    ui.key(Qt::Key_PageDown);
  const int selected = model->selection().value();

  // The header: Right as far as it goes stops on Modified, Return sorts by it.
  ASSERT_TRUE(tabTo(QStringLiteral("listHeader")));
  QQuickItem *header = item("listHeader");
  for (int i = 0; i < 6; ++i)
    ui.key(Qt::Key_Right);
  EXPECT_EQ(header->property("cursor").toInt(), 3) << "not the untitled safety column";
  ui.key(Qt::Key_Return);
  EXPECT_EQ(rows->property("sortColumn").toInt(), 3);
  EXPECT_EQ(model->selection(), selected);
  expectSelectedWhole("a sort by Modified");
  shot("window-list-sorted");
}

// A folder of 100,000 small files draws no cell and no arc: the map and the rings say so, with
// how many items there are; the list shows them all and needs no word.
TEST_P(ExploreModesWindow, AFolderOfItemsTooSmallToDrawSaysSo) {
  std::vector<bltest::TreeNode> nodes;
  nodes.reserve(100000);
  for (int i = 0; i < 100000; ++i)
    nodes.push_back(file("flat/f" + std::to_string(i), 4096, now - day));
  const auto flat = bltest::buildTree(home, nodes);
  openWindow();
  bltest::showTree(*model, flat);
  model->show(Screen::Kind::explore);
  model->focusNode(*flat->find(home + "/flat"));
  ASSERT_TRUE(ui.show());
  ASSERT_TRUE(model->cells().empty()) << "no cell is large enough to draw";
  const auto noteSays = [&] {
    QQuickItem *note = item("undrawnTitle");
    return note && note->isVisible() ? note->property("text").toString() : QString();
  };
  EXPECT_EQ(noteSays(), QStringLiteral("100,000 items, each too small to draw"));
  shot("window-map-too-small");
  ui.key(Qt::Key_2, Qt::ControlModifier);
  ASSERT_EQ(model->viewMode(), ViewMode::rings);
  EXPECT_EQ(noteSays(), QStringLiteral("100,000 items, each too small to draw"));
  shot("window-rings-too-small");
  ui.key(Qt::Key_3, Qt::ControlModifier);
  ASSERT_EQ(model->viewMode(), ViewMode::list);
  EXPECT_EQ(noteSays(), QString());
  // Back at the root the map draws the folder as one cell, and says nothing.
  ui.key(Qt::Key_1, Qt::ControlModifier);
  model->focusNode(0);
  ui.atRest();
  EXPECT_FALSE(model->cells().empty());
  EXPECT_EQ(noteSays(), QString());
}

INSTANTIATE_TEST_SUITE_P(Appearances, ExploreModesWindow, ::testing::Values("light", "dark"));
