/*
 * Drives AppModel::reconcileSystemData with a ScriptedReconciler in place of the environment's
 * reconcile function; it logs each request and hands back queued results. The fixture and the
 * model's environment share that object, so a test can queue results before or after the model is
 * made and look at the calls later. A request on the model only starts the work: the executor has
 * to run before values, errors and signal counts are read. One test runs the computations on real
 * threads.
 */
#include <gtest/gtest.h>

#include <deque>
#include <mutex>

#include "AppModel.h"
#include "support/ArrangeModel.h"
#include "support/FakeModelEnv.h"
#include "support/TreeBuilder.h"

using namespace baylark;

namespace {

// Hands out scripted results in order and records what each computation was asked.
struct ScriptedReconciler {
  struct Call {
    std::string path;
    std::optional<uint64_t> scanned;
  };
  // Guards both containers, because the threaded test calls this object from workers while its
  // wait condition reads calls.
  std::mutex lock;
  std::deque<ReconciliationResult> results;
  std::vector<Call> calls;

  ReconciliationResult operator()(const std::string &path, std::optional<uint64_t> scanned) {
    std::lock_guard guard(lock);
    calls.push_back({path, scanned});
    // An exhausted script yields a default failure, since front() on an empty deque is undefined.
    // The first test depends on this: it queues nothing and checks only calls.
    if (results.empty())
      return {std::nullopt, ReconciliationFailure{}};
    ReconciliationResult next = results.front();
    results.pop_front();
    return next;
  }
};

// Derives the other figures from the capacity, so one number identifies a result: 1000 gives 250
// free and a root volume of 500.
ReconciliationResult explained(uint64_t capacity) {
  Reconciliation value;
  value.containerCapacity = capacity;
  value.containerFree = capacity / 4;
  value.volumes = {{"root", {"Data"}, capacity / 2}};
  return {value, std::nullopt};
}

ReconciliationResult failed(ReconciliationFailure::Kind kind) {
  ReconciliationFailure failure;
  failure.kind = kind;
  failure.utility = "lsblk";
  return {std::nullopt, failure};
}

class SystemDataTest : public ::testing::Test {
protected:
  // The hook is set before the model is constructed, and the start-up work is run to its end
  // before a test connects its signal counters.
  std::unique_ptr<AppModel> makeModel(bltest::FakeModelEnv &with) {
    ModelEnv env = with.env();
    // The capture copies the shared pointer, so the callable owns a share of the script and does
    // not depend on the fixture's member.
    env.reconcile = [reconciler = reconciler](const std::string &path,
                                              std::optional<uint64_t> scanned) {
      return (*reconciler)(path, scanned);
    };
    auto model = std::make_unique<AppModel>(env);
    with.executor->runUntilIdle();
    return model;
  }

  bltest::FakeModelEnv fakes;
  std::shared_ptr<ScriptedReconciler> reconciler = std::make_shared<ScriptedReconciler>();
};

} // namespace

TEST_F(SystemDataTest, TheScannedFigureGoesAlongOnlyWithAFinishedScanOfTheStartupDisk) {
  fakes.volumes->startup = "/";
  auto model = makeModel(fakes);
  const ScanTarget startup = model->env().startupTarget();

  // The executor does not run between the three requests, so the scanned size has to be taken at
  // the moment of each call. Read later, all three would see the final tree.
  bltest::arrange(*model)
      .setTarget(model->env().homeTarget())
      .setTree(bltest::buildTree("/home/tester", {bltest::file("a.bin", 4096)}));
  model->reconcileSystemData();
  bltest::arrange(*model).setTarget(startup).setTree(nullptr);
  model->reconcileSystemData();
  const auto tree = bltest::buildTree("/", {bltest::file("a.bin", 4096), bltest::file("b", 512)});
  bltest::arrange(*model).setTree(tree);
  model->reconcileSystemData();
  fakes.executor->runUntilIdle();

  ASSERT_EQ(reconciler->calls.size(), 3u);
  for (const auto &call : reconciler->calls)
    EXPECT_EQ(call.path, "/") << "the startup volume is explained whatever was scanned";
  EXPECT_EQ(reconciler->calls[0].scanned, std::nullopt) << "a scan of the home folder";
  EXPECT_EQ(reconciler->calls[1].scanned, std::nullopt) << "no finished tree yet";
  EXPECT_EQ(reconciler->calls[2].scanned, tree->size(0));
}

