#include <gtest/gtest.h>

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

INSTANTIATE_TEST_SUITE_P(Appearances, ExploreModesWindow, ::testing::Values("light", "dark"));
