/*
 * Runs the app model's scans from start to finish with scripted outcomes, and checks the phases,
 * the tree and the state tied to it: focus, selection, Collector and item to trash. A test pushes
 * outcomes, calls scan() and lets the fake executor run; what happens between those two calls is
 * how it cancels, overlaps or removes files during a scan. Node indices belong to one tree, so
 * much of the checking is about carrying them over by path or dropping them when a new tree
 * arrives. Two tests use real threads, and one of them walks a real folder.
 */
#include <QSizeF>
#include <algorithm>
#include <atomic>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

#include "AppModel.h"
#include "Prefs.h"
#include "support/ArrangeModel.h"
#include "support/FakeModelEnv.h"
#include "support/TempDir.h"
#include "support/TreeBuilder.h"

using namespace baylark;
using bltest::buildTree;
using bltest::FakeModelEnv;
using bltest::file;
using bltest::folder;
using bltest::ManualExecutor;
using bltest::ScanOutcome;
using bltest::TempDir;

namespace {

// Decimal: a thousand million bytes, not 2 to the power of 30.
constexpr uint64_t GB = 1000000000;
// The trees under this path are built in memory, so it need not exist on disk.
const std::string home = "/home/tester";

// Wraps a tree as a scan that succeeds. The other fields keep their defaults, and a test that
// needs progress or a job deaf to cancelling sets them on the result.
ScanOutcome treeOutcome(std::shared_ptr<ScanTree> tree) {
  ScanOutcome outcome;
  outcome.tree = std::move(tree);
  return outcome;
}

class ScanRoadTest : public ::testing::Test {
protected:
  // Empties the stored scans, exclusions and watched paths, so that a test sees only what it puts
  // there.
  void SetUp() override {
    fakes.prefs->setLastScans({});
    fakes.prefs->setExclusions({});
    fakes.prefs->setWatchedPaths({});
  }
  // Starting conditions such as exclusions, access or arguments are put on the fakes before this
  // call.
  std::unique_ptr<AppModel> makeModel() {
    auto model = std::make_unique<AppModel>(fakes.env());
    fakes.executor->runUntilIdle(); // the initial feed refresh
    return model;
  }
  // Scans `target` with the next scripted outcome and lets everything run.
  void scanNow(AppModel &model, const ScanTarget &target, bool refresh = false) {
    // scan() only starts the job; the tree is in place once the executor has run dry.
    model.scan(target, refresh);
    fakes.executor->runUntilIdle();
  }
  // Scripted outcomes are used in the order they were pushed. A scan that has none ends as a
  // folder that cannot be read.
  FakeModelEnv fakes;
};

// Folder a holds 7000 bytes and the whole tree 9000, which later checks rely on. Each call builds
// a new tree, so two results hold the same files but are different objects.
std::shared_ptr<ScanTree> homeTree() {
  return buildTree(home, {file("a/x.bin", 4000), file("a/y.bin", 3000), file("b.bin", 2000)});
}

} // namespace

// What the end of a scan shows beside the tree, the volumes' free space and the dormant projects
// with their records, is read off the window's thread and lands in the one change that makes the
// phase ready: the sidebar is made once, with every figure.
TEST_F(ScanRoadTest, TheVolumesAndProjectsOfAScanComeWithItsReadyPhase) {
  const auto volume = [](uint64_t free) {
    VolumeInfo made;
    made.path = "/";
    made.name = "Computer";
    made.total = 1000 * GB;
    // The three figures are set alike, so the test does not depend on which of them counts as free
    // space.
    made.freeStatfs = made.available = made.availableForImportantUsage = free * GB;
    return made;
  };
  fakes.volumes->volumes = {volume(500)};
  fakes.rules->setBundled(RuleCatalog::loadBundled({"en"}));
  auto model = makeModel();
  // Ninety days of 86,400 seconds before the fake clock, that is 7,776,000 seconds. All files get
  // this age, so the project counts as dormant.
  const auto old = static_cast<int64_t>(fakes.executor->wallClock()) - 90 * 86'400;
  fakes.scanners->push(treeOutcome(buildTree(
      home, {file("code/web/node_modules/react/index.js", 2 * GB, old),
             file("code/web/package.json", 1000, old), file("Documents/a.txt", 10, old)})));
  fakes.volumes->volumes = {volume(400)}; // free space went while the scan ran
  int volumeChanges = 0;
  // Connected after the model has settled, so the expected count of one covers the scan alone.
  QObject::connect(model.get(), &AppModel::volumesChanged, [&] { ++volumeChanges; });
  std::optional<uint64_t> freeWhenReady;
  size_t projectsWhenReady = 0;
  // The figures are read inside the signal. Read after the executor has run, they would also look
  // right if they arrived late.
  QObject::connect(model.get(), &AppModel::phaseChanged, [&] {
    if (model->phase().kind() != Phase::Kind::ready)
      return;
    freeWhenReady = model->volumes().front().freeStatfs;
    projectsWhenReady = model->projects().size();
  });
  scanNow(*model, ScanTarget::folder(home));
  // 400 and not 500: the volumes are read again for the scan, not taken from the model's start.
  EXPECT_EQ(freeWhenReady, 400 * GB);
  EXPECT_EQ(projectsWhenReady, 1u);
  EXPECT_EQ(volumeChanges, 1);
}

