/*
 * Checks the model's name search from typed text to stored answer, with a fake scanner supplying
 * trees and a fake executor supplying time. A test queues a ScanOutcome, scans and drains the
 * executor to get a ready tree, then calls searchFor and advances 0.12 to pass the debounce.
 * Results are node indices that fit just the tree they were found in, so expected values are
 * looked up by path in the model's current tree.
 */
#include <gtest/gtest.h>

#include "AppModel.h"
#include "Prefs.h"
#include "support/ArrangeModel.h"
#include "support/FakeModelEnv.h"
#include "support/TreeBuilder.h"

using namespace baylark;
using bltest::buildTree;
using bltest::FakeModelEnv;
using bltest::file;
using bltest::ScanOutcome;

namespace {

const std::string home = "/home/tester";

class SearchTest : public ::testing::Test {
protected:
  void SetUp() override { fakes.prefs->setLastScans({}); }
  // A model showing `tree`.
  std::unique_ptr<AppModel> modelWith(std::shared_ptr<ScanTree> tree) {
    ScanOutcome outcome;
    outcome.tree = std::move(tree);
    // Queued before scan() so the fake scanner has this tree to deliver; draining the executor
    // then ends the scan before the model is returned.
    fakes.scanners->push(outcome);
    auto model = std::make_unique<AppModel>(fakes.env());
    model->scan(fakes.env().homeTarget(), false);
    fakes.executor->runUntilIdle();
    return model;
  }
  FakeModelEnv fakes;
};

// Searching "abc" hits xabcx.bin (500) and abc.txt (300). The larger one is listed later, so hits
// returned in listing order would fail the size-order check.
std::shared_ptr<ScanTree> namesTree() {
  return buildTree(home, {file("abc.txt", 300), file("abd.txt", 200), file("xabcx.bin", 500),
                          file("zz/ab.log", 100)});
}

} // namespace

TEST_F(SearchTest, OnlyAQueryLeftUnchangedForTheDebounceIsSearched) {
  auto model = modelWith(namesTree());
  const auto &tree = *model->tree();
  int stored = 0;
  QObject::connect(model.get(), &AppModel::searchResultsChanged, [&] { ++stored; });
  model->searchFor("ab");
  fakes.executor->advance(0.05);
  model->searchFor("abc");
  // The wait restarts at "abc": 0.05 + 0.119 is past the 0.12 at which "ab" would have run, yet
  // 0.001 short for "abc".
  fakes.executor->advance(0.119);
  EXPECT_TRUE(model->searchResults().empty());
  fakes.executor->advance(0.001);
  EXPECT_EQ(model->searchResults(),
            (std::vector<int>{*tree.find(home + "/xabcx.bin"), *tree.find(home + "/abc.txt")}));
  EXPECT_EQ(stored, 1);
}

TEST_F(SearchTest, BlankQueriesAndRepeatsStartNothing) {
  auto model = modelWith(namesTree());
  model->searchFor("abc");
  fakes.executor->advance(0.12);
  const auto task = model->searchTask();
  model->searchFor("abc"); // the same text
  EXPECT_EQ(model->searchTask(), task);
  // Space, tab, no-break space and em space: blanks outside ASCII count too. Unlike the repeat
  // above, this clears the results and cancels the held task.
  model->searchFor(QString::fromUtf8(" \t\u00a0\u2003"));
  EXPECT_TRUE(model->searchResults().empty());
  EXPECT_EQ(model->searchTask(), task); // no task started
  EXPECT_TRUE(task->isCancelled());
}

TEST_F(SearchTest, LeadingAndTrailingBlanksFindTheSameNodes) {
  auto model = modelWith(namesTree());
  model->searchFor("abd");
  fakes.executor->advance(0.12);
  const auto plain = model->searchResults();
  // Without this, two empty answers would compare equal below and prove nothing.
  ASSERT_EQ(plain.size(), 1u);
  model->searchFor("  abd\t");
  fakes.executor->advance(0.12);
  EXPECT_EQ(model->searchResults(), plain);
}

TEST_F(SearchTest, AnOlderQueryNeverReplacesANewerOne) {
  auto model = modelWith(namesTree());
  model->searchFor("abc");
  fakes.executor->advance(0.12);
  ASSERT_EQ(model->searchResults().size(), 2u);
  model->searchFor("abd");
  EXPECT_EQ(model->searchResults().size(), 2u); // the old answer stays until the new one
  fakes.executor->advance(0.12);
  EXPECT_EQ(model->searchResults(), std::vector<int>{*model->tree()->find(home + "/abd.txt")});
}

