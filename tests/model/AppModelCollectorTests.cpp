/*
 * Drives AppModel's Collector, the list of tree nodes picked for removal, through a fake
 * environment with a hand-driven executor. Collecting toggles a node, keeps a folder and its
 * contents from being listed together, and may start a flight, the short-lived record of an item
 * leaving its map cell. Rule matches decide what may be collected, what a free-space goal picks
 * and how the smart groups are formed. Nodes are named by their index, so an index has meaning
 * only in the tree it was looked up in.
 */
#include <QSizeF>
#include <gtest/gtest.h>

#include "AppModel.h"
#include "Kit/Palette.h"
#include "support/ArrangeModel.h"
#include "support/FakeModelEnv.h"
#include "support/ShownTree.h"
#include "support/TreeBuilder.h"

using namespace baylark;
using bltest::buildTree;
using bltest::file;
using bltest::folder;
using bltest::makeRule;
using bltest::TreeNode;
using Kind = Rule::Action::Kind;

namespace {

constexpr uint64_t GB = 1000000000;
const std::string home = "/home/tester";

class CollectorTest : public ::testing::Test {
protected:
  std::unique_ptr<AppModel> makeModel() {
    auto model = std::make_unique<AppModel>(fakes.env());
    fakes.executor->runUntilIdle();
    return model;
  }
  // A model showing `tree` laid out in an 800 x 600 map at window position (100, 50).
  std::unique_ptr<AppModel> mapOf(std::shared_ptr<ScanTree> tree,
                                  std::vector<RuleMatch> matches = {}) {
    // The size gives the tree its cells and the placement turns a cell's position into a window
    // position; a flight needs both.
    auto model = makeModel();
    bltest::showTree(*model, tree, std::move(matches));
    model->placeMap(QRectF(100, 50, 800, 600));
    model->resizeMap(QSizeF(800, 600));
    return model;
  }
  // Looks in the fixture's current tree and dereferences the result unchecked, so the path has to
  // exist there, and a test that replaces the tree must look its indexes up again.
  int at(const std::string &relative) const { return *tree->find(home + "/" + relative); }

  bltest::FakeModelEnv fakes;
  std::shared_ptr<ScanTree> tree = buildTree(
      home, {file("a/x.bin", 4000), file("a/y.bin", 3000), file("b.bin", 2000), folder("empty")});
};

} // namespace

TEST_F(CollectorTest, CollectingTwiceTakesTheItemOutWithoutASecondFlight) {
  auto model = mapOf(tree);
  model->collect(at("a/x.bin"));
  model->collect(at("a"));
  EXPECT_EQ(model->collector(), std::vector<int>{at("a")});
  EXPECT_EQ(model->flights().size(), 2u);
  model->collect(at("a"));
  EXPECT_TRUE(model->collector().empty()); // x.bin, removed by the folder, stays out
  EXPECT_EQ(model->flights().size(), 2u);
}

TEST_F(CollectorTest, AFolderReplacesTheItemsInsideItAndGoesLast) {
  auto model = mapOf(tree);
  model->collect(at("a/x.bin"));
  model->collect(at("b.bin"));
  model->collect(at("a/y.bin"));
  // The list was x.bin, b.bin, y.bin; the folder takes out both its files and is appended, leaving
  // 2000 + 7000 = 9000 bytes.
  model->collect(at("a"));
  EXPECT_EQ(model->collector(), (std::vector<int>{at("b.bin"), at("a")}));
  EXPECT_EQ(model->collectedBytes(), 9000u);
}

TEST_F(CollectorTest, AnItemUnderACollectedFolderIsNotAddedButStillFlies) {
  auto model = mapOf(tree);
  model->collect(at("a"));
  const size_t flights = model->flights().size();
  model->collect(at("a/x.bin"));
  EXPECT_EQ(model->collector(), std::vector<int>{at("a")});
  EXPECT_EQ(model->flights().size(), flights + 1);
}

