/*
 * Checks which items the map's context menu offers and which node it acts on. The fixture scripts
 * a scan, builds the model, sizes the map and drains the fake executor, so the tests begin with a
 * finished tree. Selection, hover and collector are then changed on the model, and the menu is
 * asked for again after each change.
 */
#include <gtest/gtest.h>

#include "AppModel.h"
#include "TreemapMenu.h"
#include "support/ArrangeModel.h"
#include "support/FakeModelEnv.h"
#include "support/TreeBuilder.h"

using namespace baylark;
using bltest::buildTree;
using bltest::file;

namespace {

const std::string home = "/home/tester";

class TreemapMenuTest : public testing::Test {
protected:
  // A scanned home: a folder of two files beside a file.
  AppModel &scanned(QSizeF size = {800, 600}) {
    bltest::ScanOutcome scripted;
    scripted.tree =
        buildTree(home, {file("docs/a.bin", 4000), file("docs/b.bin", 3000), file("c.bin", 2000)});
    // Must be queued before the scan below, which takes its tree from it.
    fakes.scanners->push(std::move(scripted));
    model = std::make_unique<AppModel>(fakes.env());
    fakes.executor->runUntilIdle();
    bltest::arrange(*model).setMapSize(size);
    model->scan(fakes.env().homeTarget(), false);
    fakes.executor->runUntilIdle();
    return *model;
  }
  // Outlives the model, since members are destroyed in reverse order.
  bltest::FakeModelEnv fakes;
  std::unique_ptr<AppModel> model;
};

TEST_F(TreemapMenuTest, MenuFollowsTargetCollectorAndKind) {
  AppModel &m = scanned();
  const int docs = *m.tree()->find(home + "/docs");
  const int c = *m.tree()->find(home + "/c.bin");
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
  // Membership in the collector swaps Add for Remove in the same place.
  bltest::arrange(m).setCollector({c});
  EXPECT_EQ(titles(c), (V{"Move to Trash…", "Remove from Collector", "Reveal in Files"}));

  // The hovered node wins over the selected one.
  m.select(c);
  EXPECT_EQ(menuTarget(m), c);
  m.hoverOver(docs);
  EXPECT_EQ(menuTarget(m), docs);
  // Both must be cleared, since either one alone still gives a target.
  m.hoverOver(std::nullopt);
  m.select(std::nullopt);
  EXPECT_EQ(menuTarget(m), std::nullopt);
}

TEST(TreemapMenuNoTree, NoZoomInWithoutATree) {
  bltest::FakeModelEnv fakes;
  AppModel model(fakes.env());
  fakes.executor->runUntilIdle();
  // The node number matches nothing; without a tree it can't be known as a folder.
  const auto items = contextMenuItems(model, 3);
  ASSERT_EQ(items.size(), 3u) << "no Zoom In without a tree";
}

} // namespace
