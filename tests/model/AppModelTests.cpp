/*
 * Checks what the AppModel shows to its observers: which properties exist, when each notifies,
 * what a fresh model holds, how launch arguments shape it, and how the rule feed, the history file
 * and the toast behave. The table fieldRules gives the property order and the notification rule,
 * and sampleValues supplies two values under each name, so both property tests run over the same
 * list. Fakes are set before a model is made, because the constructor already reads several of
 * them. Work that the model queues waits until a test runs the executor, which lets a test look at
 * the state before and after it.
 */
#include <QMetaProperty>
#include <QVariant>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>

#include "AppModel.h"
#include "Prefs.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "support/ArrangeModel.h"
#include "support/FakeModelEnv.h"
#include "support/NotifyRecorder.h"
#include "support/TempDir.h"
#include "support/TreeBuilder.h"

using namespace baylark;
using bltest::FakeModelEnv;
using bltest::ManualExecutor;
using bltest::NotifyRecorder;
using Update = RuleFeedStore::UpdateResult;

namespace {

// The observed fields in declaration order, with their rule: true = notifies on every write.
const std::vector<std::pair<const char *, bool>> fieldRules = {
    {"phase", false},
    {"target", false},
    {"hasExplicitTarget", false},
    {"tree", true},
    {"categorizer", true},
    {"matches", true},
    {"categoryTotals", true},
    {"focusTotals", true},
    {"focusTotalsTask", false},
    {"volume", true},
    {"volumes", true},
    {"scanner", true},
    {"isRefreshing", false},
    {"removedDuringScan", false},
    {"totalsGeneration", false},
    {"screen", false},
    {"initialScreen", false},
    {"initialZoom", false},
    {"initialSelection", false},
    {"viewMode", false},
    {"focus", false},
    {"selection", false},
    {"hover", false},
    {"search", false},
    {"searchResults", false},
    {"searchTask", false},
    {"quickLookURL", false},
    {"cells", false},
    {"layoutGeneration", false},
    {"animateNextLayout", false},
    {"zoomOrigin", false},
    {"mapSize", false},
    {"collector", false},
    {"isRemoving", false},
    {"flights", false},
    {"mapGlobalFrame", false},
    {"collectorGlobalFrame", false},
    {"lastBatch", true},
    {"journalGeneration", false},
    {"restoringBatches", false},
    {"showReview", false},
    {"toast", false},
    {"catalog", true},
    {"downloadFindings", true},
    {"cloudRoots", false},
    {"cloudScans", true},
    {"cloudScanning", false},
    {"cloudEvicting", false},
    {"ghostReport", false},
    {"quittingHolders", false},
    {"pendingGoal", false},
    {"installedApps", false},
    {"appsLoading", false},
    {"appsLoaded", false},
    {"appLeftovers", false},
    {"uninstalling", false},
    {"projects", true},
    {"hibernatedProjects", true},
    {"busyProjects", false},
    {"reconciliation", true},
    {"reconciliationError", false},
    {"pendingTrash", false},
    {"hasFullDiskAccess", false},
    {"limitedMode", false},
    {"focusTotalsNode", false},
};

// Keeps the exact static type, so an optional is stored as an optional and not as its content.
// setProperty returns false for a value it cannot convert to the property's type, and the tests
// assert on that result.
template <class T> QVariant v(T value) { return QVariant::fromValue<T>(std::move(value)); }

// Two values of each field's type that differ by the type's equality (for an "always" field
// they may be equal).
std::map<std::string, std::pair<QVariant, QVariant>> sampleValues() {
  // One pointer serves as both samples of the tree field: it notifies on every write, so no
  // differing value is needed.
  const auto tree = bltest::buildTree("/r", {bltest::file("a", 10)});
  TreemapCell cell{1, {0, 0, 10, 10}, 0, false, 0};
  TreemapCell otherCell = cell;
  // Only the width differs, 11 against 10, so an equality that left out the rectangle would miss
  // the change.
  otherCell.rect.width = 11;
  Flight flight{QUuid::createUuid(), QPointF(1, 2), {1, 0, 0}, "folder.fill"};
  Flight otherFlight = flight;
  // The two points are 0.000001 apart in y. A comparison that rounded to whole pixels would
  // swallow the second write and fail the test.
  otherFlight.from = QPointF(1, 2.000001);
  CloudRoot root;
  root.url = "/home/tester/Cloud";
  CloudRoot otherRoot = root;
  otherRoot.name = "Other";
  InstalledApp app;
  app.url = "/opt/A";
  InstalledApp otherApp = app;
  // The copy differs in bytes alone. Sizes reach the list after the apps themselves, so such an
  // update has to count as a change.
  otherApp.bytes = 1;
  // Copies of one handle must compare equal and two separately made handles unequal, or the
  // focusTotalsTask row fails.
  const TaskHandle task, otherTask;
  using Totals = CategoryTotals;
  return {
      {"phase", {v(Phase::home()), v(Phase::scanning(1, 2))}},
      {"target",
       {v(ScanTarget{"/a", "a", "folder.fill"}), v(ScanTarget{"/a", "b", "folder.fill"})}},
      {"hasExplicitTarget", {v(true), v(false)}},
      {"tree", {v(tree), v(tree)}},
      {"categorizer", {v(std::shared_ptr<Categorizer>()), v(std::shared_ptr<Categorizer>())}},
      {"matches", {v(std::vector<RuleMatch>{}), v(std::vector<RuleMatch>{})}},
      {"categoryTotals",
       {v(Totals{{StorageCategory::apps, 1}}), v(Totals{{StorageCategory::apps, 1}})}},
      {"focusTotals", {v(Totals{}), v(Totals{})}},
      {"focusTotalsTask", {v(std::optional<TaskHandle>(task)), v(std::optional(otherTask))}},
      {"volume", {v(std::optional<VolumeInfo>(VolumeInfo{})), v(std::optional<VolumeInfo>())}},
      {"volumes", {v(std::vector<VolumeInfo>{}), v(std::vector<VolumeInfo>{})}},
      {"scanner", {v(std::shared_ptr<ScanJob>()), v(std::shared_ptr<ScanJob>())}},
      {"isRefreshing", {v(true), v(false)}},
      {"removedDuringScan",
       {v(std::vector<std::string>{"/a"}), v(std::vector<std::string>{"/a", "/b"})}},
      {"totalsGeneration", {v(1), v(2)}},
      {"screen",
       {v(Screen::smart(StorageCategory::apps)), v(Screen::smart(StorageCategory::media))}},
      {"initialScreen", {v(Screen(Screen::Kind::history)), v(Screen(Screen::Kind::reclaim))}},
      {"initialZoom", {v(std::optional<std::string>("/a")), v(std::optional<std::string>())}},
      {"initialSelection",
       {v(std::optional<std::string>("/a")), v(std::optional<std::string>("/b"))}},
      {"viewMode", {v(ViewMode::rings), v(ViewMode::list)}},
      {"focus", {v(1), v(2)}},
      {"selection", {v(std::optional<int>(0)), v(std::optional<int>())}},
      {"hover", {v(std::optional<int>(3)), v(std::optional<int>(4))}},
      {"search", {v(QString("a")), v(QString("A"))}},
      {"searchResults", {v(std::vector<int>{1, 2}), v(std::vector<int>{2, 1})}},
      {"searchTask", {v(std::optional<TaskHandle>(task)), v(std::optional<TaskHandle>())}},
      {"quickLookURL",
       {v(std::optional<QUrl>(QUrl::fromLocalFile("/a"))), v(std::optional<QUrl>())}},
      {"cells", {v(std::vector<TreemapCell>{cell}), v(std::vector<TreemapCell>{otherCell})}},
      {"layoutGeneration", {v(1), v(2)}},
      {"animateNextLayout", {v(true), v(false)}},
      {"zoomOrigin", {v(std::optional<QRectF>(QRectF())), v(std::optional<QRectF>())}},
      {"mapSize", {v(QSizeF(10, 10)), v(QSizeF(10, 10.5))}},
      {"collector", {v(std::vector<int>{1, 2}), v(std::vector<int>{2, 1})}},
      {"isRemoving", {v(true), v(false)}},
      {"flights", {v(std::vector<Flight>{flight}), v(std::vector<Flight>{otherFlight})}},
      {"mapGlobalFrame", {v(QRectF(1, 2, 3, 4)), v(QRectF(1, 2, 3, 4.0000001))}},
      {"collectorGlobalFrame", {v(std::optional<QRectF>(QRectF())), v(std::optional<QRectF>())}},
      {"lastBatch",
       {v(std::optional<OperationJournal::Batch>(OperationJournal::Batch{})),
        v(std::optional<OperationJournal::Batch>())}},
      {"journalGeneration", {v(1), v(2)}},
      {"restoringBatches", {v(BatchSet{"A"}), v(BatchSet{"A", "B"})}},
      {"showReview", {v(true), v(false)}},
      {"toast",
       {v(std::optional<Toast>(Toast{"Done", ToastSeverity::partial})),
        v(std::optional<Toast>(Toast{"Done", ToastSeverity::failure}))}},
      {"catalog",
       {v(std::make_shared<const RuleCatalog>(bltest::catalogOf(1))),
        v(std::shared_ptr<const RuleCatalog>())}},
      {"downloadFindings",
       {v(std::vector<DownloadsHygiene::Finding>{}), v(std::vector<DownloadsHygiene::Finding>{})}},
      {"cloudRoots", {v(std::vector<CloudRoot>{root}), v(std::vector<CloudRoot>{otherRoot})}},
      {"cloudScans", {v(CloudScans{}), v(CloudScans{})}},
      {"cloudScanning", {v(true), v(false)}},
      {"cloudEvicting", {v(PathSet{"/a"}), v(PathSet{})}},
      {"ghostReport",
       {v(std::optional<GhostReport>(GhostReport{})), v(std::optional<GhostReport>())}},
      {"quittingHolders", {v(ProcessSet{1}), v(ProcessSet{1, 2})}},
      {"pendingGoal", {v(std::optional<uint64_t>(0)), v(std::optional<uint64_t>())}},
      {"installedApps",
       {v(std::vector<InstalledApp>{app}), v(std::vector<InstalledApp>{otherApp})}},
      {"appsLoading", {v(true), v(false)}},
      {"appsLoaded", {v(true), v(false)}},
      {"appLeftovers", {v(AppLeftovers{{"/a", {}}}), v(AppLeftovers{{"/b", {}}})}},
      {"uninstalling", {v(PathSet{"/a"}), v(PathSet{"/b"})}},
      {"projects", {v(std::vector<DevProject>{}), v(std::vector<DevProject>{})}},
      {"hibernatedProjects", {v(std::vector<DevProject>{}), v(std::vector<DevProject>{})}},
      {"busyProjects", {v(PathSet{"/a"}), v(PathSet{"/a", "/b"})}},
      {"reconciliation",
       {v(std::optional<Reconciliation>(Reconciliation{})), v(std::optional<Reconciliation>())}},
      {"reconciliationError", {v(std::optional<QString>("x")), v(std::optional<QString>(""))}},
      {"pendingTrash", {v(std::optional<int>(1)), v(std::optional<int>())}},
      {"hasFullDiskAccess", {v(false), v(true)}},
      {"limitedMode", {v(true), v(false)}},
      {"focusTotalsNode", {v(1), v(2)}},
  };
}

class AppModelTest : public ::testing::Test {
protected:
  // Marks the welcome as seen, so that models start as they do on a later launch.
  void SetUp() override { fakes.prefs->setHasSeenWelcome(true); }
  // Does not run the executor, so a test gets the model with its start-up work still queued and
  // decides itself when that work happens.
  std::unique_ptr<AppModel> makeModel() {
    auto model = std::make_unique<AppModel>(fakes.env());
    return model;
  }
  FakeModelEnv fakes;
};

} // namespace