TEST_F(CollectorTest, AFlightEndsAfterNineTenthsOfASecondEvenWhenOthersStartMeanwhile) {
  auto model = mapOf(tree);
  model->collect(at("b.bin"));
  const QUuid first = model->flights().at(0).id;
  // Each flight has its own 0.9 s: the first ends at 0.9, the second, begun at 0.5, at 1.4. At
  // 0.899 both are still there, so a new flight neither prolongs nor cuts short an older one.
  fakes.executor->advance(0.5);
  model->collect(at("a"));
  ASSERT_EQ(model->flights().size(), 2u);
  fakes.executor->advance(0.399);
  EXPECT_EQ(model->flights().size(), 2u);
  fakes.executor->advance(0.001);
  ASSERT_EQ(model->flights().size(), 1u);
  EXPECT_NE(model->flights().at(0).id, first);
  fakes.executor->advance(0.5);
  EXPECT_TRUE(model->flights().empty());
}

TEST_F(CollectorTest, FlightsStartOnlyInTheMapOfTheExploreScreenWithMotionOn) {
  struct Case {
    const char *name;
    ViewMode mode;
    Screen screen;
    bool reduceMotion;
    bool drawn;
    bool flies;
  };
  const std::vector<Case> cases = {
      {"map", ViewMode::map, Screen::Kind::explore, false, true, true},
      {"list", ViewMode::list, Screen::Kind::explore, false, true, false},
      {"rings", ViewMode::rings, Screen::Kind::explore, false, true, false},
      {"category screen", ViewMode::map, Screen::smart(StorageCategory::developer), false, true,
       false},
      {"reduce motion", ViewMode::map, Screen::Kind::explore, true, true, false},
      {"not drawn", ViewMode::map, Screen::Kind::explore, false, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The model is new for each case but the fakes are shared, so the reduce-motion flag is
    // written every time, whatever the previous case left.
    auto model = mapOf(tree);
    model->showAs(c.mode);
    model->show(c.screen);
    *fakes.reduceMotion = c.reduceMotion;
    if (!c.drawn)
      bltest::arrange(*model).setCells({});
    model->collect(at("b.bin"));
    EXPECT_EQ(model->flights().size(), c.flies ? 1u : 0u);
    EXPECT_EQ(model->collector(), std::vector<int>{at("b.bin")}); // collected all the same
  }
}

TEST_F(CollectorTest, AFlightStartsAtTheCellCentreInWindowCoordinates) {
  auto model = makeModel();
  bltest::arrange(*model).setTree(tree); // no categoriser: the category other
  model->placeMap(QRectF(100, 50, 800, 600));
  bltest::arrange(*model).setCells(
      {TreemapCell{at("b.bin"), TreemapRect{10, 20, 30, 40}, 0, false, 0}});
  // The cell's centre is (10 + 30 / 2, 20 + 40 / 2) = (25, 40); the map's corner at (100, 50)
  // moves it to (125, 90).
  model->collect(at("b.bin"));
  ASSERT_EQ(model->flights().size(), 1u);
  const Flight &flight = model->flights()[0];
  EXPECT_EQ(flight.from, QPointF(125, 90));
  EXPECT_EQ(flight.color, color3(tint(StorageCategory::other)));
  EXPECT_EQ(flight.symbol, "folder.fill");
}

TEST_F(CollectorTest, AClaimedItemFliesInItsRulesCategoryAndSymbol) {
  const Rule rule = makeRule("npm", Safety::safe, Kind::trash, std::nullopt, "dev.node");
  // The match names only the folder; the file has none and takes the rule of the folder above it.
  // The rule's "dev.node" leads to the developer colour.
  auto model = mapOf(tree, {RuleMatch{rule, at("a")}});
  model->collect(at("a/x.bin")); // claimed through its folder
  ASSERT_EQ(model->flights().size(), 1u);
  EXPECT_EQ(model->flights()[0].color, color3(tint(StorageCategory::developer)));
  EXPECT_EQ(model->flights()[0].symbol, "cube.fill");
}

TEST_F(CollectorTest, AskToTrashIsRefusedUnderAKeepRule) {
  auto model = mapOf(tree, {RuleMatch{makeRule("mine", Safety::keep), at("a")}});
  // A refusal leaves pendingTrash as it was: empty here, still b.bin after the last request below,
  // whose index is one past the last node.
  model->askToTrash(at("a/x.bin"));
  EXPECT_EQ(model->pendingTrash(), std::nullopt);
  model->askToTrash(at("b.bin"));
  EXPECT_EQ(model->pendingTrash(), at("b.bin"));
  model->askToTrash(tree->count()); // not a node of this tree
  EXPECT_EQ(model->pendingTrash(), at("b.bin"));
}

TEST_F(CollectorTest, AKeepItemIsNeverAddedButCanBeTakenOut) {
  auto model = mapOf(tree, {RuleMatch{makeRule("mine", Safety::keep), at("a")}});
  // The folder itself and a file claimed through it: not added, no flight.
  for (const char *item : {"a", "a/x.bin"}) {
    model->collect(at(item));
    EXPECT_TRUE(model->collector().empty()) << item;
  }
  EXPECT_TRUE(model->flights().empty());
  model->collect(at("b.bin"));
  EXPECT_EQ(model->collector(), std::vector<int>{at("b.bin")});
  // Put there another way (an older rule set): collecting it again takes it out.
  bltest::arrange(*model).setCollector({at("b.bin"), at("a/y.bin")});
  // Taking out is not subject to the keep rule, or such an item could not leave the list this way.
  model->collect(at("a/y.bin"));
  EXPECT_EQ(model->collector(), std::vector<int>{at("b.bin")});
}

TEST_F(CollectorTest, WithoutATreeNothingIsCollected) {
  auto model = makeModel();
  model->collect(0);
  EXPECT_TRUE(model->collector().empty());
  EXPECT_EQ(model->collectedBytes(), 0u);
  EXPECT_EQ(model->collectForGoal(GB), 0u);
  EXPECT_TRUE(model->smartGroups(std::nullopt).empty());
}

namespace {

// Eight top-level files with one rule match each, of which four can be picked for a goal: safe8,
// safe3, npmSafe and review20. The others fall away for their own reasons: removed, kept, without
// an action, or a permanent command under review.
class GoalTest : public CollectorTest {
protected:
  void SetUp() override {
    tree =
        buildTree(home, {file("safe8", 8 * GB), file("safe3", 3 * GB), file("review20", 20 * GB),
                         file("npmReview", 30 * GB), file("npmSafe", 1 * GB), file("gone", 50 * GB),
                         file("kept", 60 * GB), file("blocked", 70 * GB)});
    // The index is taken before the removal, while the path can still be looked up; the match
    // built later refers to the removed node by it.
    gone = at("gone");
    tree->remove(gone);
    fakes.tools->installed = {"npm"};
  }
  int gone = 0;
  // Built on each call from at(), so SetUp has to have run. The matches stand in neither safety
  // nor size order, which means the order of the picks comes from the model, not from this list.
  std::vector<RuleMatch> matches() {
    const Rule npmReview = makeRule("npm.r", Safety::review, Kind::command, "npm.cacheClean");
    const Rule npmSafe = makeRule("npm.s", Safety::safe, Kind::command, "npm.cacheClean");
    return {{makeRule("s3", Safety::safe), at("safe3")},
            {makeRule("r20", Safety::review), at("review20")},
            {makeRule("s8", Safety::safe), at("safe8")},
            {npmReview, at("npmReview")},
            {npmSafe, at("npmSafe")},
            {makeRule("gone", Safety::safe), gone},
            {makeRule("kept", Safety::keep), at("kept")},
            {makeRule("none", Safety::safe, Kind::none), at("blocked")}};
  }
};

} // namespace

TEST_F(GoalTest, SafeComesFirstLargestFirstAndTheLastPickMayOvershoot) {
  struct Case {
    uint64_t goal;
    std::vector<std::string> picked;
    uint64_t total;
  };
  // Safe items are added by size, 8, 3 and 1 GB, then review items, until the goal is met. For 10
  // GB, 8 is short and 8 + 3 = 11 overshoots; for 13 GB the safe total of 12 is short by one, so
  // the whole 20 GB of review20 comes in. 1000 GB is out of reach and yields what qualifies.
  const std::vector<Case> cases = {
      {0, {}, 0},
      {8 * GB, {"safe8"}, 8 * GB},
      {10 * GB, {"safe8", "safe3"}, 11 * GB},
      {12 * GB, {"safe8", "safe3", "npmSafe"}, 12 * GB},
      {13 * GB, {"safe8", "safe3", "npmSafe", "review20"}, 32 * GB},
      {1000 * GB, {"safe8", "safe3", "npmSafe", "review20"}, 32 * GB},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.goal);
    auto model = makeModel();
    bltest::showTree(*model, tree, matches());
    // Filled in advance so that even a goal of 0 has something to replace, and before the
    // connection below, so this change is not recorded.
    bltest::arrange(*model).setCollector({at("blocked")});
    std::vector<bool> lively;
    // The lively mark holds only while the signal is being sent, so it is read inside the slot;
    // afterwards it is false again. The vector also counts the signals: one per goal.
    QObject::connect(model.get(), &AppModel::collectorChanged,
                     [&] { lively.push_back(model->collectorChangeIsLively()); });
    std::vector<int> expected;
    for (const std::string &name : c.picked)
      expected.push_back(at(name));
    EXPECT_EQ(model->collectForGoal(c.goal), c.total);
    EXPECT_EQ(model->collector(), expected);
    EXPECT_EQ(model->showReview(), !expected.empty());
    EXPECT_EQ(lively, std::vector<bool>{true}); // the old content is replaced in every case
    EXPECT_FALSE(model->collectorChangeIsLively());
  }
}