TEST_F(SystemDataTest, AFailureKeepsTheLastExplanationAndTheNextSuccessClearsTheError) {
  reconciler->results = {explained(1000), failed(ReconciliationFailure::Kind::timedOut),
                         failed(ReconciliationFailure::Kind::timedOut), explained(2000)};
  auto model = makeModel(fakes);
  int values = 0;
  QObject::connect(model.get(), &AppModel::reconciliationChanged, [&] { ++values; });
  int errors = 0;
  QObject::connect(model.get(), &AppModel::reconciliationErrorChanged, [&] { ++errors; });

  model->reconcileSystemData();
  EXPECT_FALSE(model->reconciliation()) << "nothing before the result arrives";
  fakes.executor->runUntilIdle();
  ASSERT_TRUE(model->reconciliation());
  EXPECT_EQ(model->reconciliation()->containerCapacity, 1000u);
  EXPECT_FALSE(model->reconciliationError());
  EXPECT_EQ(errors, 0);

  model->reconcileSystemData();
  fakes.executor->runUntilIdle();
  ASSERT_TRUE(model->reconciliation());
  EXPECT_EQ(model->reconciliation()->containerCapacity, 1000u);
  ASSERT_TRUE(model->reconciliationError());
  EXPECT_EQ(*model->reconciliationError(),
            QString::fromUtf8("The utility \u201clsblk\u201d did not finish in time."));
  EXPECT_EQ(errors, 1);

  model->reconcileSystemData();
  fakes.executor->runUntilIdle();
  EXPECT_EQ(errors, 1) << "the same text again does not notify";

  model->reconcileSystemData();
  fakes.executor->runUntilIdle();
  EXPECT_EQ(model->reconciliation()->containerCapacity, 2000u);
  EXPECT_FALSE(model->reconciliationError());
  // Over the four results the error count goes 0, 1, 1, 2: set, repeated, then cleared. The value
  // signal fires for the two successes alone.
  EXPECT_EQ(errors, 2);
  EXPECT_EQ(values, 2);
}

TEST_F(SystemDataTest, TheComputationRunsOffTheMainThreadAndEveryResultIsApplied) {
  bltest::FakeModelEnv threaded(bltest::ManualExecutor::Work::threads);
  reconciler->results = {explained(1000), explained(3000)};
  auto model = makeModel(threaded);
  model->reconcileSystemData();
  model->reconcileSystemData();
  // Two recorded calls only mean that both computations have begun, so the executor must still run
  // idle afterwards to deliver their results.
  ASSERT_TRUE(threaded.executor->runUntil([&] {
    std::lock_guard guard(reconciler->lock);
    return reconciler->calls.size() == 2;
  }));
  threaded.executor->runUntilIdle();
  ASSERT_TRUE(model->reconciliation());
  // The workers may finish in either order, so either capacity can be the one applied last.
  const uint64_t last = model->reconciliation()->containerCapacity;
  EXPECT_TRUE(last == 1000u || last == 3000u);
  EXPECT_FALSE(model->reconciliationError());
}

// The screen's figures and the sidebar's come from one reading: the volumes are read again with
// each explanation, and the shown target's volume takes the same figures; a failed one too.
TEST_F(SystemDataTest, TheVolumesAreReadAgainWithEachExplanation) {
  VolumeInfo startup;
  startup.path = "/";
  startup.name = "root-label";
  startup.total = 400'000;
  startup.freeStatfs = startup.available = startup.availableForImportantUsage = 100'000;
  fakes.volumes->volumes = {startup};
  auto model = makeModel(fakes);
  VolumeInfo shown = startup; // as the scan read it, under the target's name
  shown.name = "Computer";
  shown.freeStatfs = 120'000;
  bltest::arrange(*model).setVolume(shown);
  for (const bool explains : {true, false}) {
    SCOPED_TRACE(explains ? "explained" : "failed");
    // The expected figures are 101'000 and then 102'000, while the shown volume starts at 120'000,
    // so a stale value cannot match by chance.
    fakes.volumes->volumes[0].freeStatfs += 1'000;
    reconciler->results.push_back(explains ? explained(400'000)
                                           : failed(ReconciliationFailure::Kind::unknownRead));
    model->reconcileSystemData();
    fakes.executor->runUntilIdle();
    EXPECT_EQ(model->volumes(), fakes.volumes->volumes);
    ASSERT_TRUE(model->volume());
    EXPECT_EQ(model->volume()->freeStatfs, fakes.volumes->volumes[0].freeStatfs);
    EXPECT_EQ(model->volume()->name, "Computer") << "the target's own name stays";
  }
}