TEST_F(AppModelTest, FieldsArePropertiesInDeclarationOrderWithChangedSignals) {
  const auto model = makeModel();
  const QMetaObject *meta = model->metaObject();
  // propertyOffset skips what is inherited from QObject, such as objectName, so the count covers
  // the model's own fields. A property added without a row in fieldRules fails here.
  ASSERT_EQ(meta->propertyCount() - meta->propertyOffset(), static_cast<int>(fieldRules.size()));
  for (size_t i = 0; i < fieldRules.size(); ++i) {
    // Counting from the offset ties row i of the table to the i-th declared property, so the order
    // is checked along with the names.
    const QMetaProperty property = meta->property(meta->propertyOffset() + static_cast<int>(i));
    EXPECT_STREQ(property.name(), fieldRules[i].first);
    ASSERT_TRUE(property.hasNotifySignal()) << property.name();
    EXPECT_EQ(property.notifySignal().name().toStdString(),
              std::string(property.name()) + "Changed");
    EXPECT_TRUE(property.isWritable()) << property.name();
  }
}

// Each field is written three times. The first write brings it to a known value, whatever it held
// before, and its signals are discarded. The equal write must then give 0 or 1 signals by the
// rule, and the different one must bring the sum to 1 or 2.
TEST_F(AppModelTest, EveryFieldNotifiesByItsRule) {
  const auto model = makeModel();
  const auto samples = sampleValues();
  NotifyRecorder recorder(model.get());
  for (const auto &[name, always] : fieldRules) {
    SCOPED_TRACE(name);
    // at() throws for a name without samples, so a row added to fieldRules alone cannot pass
    // unnoticed.
    const auto &[first, second] = samples.at(name);
    ASSERT_TRUE(model->setProperty(name, first));
    recorder.clear();
    ASSERT_TRUE(model->setProperty(name, first));
    EXPECT_EQ(recorder.count(name), always ? 1 : 0) << "an equal write";
    ASSERT_TRUE(model->setProperty(name, second));
    EXPECT_EQ(recorder.count(name), always ? 2 : 1) << "a different write";
    // A new query also starts its search: the task is the one other field that moves.
    const int sideEffects = std::string(name) == "search" ? recorder.count("searchTask") : 0;
    // The total covers both counted writes, so a setter that stirred up another property would
    // make it larger than the field's own count.
    EXPECT_EQ(recorder.total() - sideEffects, recorder.count(name))
        << "only the written field notifies";
    if (!always) { // the others' types have no equality to compare with
      EXPECT_EQ(model->property(name), second);
    }
  }
}