TEST_F(GoalTest, ThePartsOwnExample) {
  // Safe 8 GB and 3 GB, review 20 GB, all to the Trash.
  auto model = makeModel();
  bltest::showTree(*model, tree,
                   {{makeRule("s3", Safety::safe), at("safe3")},
                    {makeRule("r20", Safety::review), at("review20")},
                    {makeRule("s8", Safety::safe), at("safe8")}});
  EXPECT_EQ(model->collectForGoal(10 * GB), 11 * GB);
  EXPECT_EQ(model->collector(), (std::vector<int>{at("safe8"), at("safe3")}));
  // A new goal starts afresh rather than adding to the last picks: 8 + 3 = 11 falls short of 12,
  // so review20 brings it to 31 GB.
  EXPECT_EQ(model->collectForGoal(12 * GB), 31 * GB);
  EXPECT_EQ(model->collector(), (std::vector<int>{at("safe8"), at("safe3"), at("review20")}));
}

TEST_F(GoalTest, APermanentCommandUnderReviewIsSkippedAndUnderSafeTaken) {
  auto model = makeModel();
  bltest::showTree(*model, tree, matches());
  model->collectForGoal(1000 * GB);
  const auto &picked = model->collector();
  EXPECT_EQ(std::count(picked.begin(), picked.end(), at("npmReview")), 0);
  EXPECT_EQ(std::count(picked.begin(), picked.end(), at("npmSafe")), 1);
  for (int never : {gone, at("kept"), at("blocked")})
    EXPECT_EQ(std::count(picked.begin(), picked.end(), never), 0) << never;
}