// The second scan starts before the first has delivered anything. The first job ignores its
// cancellation and hands over a tree anyway, and that tree must not reach the window.
TEST_F(ScanRoadTest, OfTwoQuickScansOnlyTheSecondFinishes) {
  auto first = homeTree();
  auto second = buildTree(home, {file("c.bin", 100)});
  ScanOutcome stubborn = treeOutcome(first);
  stubborn.honourCancel = false; // it even delivers its tree: the identity check drops it
  fakes.scanners->push(stubborn);
  fakes.scanners->push(treeOutcome(second));
  auto model = makeModel();
  // Plain pointers are enough to tell the trees apart, since first and second keep both alive to
  // the end of the test.
  std::vector<ScanTree *> finished;
  // The signal can also come while there is no tree, and such a change is not a finished scan.
  QObject::connect(model.get(), &AppModel::treeChanged, [&] {
    if (model->tree())
      finished.push_back(model->tree().get());
  });
  model->scan(fakes.env().homeTarget(), false);
  model->scan(fakes.env().homeTarget(), false);
  // True before the executor runs: the second call to scan() cancels the running job itself.
  EXPECT_TRUE(fakes.scanners->jobs[0]->cancelled());
  fakes.executor->runUntilIdle();
  EXPECT_EQ(finished, std::vector<ScanTree *>{second.get()});
  EXPECT_EQ(model->phase().kind(), Phase::Kind::ready);
  EXPECT_EQ(model->scanner(), nullptr);
}

TEST_F(ScanRoadTest, ProgressShowsWhileScanningAndIsIgnoredOnceAnalyzing) {
  ScanOutcome outcome = treeOutcome(homeTree());
  // The scanning phase shows the first and third figures, 10 and 1000.
  outcome.progress = {{10, 2, 1000, 0}};
  fakes.scanners->push(outcome);
  auto model = makeModel();
  std::vector<Phase> phases;
  QObject::connect(model.get(), &AppModel::phaseChanged, [&] {
    phases.push_back(model->phase());
    // Reports progress at the worst moment, from inside the signal for analyzing. If it were
    // accepted, a fifth phase would appear and the window would fall back to scanning.
    if (model->phase().kind() == Phase::Kind::analyzing)
      fakes.scanners->jobs.back()->reportLate({99, 9, 99999, 0});
  });
  scanNow(*model, fakes.env().homeTarget());
  // Stops the test here on a wrong count, because the lines below index the list.
  ASSERT_EQ(phases.size(), 4u);
  EXPECT_EQ(phases[0], Phase::scanning(0, 0));
  EXPECT_EQ(phases[1], Phase::scanning(10, 1000));
  EXPECT_EQ(phases[2], Phase::analyzing());
  EXPECT_EQ(phases[3], Phase::ready());
}