TEST_F(AppModelTest, EdgeCasesOfTheChangeRules) {
  const auto model = makeModel();
  NotifyRecorder recorder(model.get());
  // The model starts idle, so this first move to home is a real change. Its signal is cleared away
  // before the equal write is counted.
  bltest::arrange(*model).setPhase(Phase::home());
  recorder.clear();
  bltest::arrange(*model).setPhase(Phase::home());
  EXPECT_EQ(recorder.total(), 0);
  // Both values are scanning phases that differ only in the second number, 100 against 200, and
  // that is enough for a second signal.
  bltest::arrange(*model).setPhase(Phase::scanning(10, 100)).setPhase(Phase::scanning(10, 200));
  EXPECT_EQ(recorder.count("phase"), 2);

  const auto tree = bltest::buildTree("/r", {bltest::file("a", 1)});
  bltest::arrange(*model).setTree(tree).setTree(tree);
  EXPECT_EQ(recorder.count("tree"), 2);

  bltest::arrange(*model).setCollector({1, 2}).setCollector({1, 2});
  EXPECT_EQ(recorder.count("collector"), 1);
  // Order is part of the value: the same two numbers the other way round are a change.
  bltest::arrange(*model).setCollector({2, 1});
  EXPECT_EQ(recorder.count("collector"), 2);

  // This frame is an optional, so "none" and a zero rectangle are different values. The map's
  // frame is a plain rectangle that starts at zero, so the zero rectangle written to it next
  // changes nothing.
  model->placeCollector(QRectF());
  EXPECT_EQ(recorder.count("collectorGlobalFrame"), 1) << "none to the zero rectangle";
  model->placeMap(QRectF(0, 0, 0, 0));
  EXPECT_EQ(recorder.count("mapGlobalFrame"), 0);

  // Goes through searchFor and not through the property, so the call that runs a query is held to
  // the same rule as a direct write.
  model->searchFor("x");
  model->searchFor("x");
  EXPECT_EQ(recorder.count("search"), 1);
}