TEST_F(GoalTest, NothingQualifyingEmptiesTheCollectorAndKeepsTheReviewClosed) {
  auto model = makeModel();
  bltest::showTree(*model, tree, {{makeRule("kept", Safety::keep), at("kept")}});
  // safe8 has no match in this model, so it is not picked again, and the old content goes even
  // though nothing takes its place.
  bltest::arrange(*model).setCollector({at("safe8")});
  EXPECT_EQ(model->collectForGoal(GB), 0u);
  EXPECT_TRUE(model->collector().empty());
  EXPECT_FALSE(model->showReview());
}

// What the user excludes leaves the offers, the Collector and the goal's picks at once, as what
// a removal moved does, scan or no scan: a folder excluded since the scan, and one the scan left
// out (shown at 0 bytes). The review then counts what a Free will free. Taken back, the
// exclusion gives the offer back.
TEST_F(GoalTest, WhatIsExcludedIsNeverOfferedCollectedNorPicked) {
  TreeNode leftOut = folder("leftOut");
  // Marks the folder as left out by the scan itself, so clearing the exclusions in the preferences
  // further down does not bring it back.
  leftOut.flags = BL_FLAG_EXCLUDED;
  // Replaces the tree from SetUp, so the indexes below are looked up anew and the member gone does
  // not apply here.
  tree = buildTree(home, {file("safe8", 8 * GB), file("safe3", 3 * GB), file("review20", 20 * GB),
                          file("cache/a", 2 * GB), leftOut});
  auto model = makeModel();
  bltest::showTree(*model, tree,
                   {{makeRule("s8", Safety::safe), at("safe8")},
                    {makeRule("s3", Safety::safe), at("safe3")},
                    {makeRule("r20", Safety::review), at("review20")},
                    {makeRule("cache", Safety::safe), at("cache")},
                    {makeRule("left", Safety::safe), at("leftOut")}});
  bltest::arrange(*model).setCollector({at("safe8"), at("safe3"), at("cache")});
  const auto offered = [&] {
    std::vector<std::string> rules;
    for (const SmartGroup &group : model->smartGroups(std::nullopt))
      rules.push_back(group.rule.id);
    std::sort(rules.begin(), rules.end());
    return rules;
  };
  ASSERT_EQ(offered(), (std::vector<std::string>{"cache", "r20", "s3", "s8"}));
  int told = 0;
  QObject::connect(model.get(), &AppModel::matchesChanged, [&] { ++told; });

  // Excluded in Settings since the scan: the folder itself, and one inside a folder offered.
  ASSERT_EQ(fakes.prefs->setExclusions({home + "/safe8", home + "/cache/a/inner"}), 0);
  EXPECT_GE(told, 1) << "the screens are told";
  // The cache folder goes as a whole, since freeing it would take the excluded path inside it
  // along.
  EXPECT_EQ(offered(), (std::vector<std::string>{"r20", "s3"}));
  EXPECT_EQ(model->collector(), std::vector<int>{at("safe3")});
  EXPECT_EQ(model->collectedBytes(), 3 * GB) << "what the review counts";
  model->collect(at("safe8"));
  EXPECT_EQ(model->collector(), std::vector<int>{at("safe3")}) << "never collected";
  // Only 3 + 20 = 23 GB can be picked now; with the exclusions cleared it is 8 + 3 + 2 + 20 = 33
  // GB.
  EXPECT_EQ(model->collectForGoal(1000 * GB), 23 * GB);
  EXPECT_EQ(model->collector(), (std::vector<int>{at("safe3"), at("review20")}));

  ASSERT_EQ(fakes.prefs->setExclusions({}), 0);
  EXPECT_EQ(offered(), (std::vector<std::string>{"cache", "r20", "s3", "s8"}));
  EXPECT_EQ(model->collectForGoal(1000 * GB), 33 * GB) << "the folder the scan left out, never";
}