// State survives a refresh by path, not by index. Folder a and both files in it are found again at
// new indices, while b.bin has gone and leaves the Collector and the pending item.
TEST_F(ScanRoadTest, RefreshCarriesFocusSelectionAndCollectorByPathAndDropsVanishedOnes) {
  fakes.scanners->push(treeOutcome(homeTree()));
  // The new tree has an extra folder first, so every index moves; "b.bin" is gone.
  auto fresh =
      buildTree(home, {file("0/new.bin", 10), file("a/x.bin", 4000), file("a/y.bin", 3000)});
  fakes.scanners->push(treeOutcome(fresh));
  auto model = makeModel();
  scanNow(*model, fakes.env().homeTarget());
  // A reference does not keep the tree alive, so it is used for lookups only before the refresh
  // replaces that tree.
  const auto &old = *model->tree();
  bltest::arrange(*model).setFocus(*old.find(home + "/a"));
  model->select(*old.find(home + "/a/x.bin"));
  bltest::arrange(*model)
      .setCollector({*old.find(home + "/b.bin"), *old.find(home + "/a/y.bin")})
      .setPendingTrash(*old.find(home + "/b.bin"));

  model->scan(fakes.env().homeTarget(), true);
  // Set by the call itself, before any work has run.
  EXPECT_TRUE(model->isRefreshing());
  EXPECT_EQ(model->phase(), Phase::ready()); // the old tree stays shown
  fakes.executor->runUntilIdle();
  ASSERT_EQ(model->tree(), fresh);
  EXPECT_FALSE(model->isRefreshing());
  EXPECT_EQ(model->focus(), *fresh->find(home + "/a"));
  EXPECT_EQ(model->selection(), fresh->find(home + "/a/x.bin"));
  // Only y.bin is left, under its index in the new tree.
  EXPECT_EQ(model->collector(), std::vector<int>{*fresh->find(home + "/a/y.bin")});
  EXPECT_EQ(model->pendingTrash(), std::nullopt);
}

// The estimate is the bytes scanned so far over the bytes of the last scan of the same path: 150
// of 200 gives 0.75. A folder that has grown would pass 1, so 300 of 200 is held at 0.98. A
// recorded size of zero gives no estimate, which avoids dividing by it.
TEST_F(ScanRoadTest, ProgressEstimate) {
  auto model = makeModel();
  const ScanTarget target = fakes.env().homeTarget();
  bltest::arrange(*model).setTarget(target);
  EXPECT_EQ(model->estimatedProgress(150), std::nullopt); // no record
  const struct {
    uint64_t recorded, scanned;
    std::optional<double> expected;
  } cases[] = {{200, 150, 0.75}, {200, 300, 0.98}, {0, 150, std::nullopt}};
  for (const auto &c : cases) {
    // The record for another path stands first, so taking the first entry instead of the matching
    // one would give a wrong result.
    fakes.prefs->setLastScans(
        {{"/elsewhere", "x", 0, 5, 1, 0}, {target.path, target.name, 0, c.recorded, 1, 0}});
    EXPECT_EQ(model->estimatedProgress(c.scanned), c.expected) << c.recorded << " " << c.scanned;
  }
}

// A trailing slash goes, doubled slashes and ".." are resolved, so "/x//y/../z" becomes "/x/z",
// and relative or empty entries are dropped. The root itself stays, though it ends in a slash.
TEST_F(ScanRoadTest, ExclusionsAreNormalisedInStoredOrder) {
  fakes.prefs->setExclusions({"/data/cache/", "relative/path", "/x//y/../z", "", "/"});
  auto model = makeModel();
  EXPECT_EQ(model->exclusionList(), (std::vector<std::string>{"/data/cache", "/x/z", "/"}));
  fakes.scanners->push(treeOutcome(homeTree()));
  scanNow(*model, ScanTarget::folder("/srv/data/"));
  ASSERT_EQ(fakes.scanners->jobs.size(), 1u);
  EXPECT_EQ(fakes.scanners->jobs[0]->path, "/srv/data"); // chosen paths normalised too
  // The job must get the same cleaned list that the model shows, not the stored text.
  EXPECT_EQ(fakes.scanners->jobs[0]->exclusions, model->exclusionList());
}

// With access denied and the limited mode asked for, places under the home folder are put before
// the user's own exclusions, so the list has more than the one stored entry.
TEST_F(ScanRoadTest, ProtectedPlacesComeFirstOnlyWithoutAccess) {
  fakes.prefs->setExclusions({"/data/cache"});
  fakes.access->granted = false;
  fakes.arguments.push_back("--limited");
  auto model = makeModel();
  ASSERT_TRUE(model->limitedMode());
  const auto list = model->exclusionList();
  ASSERT_GT(list.size(), 1u);
  EXPECT_EQ(list.back(), "/data/cache");
  // Searching backwards from position 0 can match only at the start, so this tests for the prefix.
  EXPECT_EQ(list.front().rfind(home, 0), 0u);
}