TEST_F(AppModelTest, InitialValues) {
  // The fakes are changed before makeModel because the constructor copies from them: the home
  // folder becomes the target's path, and the refused access becomes a false hasFullDiskAccess.
  fakes.user->home = "/home/ada";
  fakes.user->login = "ada";
  fakes.access->granted = false;
  VolumeInfo disk;
  disk.path = "/";
  disk.name = "Computer";
  fakes.volumes->volumes = {disk};
  fakes.rules->setCurrent(bltest::catalogOf(7));
  const auto model = makeModel();
  EXPECT_EQ(model->phase(), Phase::idle());
  EXPECT_EQ(model->target(), (ScanTarget{"/home/ada", "ada", "house.fill"}));
  EXPECT_FALSE(model->hasExplicitTarget());
  EXPECT_EQ(model->screen(), Screen(Screen::Kind::explore));
  EXPECT_EQ(model->initialScreen(), Screen(Screen::Kind::explore));
  EXPECT_EQ(model->viewMode(), ViewMode::map);
  EXPECT_EQ(model->focus(), 0);
  EXPECT_FALSE(model->selection());
  EXPECT_TRUE(model->search().isEmpty());
  EXPECT_TRUE(sameValue(model->mapGlobalFrame(), QRectF(0, 0, 0, 0)));
  EXPECT_TRUE(sameValue(model->mapSize(), QSizeF(0, 0)));
  EXPECT_FALSE(model->collectorGlobalFrame());
  EXPECT_FALSE(model->hasFullDiskAccess());
  EXPECT_FALSE(model->limitedMode());
  EXPECT_EQ(model->volumes(), std::vector<VolumeInfo>{disk});
  ASSERT_TRUE(model->catalog());
  EXPECT_EQ(model->catalog()->version, 7);
  // The layout limits are fixed numbers that no fake supplies, so a change of the defaults shows
  // up here.
  EXPECT_EQ(model->layout().maxDepth, 3);
  EXPECT_EQ(model->layout().maxCells, 25000);
  EXPECT_EQ(AppModel::current(), model.get());
}

