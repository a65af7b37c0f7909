/*
 * Checks that AppModel::collectMany leaves the same Collector, in the same order, as calling
 * collect() node by node, but with at most one collectorChanged signal, and that uncollectMany
 * also removes in one change. The fixture builds a small tree and makes models over it, so a node
 * index means the same in both models of a comparison. Tests that need a starting Collector set it
 * through arrange() before the batch call.
 */
#include <QObject>
#include <gtest/gtest.h>
#include <random>

#include "AppModel.h"
#include "support/ArrangeModel.h"
#include "support/FakeModelEnv.h"
#include "support/ShownTree.h"
#include "support/TreeBuilder.h"

using namespace baylark;
using bltest::file;
using bltest::makeRule;

namespace {

const std::string home = "/home/tester";

// Folders inside folders, a keep claim and a file at the top: every rule of collect() applies.
class CollectManyTest : public ::testing::Test {
protected:
  void SetUp() override {
    tree = bltest::buildTree(home, {file("a/b/c.bin", 10), file("a/b/d.bin", 20),
                                    file("a/e.bin", 30), file("f/g/h.bin", 40), file("f/i.bin", 50),
                                    file("mine/j.bin", 60), file("k.bin", 70)});
    for (int node = 0; node < tree->count(); ++node)
      everyNode.push_back(node);
  }
  // Drains the executor before the tree is shown, so work queued up to then cannot run after the
  // tree and its keep rule are in place.
  std::unique_ptr<AppModel> makeModel() {
    auto model = std::make_unique<AppModel>(fakes.env());
    fakes.executor->runUntilIdle();
    bltest::showTree(*model, tree, {{makeRule("mine", Safety::keep), at("mine")}});
    return model;
  }
  // Dereferences the lookup unchecked, so the path must name a node of the tree from SetUp.
  int at(const std::string &relative) const { return *tree->find(home + "/" + relative); }
  // What the screens did before: collect() for each node not in the Collector at its turn.
  static void oneByOne(AppModel &model, const std::vector<int> &nodes) {
    for (int node : nodes) {
      // Read again at each turn, because an earlier collect() in this loop may have added the node
      // already, as with repeats.
      const auto &collector = model.collector();
      if (std::find(collector.begin(), collector.end(), node) == collector.end())
        model.collect(node);
    }
  }

  bltest::FakeModelEnv fakes;
  std::shared_ptr<ScanTree> tree;
  std::vector<int> everyNode;
};

} // namespace

TEST_F(CollectManyTest, EqualsCollectingOneByOneOnANestedTree) {
  std::mt19937 random(42);
  for (int trial = 0; trial < 300; ++trial) {
    // Any start, nested items included (a goal pick or an older rule set can leave those).
    std::vector<int> start, asked;
    for (int node : everyNode)
      if (random() % 4 == 0)
        start.push_back(node);
    std::shuffle(start.begin(), start.end(), random);
    const size_t count = random() % 12;
    for (size_t i = 0; i < count; ++i)
      asked.push_back(everyNode[random() % everyNode.size()]); // repeats too
    asked.push_back(tree->count());                            // not a node of this tree
    asked.push_back(-1);

    auto expected = makeModel();
    bltest::arrange(*expected).setCollector(start);
    oneByOne(*expected, asked);
    auto model = makeModel();
    bltest::arrange(*model).setCollector(start);
    int changes = 0;
    // Connected after setCollector, so arranging the start is not counted as a change.
    QObject::connect(model.get(), &AppModel::collectorChanged, [&] { ++changes; });
    model->collectMany(asked);
    ASSERT_EQ(model->collector(), expected->collector()) << "trial " << trial;
    EXPECT_EQ(changes, model->collector() == start ? 0 : 1);
  }
}

TEST_F(CollectManyTest, FoldsRefusesKeepAndAddsNothingUnderACollectedFolder) {
  auto model = makeModel();
  bltest::arrange(*model).setCollector({at("a/b/c.bin"), at("k.bin")});
  model->collectMany({at("a/b/d.bin"), at("mine/j.bin"), at("a"), at("a/e.bin"), at("f/i.bin")});
  // Traced in order: d.bin is added, j.bin is refused by the keep rule, a replaces c.bin and d.bin
  // beneath it, e.bin adds nothing since a covers it, and i.bin goes last.
  EXPECT_EQ(model->collector(), (std::vector<int>{at("k.bin"), at("a"), at("f/i.bin")}));
}

TEST_F(CollectManyTest, UncollectManyTakesOutOnlyTheCollectedOnesInOneChange) {
  auto model = makeModel();
  bltest::arrange(*model).setCollector({at("a/b/c.bin"), at("k.bin"), at("f/i.bin")});
  int changes = 0;
  QObject::connect(model.get(), &AppModel::collectorChanged, [&] { ++changes; });
  // The node e.bin is not collected and 9999 lies outside this small tree; both are passed over,
  // while the other two leave with a single signal.
  model->uncollectMany({at("f/i.bin"), at("a/e.bin"), at("a/b/c.bin"), 9999});
  EXPECT_EQ(model->collector(), std::vector<int>{at("k.bin")});
  EXPECT_EQ(changes, 1);
  model->uncollectMany({at("a/e.bin")});
  EXPECT_EQ(changes, 1); // nothing to take out, nothing heard
}

TEST_F(CollectManyTest, WithoutATreeNothingIsCollected) {
  auto model = std::make_unique<AppModel>(fakes.env());
  fakes.executor->runUntilIdle();
  model->collectMany({0, 1});
  EXPECT_TRUE(model->collector().empty());
}