// The home folder is scanned twice, a minute apart. The second scan replaces the entry of the
// first and moves ahead of the older folder, so two entries remain and not three.
TEST_F(ScanRoadTest, RecentScansKeepOneEntryPerPathNewestFirst) {
  fakes.prefs->setLastScans({{"/srv/other", "other", 1, 10, 1, 0}});
  fakes.scanners->push(treeOutcome(homeTree()));
  fakes.scanners->push(treeOutcome(homeTree()));
  auto model = makeModel();
  scanNow(*model, fakes.env().homeTarget());
  fakes.executor->advance(60);
  scanNow(*model, fakes.env().homeTarget());
  const auto scans = fakes.prefs->lastScans();
  ASSERT_EQ(scans.size(), 2u);
  EXPECT_EQ(scans[0].path, home);
  EXPECT_EQ(scans[0].date, ManualExecutor::startWallClock + 60);
  // 4000, 3000 and 2000 bytes from homeTree().
  EXPECT_EQ(scans[0].bytes, 9000u);
  // The figure is the tree's node count, so folders are in it as well as files.
  EXPECT_EQ(scans[0].files, static_cast<uint64_t>(model->tree()->count()));
  EXPECT_EQ(scans[1].path, "/srv/other");
}

// The goal is used up by the scan: it opens the reclaim screen once and is then empty, so the next
// scan does not jump there again.
TEST_F(ScanRoadTest, PendingGoalLandsOnTheReclaimScreenAfterAStartupDiskScan) {
  fakes.scanners->push(treeOutcome(buildTree("/", {file("home/tester/a.bin", 100)})));
  auto model = makeModel();
  bltest::arrange(*model).setPendingGoal(5 * GB);
  scanNow(*model, fakes.env().startupTarget());
  EXPECT_EQ(model->screen(), Screen(Screen::Kind::reclaim));
  EXPECT_EQ(model->pendingGoal(), std::nullopt);
}

// The counterpart of the startup disk case: a scan of one folder drops the goal and stays on the
// explore screen, so the goal cannot come back after some later scan.
TEST_F(ScanRoadTest, AFolderScanClearsThePendingGoal) {
  fakes.scanners->push(treeOutcome(homeTree()));
  auto model = makeModel();
  bltest::arrange(*model).setPendingGoal(5 * GB);
  scanNow(*model, ScanTarget::folder(home));
  EXPECT_EQ(model->pendingGoal(), std::nullopt);
  EXPECT_EQ(model->screen(), Screen(Screen::Kind::explore));
}

TEST_F(ScanRoadTest, FailuresEndInTheFailedPhaseAndCancelledScansSayNothing) {
  auto model = makeModel();
  scanNow(*model, ScanTarget::folder("/gone")); // no outcome: cannot read
  EXPECT_EQ(model->phase().kind(), Phase::Kind::failed);
  // Compares the first 15 characters, so the rest of the message may change.
  EXPECT_EQ(model->phase().message().left(15), QString("Cannot read /go"));
  EXPECT_EQ(model->scanner(), nullptr);

  fakes.scanners->push(treeOutcome(homeTree()));
  fakes.scanners->push(treeOutcome(homeTree()));
  model->scan(fakes.env().homeTarget(), false);
  // No work runs between cancelling and the next scan, so the end of the cancelled job arrives
  // while the new one is current. It must not change the phase or clear the new scanner.
  model->cancelScan();
  model->scan(fakes.env().homeTarget(), false); // at once another
  fakes.executor->runUntilIdle();
  EXPECT_EQ(model->phase(), Phase::ready());
}

// A refresh can end without a new tree in two ways, by cancelling or by lost access. Both must
// clear the flag and the scanner, or the window would go on showing a refresh that no longer runs.
TEST_F(ScanRoadTest, IsRefreshingIsClearedByCancelAndByTheNeedsAccessExit) {
  fakes.scanners->push(treeOutcome(homeTree()));
  fakes.scanners->push(treeOutcome(homeTree()));
  auto model = makeModel();
  scanNow(*model, fakes.env().homeTarget());
  model->scan(fakes.env().homeTarget(), true);
  ASSERT_TRUE(model->isRefreshing());
  model->cancelScan();
  EXPECT_FALSE(model->isRefreshing());
  EXPECT_EQ(model->scanner(), nullptr);
  EXPECT_EQ(model->phase(), Phase::home());

  scanNow(*model, fakes.env().homeTarget());
  // Access is lost after a good scan. The next call to scan() notices it at once, which is why the
  // executor is not run before the checks.
  fakes.access->granted = false;
  model->scan(fakes.env().homeTarget(), true);
  EXPECT_EQ(model->phase(), Phase::needsAccess());
  EXPECT_FALSE(model->isRefreshing());
  EXPECT_EQ(model->scanner(), nullptr);
}