TEST_F(AppModelTest, CatalogFallsBackToTheShippedOneThenToNone) {
  // No current catalog is set here, so the bundled version 3 is taken. With that one absent as
  // well the pointer is null, and whoever uses catalog() has to test it first.
  fakes.rules->setBundled(bltest::catalogOf(3));
  auto model = makeModel();
  ASSERT_TRUE(model->catalog());
  EXPECT_EQ(model->catalog()->version, 3);
  model.reset();
  fakes.rules->setBundled(std::nullopt);
  model = makeModel();
  EXPECT_FALSE(model->catalog());
}

TEST_F(AppModelTest, CurrentIsEmptyOnceTheModelIsGone) {
  auto model = makeModel();
  EXPECT_EQ(AppModel::current(), model.get());
  model.reset();
  // Whoever asks after the model's destruction must get null and not the address of a dead object.
  EXPECT_TRUE(AppModel::current().isNull());
}

TEST_F(AppModelTest, UnreadableJournalGivesAnEmptyHistoryAndStaysOnDisk) {
  bltest::writeFile(fakes.journalFile, "{ not a journal");
  const auto model = makeModel();
  // journal() opens the file on the spot, so the unreadable text has been met by the time the file
  // is compared. Opening must neither rewrite nor empty it.
  EXPECT_TRUE(model->journal().batches().empty());
  EXPECT_EQ(model->phase(), Phase::idle());
  EXPECT_EQ(bltest::readFile(fakes.journalFile), "{ not a journal") << "starting loses nothing";
  std::remove(fakes.journalFile.c_str());
}

// A long History takes a while to read: the model's making leaves it to the file work, off the
// main thread, and the window reads nothing of it until it is open.
TEST_F(AppModelTest, TheJournalIsOpenedByTheFileWorkNotByTheInitialiser) {
  // One batch without items is enough to tell a history that was read, with 1 batch, from one that
  // was not.
  const std::string batch =
      R"({"date":"2026-12-01T08:00:00Z","id":"11111111-1111-4111-8111-111111111111","items":[],)"
      R"("undone":true})";
  bltest::writeFile(fakes.journalFile, "[" + batch + "]");
  auto model = makeModel();
  int opened = 0;
  QObject::connect(model.get(), &AppModel::journalOpened, [&] { ++opened; });
  // openedJournal() only reports: it stays null until something has opened the file, whereas
  // journal() opens it itself when called.
  EXPECT_EQ(model->openedJournal(), nullptr);
  fakes.executor->runUntilIdle();
  EXPECT_EQ(opened, 1);
  ASSERT_NE(model->openedJournal(), nullptr);
  EXPECT_EQ(model->openedJournal()->batches().size(), 1u);
  // A caller that cannot go on without it opens it there and then.
  model = makeModel();
  opened = 0;
  QObject::connect(model.get(), &AppModel::journalOpened, [&] { ++opened; });
  EXPECT_EQ(model->journal().batches().size(), 1u);
  EXPECT_EQ(opened, 1);
  // The file work queued by the constructor runs only now and finds the journal open already. It
  // must neither signal again nor put another object in its place, which is why the addresses are
  // compared below.
  fakes.executor->runUntilIdle();
  EXPECT_EQ(opened, 1) << "told once";
  EXPECT_EQ(model->openedJournal().get(), &model->journal()) << "opened once";
  std::remove(fakes.journalFile.c_str());
}

TEST_F(AppModelTest, AHistoryEntryThatCannotBeReadIsToldOnceAtStart) {
  const std::string batch =
      R"({"date":"2026-12-01T08:00:00Z","id":"11111111-1111-4111-8111-111111111111","items":[],)"
      R"("undone":true})";
  // The second entry has a date that does not parse and no id. It has to be set aside without
  // costing the good entry beside it.
  bltest::writeFile(fakes.journalFile, "[" + batch + R"(,{"date":"tomorrow"}])");
  auto model = makeModel();
  EXPECT_EQ(model->journal().batches().size(), 1u);
  // The model chooses where the copy goes, so the expected message is built from the path it
  // reports.
  const std::string copy = model->journal().keptAsidePath();
  ASSERT_FALSE(copy.empty());
  EXPECT_EQ(model->toastText(), QString::fromStdString("1 History entry could not be read and "
                                                       "was kept in " +
                                                       copy));
  EXPECT_EQ(model->toastSeverity(), ToastSeverity::partial);
  model = makeModel();
  EXPECT_FALSE(model->toastText()) << "once";
}