TEST_F(CollectorTest, SmartGroupsGroupPerRuleAndDropGroupsUnderAMillionBytes) {
  tree = buildTree(home, {file("n1", 600000), file("n2", 400000), file("p1", 999999),
                          file("m1", 5000000), file("m2", 7000000)});
  const Rule npm = makeRule("npm", Safety::safe, Kind::trash, std::nullopt, "dev.node");
  const Rule pip = makeRule("pip", Safety::safe, Kind::trash, std::nullopt, "dev.python");
  const Rule models = makeRule("models", Safety::review, Kind::trash, std::nullopt, "ai");
  auto model = makeModel();
  bltest::showTree(
      *model, tree,
      {{npm, at("n2")}, {pip, at("p1")}, {models, at("m1")}, {npm, at("n1")}, {models, at("m2")}});
  // Groups come largest first, and so do the nodes within one. npm adds up to 600,000 + 400,000
  // and just stays; pip, a byte short of a million, is dropped.
  const auto &all = model->smartGroups(std::nullopt);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].rule.id, "models");
  EXPECT_EQ(all[0].nodes, (std::vector<int>{at("m2"), at("m1")}));
  EXPECT_EQ(all[0].bytes, 12000000u);
  EXPECT_EQ(all[1].rule.id, "npm"); // exactly 1,000,000 bytes stays
  EXPECT_EQ(all[1].nodes, (std::vector<int>{at("n1"), at("n2")}));
  const auto &developer = model->smartGroups(StorageCategory::developer);
  ASSERT_EQ(developer.size(), 1u);
  EXPECT_EQ(developer[0].rule.id, "npm");
  EXPECT_TRUE(model->smartGroups(StorageCategory::games).empty());
}

TEST_F(CollectorTest, SmartGroupsAreComputedOncePerChangeOfTheMatches) {
  auto model = makeModel();
  const Rule big = makeRule("big", Safety::safe);
  bltest::showTree(*model, buildTree(home, {file("x", 2000000), file("y", 3000000)}));
  bltest::arrange(*model).setMatches({{big, 1}});
  // The same address on the next call shows that the stored list is returned. The pointer is not
  // used after the second setMatches, when the groups are computed anew: 2,000,000 + 3,000,000
  // bytes.
  const auto *first = &model->smartGroups(std::nullopt);
  EXPECT_EQ(&model->smartGroups(std::nullopt), first);
  ASSERT_EQ(first->size(), 1u);
  bltest::arrange(*model).setMatches({{big, 1}, {big, 2}});
  const auto &second = model->smartGroups(std::nullopt);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].bytes, 5000000u);
}