// Removing folder a takes x.bin with it: the selection empties, the Collector keeps b.bin, and the
// focus moves from a to its parent, the root at index 0. Of 9000 bytes 2000 remain.
TEST_F(ScanRoadTest, ForgetRemovedPrunesAndMovesTheFocusUp) {
  fakes.scanners->push(treeOutcome(homeTree()));
  auto model = makeModel();
  bltest::arrange(*model).setMapSize(QSizeF(800, 600));
  scanNow(*model, fakes.env().homeTarget());
  const auto tree = model->tree();
  const int a = *tree->find(home + "/a");
  bltest::arrange(*model).setFocus(*tree->find(home + "/a"));
  model->select(*tree->find(home + "/a/x.bin"));
  bltest::arrange(*model).setCollector(
      {*tree->find(home + "/b.bin"), *tree->find(home + "/a/x.bin")});
  const int generation = model->layoutGeneration();
  // The second path is not in the tree and must be passed over without disturbing the first.
  model->forgetRemoved({home + "/a", home + "/not-in-tree"});
  EXPECT_TRUE(tree->isRemoved(a));
  EXPECT_EQ(model->focus(), 0);
  EXPECT_EQ(model->selection(), std::nullopt);
  EXPECT_EQ(model->collector(), std::vector<int>{*tree->find(home + "/b.bin")});
  EXPECT_EQ(model->layoutGeneration(), generation + 1);
  EXPECT_TRUE(model->animateNextLayout());
  // The state above is right as soon as forgetRemoved() returns. The category totals are computed
  // in the background, so they are checked after this.
  fakes.executor->runUntilIdle();
  EXPECT_EQ(tree->size(0), 2000u);
  ASSERT_FALSE(model->categoryTotals().empty());
  EXPECT_EQ(model->categoryTotals().front().second, 2000u);
}

TEST_F(ScanRoadTest, ForgetRemovedDuringAScanAlsoReachesTheComingTree) {
  TempDir dir; // the removed path must not exist for the coming tree to forget it
  fakes.scanners->push(treeOutcome(buildTree(dir.path(), {file("k.bin", 5), file("g.bin", 7)})));
  auto model = makeModel();
  // Started but not run, so the removal below falls between the start of the scan and the arrival
  // of its tree.
  model->scan(ScanTarget::folder(dir.path()), false);
  model->forgetRemoved({dir / "g.bin"});
  // The path is kept because the scan may have counted the file before it went. It is applied to
  // the new tree and the list is then emptied.
  EXPECT_EQ(model->removedDuringScan(), std::vector<std::string>{dir / "g.bin"});
  fakes.executor->runUntilIdle();
  EXPECT_TRUE(model->tree()->isRemoved(*model->tree()->find(dir / "g.bin")));
  EXPECT_TRUE(model->removedDuringScan().empty());
}

TEST_F(ScanRoadTest, ChoosingAFolderScansItAndCancellingDoesNothing) {
  // Answers before chooseFolder() returns, so no waiting is needed. An empty answer stands for a
  // cancelled dialog.
  struct Chooser : FolderChooser {
    std::optional<std::string> answer;
    std::string prompt;
    void chooseFolder(const std::string &p,
                      std::function<void(std::optional<std::string>)> done) override {
      prompt = p;
      done(answer);
    }
  };
  auto chooser = std::make_shared<Chooser>();
  // The chooser goes into a copy of the environment before the model is made from it, which is why
  // makeModel() is not used.
  auto env = fakes.env();
  env.desktop.folders = chooser;
  AppModel model(env);
  model.chooseFolderAndScan();
  EXPECT_EQ(chooser->prompt, "Scan");
  EXPECT_TRUE(fakes.scanners->jobs.empty());
  chooser->answer = "/srv/media//photos/";
  model.chooseFolderAndScan();
  ASSERT_EQ(fakes.scanners->jobs.size(), 1u);
  EXPECT_EQ(model.target(), ScanTarget::folder("/srv/media/photos"));
  // Lets the started scan finish while the model, a local object, still exists.
  fakes.executor->runUntilIdle();
}