TEST_F(AppModelTest, InitialiserStartsTheFeedRefreshWithoutWaitingForIt) {
  fakes.rules->setCurrent(bltest::catalogOf(1));
  fakes.rules->script({Update::updated(2)});
  const auto model = makeModel();
  // Construction only queues the refresh; no update is requested until the executor runs.
  EXPECT_EQ(fakes.rules->updates(), 0);
  // The store moves to version 2 after the model was made, so a model showing version 2 can only
  // have got it from the refresh.
  fakes.rules->setCurrent(bltest::catalogOf(2));
  fakes.executor->runUntilIdle();
  EXPECT_EQ(fakes.rules->updates(), 1);
  EXPECT_EQ(model->catalog()->version, 2);
}

TEST_F(AppModelTest, FeedRefreshReplacesTheCatalogOnlyWhenAnUpdateBuilds) {
  struct Case {
    const char *name;
    std::vector<Update> results; // the start-up refresh, then one more
    bool catalogBuilds;
    // Counts the catalog signals over both refreshes; version is what the model holds after them.
    int notifications;
    int64_t version;
  };
  // The catalog is replaced only when the result says updated and the store can build a catalog.
  // In "updated once" the start-up result changes nothing and the next one applies, giving 1
  // signal and version 2. "Updated twice" signals 2 times although both bring version 2, because
  // this field notifies on every write. In the last row nothing builds, so version 1 stays without
  // a signal.
  const std::vector<Case> cases = {
      {"not modified", {Update::notModified(), Update::notModified()}, true, 0, 1},
      {"up to date", {Update::upToDate(1), Update::upToDate(1)}, true, 0, 1},
      {"rejected",
       {Update::notModified(), Update::rejected(RuleFeedStore::Rejection::of(
                                   RuleFeedStore::Rejection::Kind::badSignature))},
       true,
       0,
       1},
      {"unavailable", {Update::unavailable("offline"), Update::unavailable("offline")}, true, 0, 1},
      {"updated twice", {Update::updated(2), Update::updated(2)}, true, 2, 2},
      {"updated once", {Update::notModified(), Update::updated(2)}, true, 1, 2},
      {"updated but no catalog builds", {Update::updated(2), Update::updated(3)}, false, 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has an environment of its own, so updates() counts just the start-up refresh and
    // the one asked for here.
    FakeModelEnv env;
    env.rules->setCurrent(bltest::catalogOf(1));
    env.rules->script(c.results);
    AppModel model(env.env());
    const auto before = model.catalog();
    // Attached before the executor has run, so the signal of the start-up refresh is caught too.
    NotifyRecorder recorder(&model);
    // Switched while both refreshes are still queued, so the first of them already meets the new
    // state of the store.
    env.rules->setCurrent(c.catalogBuilds ? std::optional(bltest::catalogOf(2)) : std::nullopt);
    bool done = false;
    model.refreshRules([&] { done = true; });
    env.executor->runUntilIdle();
    EXPECT_TRUE(done);
    EXPECT_EQ(env.rules->updates(), 2);
    EXPECT_EQ(recorder.count("catalog"), c.notifications);
    EXPECT_EQ(recorder.total(), c.notifications);
    ASSERT_TRUE(model.catalog());
    EXPECT_EQ(model.catalog()->version, c.version);
    if (c.notifications == 0) {
      EXPECT_EQ(model.catalog(), before) << "the same catalog object is kept";
    }
  }
}

TEST_F(AppModelTest, FeedRefreshOnWorkerThreads) {
  FakeModelEnv env(ManualExecutor::Work::threads);
  env.rules->setCurrent(bltest::catalogOf(1));
  // One result for the start-up refresh and one for each call. They report versions 5, 6 and 7
  // while the store offers 9, so the final check shows that the catalog comes from the store and
  // not from the number in the result.
  env.rules->script({Update::updated(5), Update::updated(6), Update::updated(7)});
  AppModel model(env.env());
  NotifyRecorder recorder(&model);
  env.rules->setCurrent(bltest::catalogOf(9));
  int done = 0;
  model.refreshRules([&] { ++done; });
  model.refreshRules([&] { ++done; });
  env.executor->runUntilIdle();
  EXPECT_EQ(done, 2);
  EXPECT_EQ(recorder.count("catalog"), 3);
  EXPECT_EQ(model.catalog()->version, 9);
}

TEST_F(AppModelTest, RefreshAfterTheModelIsGoneAppliesNothing) {
  // The start-up refresh uses up the first result, which leaves the updated one for the call whose
  // model goes away.
  fakes.rules->script({Update::notModified(), Update::updated(2)});
  auto model = makeModel();
  fakes.executor->runUntilIdle();
  bool done = false;
  model->refreshRules([&] { done = true; });
  // Destroyed while the request is queued. The update itself still runs, so the count reaches 2,
  // but its completion must neither touch the model nor call the callback.
  model.reset();
  fakes.executor->runUntilIdle();
  EXPECT_FALSE(done);
  EXPECT_EQ(fakes.rules->updates(), 2);
}

TEST(LaunchValue, FirstOptionWinsAndBareNameIsNone) {
  const std::vector<std::string> args = {"/usr/bin/baylark", "--scan", "--scan=/a", "--scan=/b",
                                         "--zoom="};
  // The bare --scan is passed over and not read as an empty value, so the first form with an
  // equals sign wins and gives /a. "--zoom=" is present with an empty value, which is not the same
  // as the missing --select.
  EXPECT_EQ(AppModel::launchValue("scan", args), "/a");
  EXPECT_EQ(AppModel::launchValue("zoom", args), "");
  EXPECT_EQ(AppModel::launchValue("select", args), std::nullopt);
  EXPECT_EQ(AppModel::launchValue("scan", {"--scan=/program"}), std::nullopt)
      << "the program's own path matches nothing";
}

TEST(LaunchValue, ScanPathsAreNormalisedLexically) {
  // The rules work on the text of the path. /tmp/./x/../y loses the dot, then x and the two dots
  // cancel out, which leaves /tmp/y. Two dots at the root stay at the root, a relative path is
  // joined to the given working folder, and an empty one gives no path instead of that folder.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"/tmp/x", "/tmp/x"},
      {"/tmp/x/", "/tmp/x"},
      {"/tmp//x///", "/tmp/x"},
      {"/tmp/./x/../y", "/tmp/y"},
      {"/..", "/"},
      {"/", "/"},
      {"rel/dir", "/home/tester/work/rel/dir"},
      {".", "/home/tester/work"},
      {"../up", "/home/tester/up"},
      {"", std::nullopt},
  };
  for (const auto &[given, expected] : cases)
    EXPECT_EQ(AppModel::normalizedScanPath(given, "/home/tester/work"), expected) << given;
}