TEST_F(SearchTest, AtMostThreeHundredHitsLargestFirst) {
  std::vector<bltest::TreeNode> nodes;
  // Sizes run from 1000 to 1399, so the 300 largest are hit399 down to hit100.
  for (int i = 0; i < 400; ++i)
    nodes.push_back(file("hit" + std::to_string(i), 1000 + i));
  auto model = modelWith(buildTree(home, nodes));
  // Capitals against lower-case names: the match has to ignore case.
  model->searchFor("HIT");
  fakes.executor->advance(0.12);
  const auto &hits = model->searchResults();
  ASSERT_EQ(hits.size(), 300u);
  EXPECT_EQ(model->tree()->name(hits.front()), "hit399");
  EXPECT_EQ(model->tree()->name(hits.back()), "hit100");
}

TEST_F(SearchTest, AResultComputedOnAnOlderTreeIsNeverStored) {
  auto model = modelWith(namesTree());
  model->searchFor("abc");
  fakes.executor->advance(0.12);
  ASSERT_FALSE(model->searchResults().empty());
  // A refresh brings a tree in which every index has moved.
  auto fresh = buildTree(home, {file("0/a/b/c.bin", 7), file("abc.txt", 300)});
  ScanOutcome outcome;
  outcome.tree = fresh;
  fakes.scanners->push(outcome);
  // Repeating the standing text starts nothing, so a detour through another text is needed to get
  // a new "abc" search pending.
  model->searchFor("abcd");
  model->searchFor("abc"); // a search of the old tree is waiting
  // Passing true makes this a refresh, which keeps the query: "abc" is searched again in the new
  // tree once the debounce has passed.
  model->scan(fakes.env().homeTarget(), true);
  fakes.executor->runUntilIdle();
  ASSERT_EQ(model->tree(), fresh);
  EXPECT_TRUE(model->searchResults().empty()); // old indices went with the old tree
  fakes.executor->advance(0.12);
  EXPECT_EQ(model->searchResults(), std::vector<int>{*fresh->find(home + "/abc.txt")});
}

// The field shows only while a tree is ready: a new scan or a failure takes the query away with
// it, so the next tree opens on its map, never on the results of a query nobody sees.
TEST_F(SearchTest, ANewScanOrAFailedOneTakesTheQueryAway) {
  auto model = modelWith(namesTree());
  model->searchFor("abc");
  fakes.executor->advance(0.12);
  ASSERT_FALSE(model->searchResults().empty());
  ScanOutcome waiting; // a scan that does not end until the executor runs it
  // The name matches "abc", so a query that outlived the new scan would show up as a hit after the
  // advance below.
  waiting.tree = buildTree(home, {file("abc-new.txt", 10)});
  fakes.scanners->push(waiting);
  model->scan(ScanTarget::folder(home), false);
  EXPECT_EQ(model->phase().kind(), Phase::Kind::scanning);
  EXPECT_TRUE(model->search().isEmpty());
  EXPECT_TRUE(model->searchResults().empty());
  fakes.executor->runUntilIdle();
  fakes.executor->advance(0.12);
  ASSERT_EQ(model->phase().kind(), Phase::Kind::ready);
  EXPECT_TRUE(model->search().isEmpty());
  EXPECT_TRUE(model->searchResults().empty());

  // A refresh that fails while a query stands.
  model->searchFor("abc");
  fakes.executor->advance(0.12);
  ASSERT_FALSE(model->searchResults().empty());
  ScanOutcome failing;
  failing.error = ScanError::cannotRead(home, 13);
  fakes.scanners->push(failing);
  model->scan(ScanTarget::folder(home), true);
  fakes.executor->runUntilIdle();
  ASSERT_EQ(model->phase().kind(), Phase::Kind::failed);
  EXPECT_TRUE(model->search().isEmpty());
}

TEST_F(SearchTest, WithoutATreeTheResultsAreEmpty) {
  AppModel model(fakes.env());
  // Planted directly, with no scan run, so that searchFor has something to clear; it does so at
  // once, without the debounce.
  bltest::arrange(model).setSearchResults({1, 2});
  model.searchFor("abc");
  EXPECT_TRUE(model.searchResults().empty());
}