TEST_F(ScanRoadTest, StaleIndicesAreNeverReadAgainstANewTree) {
  fakes.scanners->push(treeOutcome(homeTree()));
  auto model = makeModel();
  // The map needs a size before there are any cells to check.
  bltest::arrange(*model).setMapSize(QSizeF(800, 600));
  scanNow(*model, fakes.env().homeTarget());
  const int oldCells = static_cast<int>(model->cells().size());
  ASSERT_GT(oldCells, 0);
  // A view hands in an index that is not in the tree; a new scan then installs a tiny tree.
  bltest::arrange(*model).setCollector({123456}).setFocus(99999);
  // This tree has two nodes, the root and one file, so both indices set above lie far outside it.
  fakes.scanners->push(treeOutcome(buildTree(home, {file("only.bin", 1)})));
  scanNow(*model, fakes.env().homeTarget(), true);
  for (const TreemapCell &cell : model->cells())
    EXPECT_TRUE(model->isCurrentNode(cell.node));
  EXPECT_TRUE(model->collector().empty());
  EXPECT_EQ(model->focus(), 0);
  // The nearest values outside the range on either side: valid indices run from 0 to count() minus
  // 1.
  EXPECT_FALSE(model->isCurrentNode(-1));
  EXPECT_FALSE(model->isCurrentNode(model->tree()->count()));
}

// An observer of the tree reads the fields that go with it: when treeChanged comes, the
// selection, the Collector, the focus and the item to trash hold indices of the new tree (or
// nothing), however the new tree is smaller, on a refresh and on a new scan alike.
TEST_F(ScanRoadTest, TreeObserversSeeOnlyIndicesOfTheNewTree) {
  for (const bool refresh : {true, false}) {
    SCOPED_TRACE(refresh ? "refresh" : "new scan");
    fakes.scanners->push(treeOutcome(homeTree()));
    auto model = makeModel();
    scanNow(*model, fakes.env().homeTarget());
    // Indices are taken from the larger first tree, so one carried over unchanged could point past
    // the end of the new one.
    const auto &old = *model->tree();
    bltest::arrange(*model).setFocus(*old.find(home + "/a"));
    model->select(*old.find(home + "/b.bin"));
    bltest::arrange(*model)
        .setCollector({*old.find(home + "/a/y.bin")})
        .setPendingTrash(*old.find(home + "/b.bin"));
    int seen = 0;
    // The checks run inside the signal, because an observer may use the indices there and then.
    // Fields put right only after the signal would pass a check made later.
    QObject::connect(model.get(), &AppModel::treeChanged, [&] {
      ++seen;
      const auto valid = [&](int node) {
        // While there is no tree, the root index 0 is the one value accepted.
        return model->tree() ? model->isCurrentNode(node) : node == 0;
      };
      if (model->selection()) {
        EXPECT_TRUE(valid(*model->selection())) << *model->selection();
      }
      for (const int node : model->collector())
        EXPECT_TRUE(valid(node)) << node;
      if (model->pendingTrash()) {
        EXPECT_TRUE(valid(*model->pendingTrash())) << *model->pendingTrash();
      }
      EXPECT_TRUE(valid(model->focus())) << model->focus();
    });
    fakes.scanners->push(treeOutcome(buildTree(home, {file("only.bin", 1)})));
    scanNow(*model, fakes.env().homeTarget(), refresh);
    EXPECT_EQ(model->tree()->count(), 2);
    // Without this the test would pass even if the signal never came and nothing was checked.
    EXPECT_GE(seen, 1);
  }
}