namespace {

// The defaults are what a launch without options gives, so a case names only what its arguments
// change. The other members are still compared, which catches an option with a side effect.
struct LaunchExpectation {
  std::vector<std::string> arguments{};
  bool limitedMode = false;
  bool hasSeenWelcome = true;
  std::optional<ScanTarget> target{}; // none: the home target
  ViewMode viewMode = ViewMode::map;
  Screen screen{};
  Screen initialScreen{};
  std::optional<std::string> initialZoom{};
  std::optional<std::string> initialSelection{};
};

} // namespace

TEST_F(AppModelTest, LaunchArguments) {
  const ScanTarget home{"/home/tester", "tester", "house.fill"};
  const ScanTarget startup{"/", "Computer", "internaldrive.fill"};
  using K = Screen::Kind;
  // developer and caches are storage categories and not kinds of screen, so these two names lead
  // to smart screens.
  const Screen smartDeveloper = Screen::smart(StorageCategory::developer);
  const Screen smartCaches = Screen::smart(StorageCategory::caches);
  const ScanTarget x{"/tmp/x", "x", "folder.fill"};
  // Names are matched exactly, so "Rings", "Apps" and "-limited" change nothing. --welcome
  // outweighs --limited in either order and leaves limitedMode false. The first of two --scan
  // options wins, and /tmp/x/ and /tmp/./y/../x both end as the target /tmp/x. A scan of / gives
  // the startup disk's target with its own name and symbol, not that of a folder.
  std::vector<LaunchExpectation> cases = {
      {.arguments = {}},
      {.arguments = {"--limited"}, .limitedMode = true},
      {.arguments = {"--limited", "--welcome"}, .hasSeenWelcome = false},
      {.arguments = {"--welcome", "--limited"}, .hasSeenWelcome = false},
      {.arguments = {"--scan=/tmp/x", "--scan=/tmp/y"}, .target = x},
      {.arguments = {"--scan=/tmp/x/"}, .target = x},
      {.arguments = {"--scan=/tmp/./y/../x"}, .target = x},
      {.arguments = {"--scan=rel"},
       .target = ScanTarget{"/home/tester/work/rel", "rel", "folder.fill"}},
      {.arguments = {"--scan="}},
      {.arguments = {"--scan", "/tmp/x"}},
      {.arguments = {"--scan=/"}, .target = startup},
      {.arguments = {"--scan=/Users"}, .target = ScanTarget{"/Users", "Users", "folder.fill"}},
      {.arguments = {"--mode=rings"}, .viewMode = ViewMode::rings},
      {.arguments = {"--mode=Rings"}},
      {.arguments = {"--mode=list"}, .viewMode = ViewMode::list},
      {.arguments = {"--screen=apps"}, .initialScreen = K::apps},
      {.arguments = {"--screen=Apps"}},
      {.arguments = {"--screen=system"}, .initialScreen = K::systemData},
      {.arguments = {"--screen=trends"}, .screen = K::trends},
      {.arguments = {"--screen=cloud"}, .screen = K::cloud},
      {.arguments = {"--screen=history"}, .initialScreen = K::history},
      {.arguments = {"--screen=developer"}, .initialScreen = smartDeveloper},
      {.arguments = {"--screen=caches"}, .initialScreen = smartCaches},
      {.arguments = {"--screen=nowhere"}},
      {.arguments = {"--zoom=/tmp/x/a", "--select=/tmp/x/a/b"},
       .initialZoom = "/tmp/x/a",
       .initialSelection = "/tmp/x/a/b"},
      {.arguments = {"--bogus", "--other=1", "-limited"}},
  };
  for (LaunchExpectation &c : cases) {
    std::string label;
    for (const std::string &argument : c.arguments)
      label += argument + " ";
    SCOPED_TRACE(label);
    // Put back for each case, because --welcome clears the stored flag and that outlasts the
    // case's model.
    fakes.prefs->setHasSeenWelcome(true);
    FakeModelEnv env;
    // Appended and not assigned, so the program's path keeps the first place, which launchValue
    // does not search.
    env.arguments.insert(env.arguments.end(), c.arguments.begin(), c.arguments.end());
    AppModel model(env.env());
    EXPECT_EQ(model.limitedMode(), c.limitedMode);
    // Read through the fixture's Prefs although the model uses another environment. The --welcome
    // cases pass only because both work on the same stored setting.
    EXPECT_EQ(fakes.prefs->hasSeenWelcome(), c.hasSeenWelcome);
    EXPECT_EQ(model.target(), c.target.value_or(home));
    // An empty --scan= and a bare --scan both count as no choice: the target stays the home folder
    // and is not marked as explicit.
    EXPECT_EQ(model.hasExplicitTarget(), c.target.has_value());
    EXPECT_EQ(model.viewMode(), c.viewMode);
    // trends and cloud are shown at once. The other known names are only kept in initialScreen,
    // and screen stays at its default.
    EXPECT_EQ(model.screen(), c.screen);
    EXPECT_EQ(model.initialScreen(), c.initialScreen);
    EXPECT_EQ(model.initialZoom(), c.initialZoom);
    EXPECT_EQ(model.initialSelection(), c.initialSelection);
    // Even a --scan argument only sets the target; construction starts no scan.
    EXPECT_EQ(model.phase(), Phase::idle());
  }
}

TEST_F(AppModelTest, ScanTargetsOfEqualPathsAreEqual) {
  fakes.arguments = {"baylark", "--scan=/tmp/x/"};
  const auto first = makeModel();
  fakes.arguments = {"baylark", "--scan=/tmp/x"};
  const auto second = makeModel();
  EXPECT_EQ(first->target(), second->target());
  // Equal targets must hash alike, or an unordered container would treat them as two keys. The
  // trailing slash is gone before the target is made, so both hold /tmp/x.
  EXPECT_EQ(std::hash<ScanTarget>{}(first->target()), std::hash<ScanTarget>{}(second->target()));
}

TEST_F(AppModelTest, ShowToastChangesTextAndSeverityAsOneValue) {
  const auto model = makeModel();
  std::vector<ToastSeverity> seen;
  // The severity is read inside the signal. Were text and severity set one after the other, a
  // listener could see the new text with the severity of the previous toast.
  QObject::connect(model.get(), &AppModel::toastChanged,
                   [&] { seen.push_back(model->toastSeverity()); });
  model->showToast("1 failed", ToastSeverity::failure);
  model->showToast("Restored 2 items", ToastSeverity::success);
  EXPECT_EQ(seen, (std::vector{ToastSeverity::failure, ToastSeverity::success}));
  EXPECT_EQ(model->toastText(), std::optional<QString>("Restored 2 items"));
}