// Removal writes sizes while a search and a totals computation read them on other threads.
TEST_F(ScanRoadTest, ForgetRemovedIsRaceFreeWithBackgroundReaders) {
  // 2000 files of 100 bytes spread over 40 folders, so each folder holds 50 files and 5000 bytes.
  std::vector<bltest::TreeNode> nodes;
  for (int i = 0; i < 2000; ++i)
    nodes.push_back(file("d" + std::to_string(i % 40) + "/f" + std::to_string(i) + ".txt", 100));
  fakes.scanners->push(treeOutcome(buildTree(home, nodes)));
  auto model = makeModel();
  scanNow(*model, fakes.env().homeTarget());
  // The reader gets its own hold on the tree and the categorizer and leaves the model alone, which
  // stays with this thread.
  const auto tree = model->tree();
  const auto categorizer = model->categorizer();
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop) {
      (void)tree->search("f1", 300);
      (void)categorizer->totals(0);
    }
  });
  for (int i = 0; i < 40; ++i)
    model->forgetRemoved({home + "/d" + std::to_string(i)});
  // The reader is stopped and joined before the check, so it cannot outlive the flag it captured
  // by reference.
  stop = true;
  reader.join();
  // All 40 folders are gone, so any size lost or subtracted twice along the way would show at the
  // root.
  EXPECT_EQ(tree->size(0), 0u);
}

// The real walker over a temp tree of about 10,000 files, on real threads.
TEST(ScanRoadIntegration, RealWalkerReachesReadyWithCells) {
  TempDir dir;
  for (int d = 0; d < 100; ++d) {
    const std::string sub = dir / ("d" + std::to_string(d));
    ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
    // Sizes run from 100 to 5050 bytes, so the cells differ in area.
    for (int f = 0; f < 100; ++f)
      std::ofstream(sub + "/f" + std::to_string(f) + ".txt") << std::string(100 + f * 50, 'x');
  }
  FakeModelEnv fakes(ManualExecutor::Work::threads);
  auto env = fakes.env();
  // Puts the real disk walker in place of the scripted jobs; the rest of the environment stays
  // fake.
  env.scanners = [](const std::string &path, int threads, ExclusionReader ex) {
    return std::make_shared<DiskScanJob>(path, threads, std::move(ex));
  };
  AppModel model(env);
  bltest::arrange(model).setMapSize(QSizeF(800, 600));
  model.scan(ScanTarget::folder(dir.path()), false);
  // With real threads the phase changes at no fixed moment, so the test waits for it, up to a
  // limit.
  ASSERT_TRUE(
      fakes.executor->runUntil([&] { return model.phase().kind() == Phase::Kind::ready; }, 30));
  fakes.executor->runUntilIdle();
  // 10,000 files, 100 folders and the root make 10,101.
  EXPECT_GE(model.tree()->count(), 10101);
  EXPECT_FALSE(model.cells().empty());
  for (const TreemapCell &cell : model.cells()) {
    EXPECT_GE(cell.rect.x, 0);
    // The small margin allows for rounding in the layout's floating-point sums.
    EXPECT_LE(cell.rect.x + cell.rect.width, 800.0001);
    EXPECT_LE(cell.rect.y + cell.rect.height, 600.0001);
  }
}

TEST_F(ScanRoadTest, ANewScanReleasesTheOldTree) {
  for (const bool refresh : {false, true}) {
    SCOPED_TRACE(refresh ? "refresh" : "new scan");
    // Watches the first tree without owning it, so it expires when the last real holder lets go.
    std::weak_ptr<ScanTree> old;
    {
      // The local pointer is moved into the outcome and the scope ends, so the test itself holds
      // no share.
      auto first = homeTree();
      old = first;
      fakes.scanners->push(treeOutcome(std::move(first)));
    }
    fakes.scanners->push(treeOutcome(homeTree()));
    auto model = makeModel();
    scanNow(*model, fakes.env().homeTarget());
    // The scripted job keeps its outcome's tree; only the model may hold it from here on.
    fakes.scanners->jobs.back()->releaseCallback();
    fakes.scanners->jobs.pop_back();
    // Proves that the model still holds the tree at this point; without it the final check could
    // pass for the wrong reason.
    ASSERT_FALSE(old.expired());
    const auto &tree = *model->tree();
    // Focus, selection and Collector are filled so that state tied to the old tree exists when the
    // new one arrives.
    bltest::arrange(*model).setFocus(*tree.find(home + "/a"));
    model->select(*tree.find(home + "/a/x.bin"));
    bltest::arrange(*model).setCollector({*tree.find(home + "/b.bin")});

    scanNow(*model, fakes.env().homeTarget(), refresh);
    ASSERT_EQ(model->phase(), Phase::ready());
    EXPECT_TRUE(old.expired()); // nothing of the window's model keeps the old tree alive
  }
}
