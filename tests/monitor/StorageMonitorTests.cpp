/*
 * Takes a storage monitor through free-space sampling, daily folder measurement, notifications and
 * the snapshot for the widget, with fakes for the clock, the volumes, the measurer and the desktop
 * services. Time moves in two ways: advancing the executor fires timers and moves the wall clock
 * with them, while changing shift moves the wall clock alone, as sleep or a reset clock would. The
 * history and snapshot are real files in a temporary folder, so what was saved can be compared
 * with what the monitor holds in memory.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>

#include "AppModel.h"
#include "Prefs.h"
#include "StorageMonitor.h"
#include "StorageSnapshot.h"
#include "platform/FileSystem.h"
#include "support/FakeModelEnv.h"
#include "support/MonitorFakes.h"
#include "support/TempDir.h"

using baylark::AppModel;
using baylark::MonitorEnv;
using baylark::Prefs;
using baylark::StorageHistory;
using baylark::StorageMonitor;

namespace {

constexpr int64_t day = 86'400;
constexpr uint64_t gigabyte = 1'000'000'000;

// Finds no volume at all, so that a sample has no figures to record.
class NoVolumes final : public baylark::VolumeSource {
public:
  std::vector<baylark::VolumeInfo> mountedVolumes() const override { return {}; }
  std::optional<baylark::VolumeInfo> volumeAt(const std::string &) const override { return {}; }
  std::string startupVolumePath() const override { return "/"; }
};

class StorageMonitorTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The path is static and not inside dir, so settings saved by one test would otherwise be
    // there for the next.
    std::remove(Prefs::filePath().c_str());
    setFree(200 * gigabyte);
  }

  // Replaces the whole list with one startup volume. The three free figures are equal, so a test
  // does not depend on which of them is read. The monitor shares this volume source, so a call in
  // mid-test changes what its next reading finds.
  void setFree(uint64_t free, uint64_t total = 500 * gigabyte) {
    baylark::VolumeInfo volume;
    volume.path = "/";
    volume.name = "Disk";
    volume.total = total;
    volume.freeStatfs = volume.available = volume.availableForImportantUsage = free;
    fakes.volumes->volumes = {volume};
  }

  // The pointers are copied at the call, so a test that swaps the executor must do it before this.
  // The two lambdas look at the fixture each time they run, so later changes to shift and guarded
  // do reach the monitor, and the fixture must outlive it.
  MonitorEnv env() {
    MonitorEnv env;
    env.executor = fakes.executor;
    env.prefs = fakes.prefs;
    env.wallClock = [this] { return fakes.executor->wallClock() + shift; };
    env.user = fakes.user;
    env.access = fakes.access;
    env.protectedPaths = [this](const std::string &) { return guarded; };
    env.volumes = fakes.volumes;
    env.measurer = measurer;
    env.widgets = widgets;
    env.notifications = notes;
    env.historyFile = dir / "data/history.json";
    env.snapshotFile = dir / "shared/snapshot.json";
    return env;
  }

  // The clock the monitor sees, cut to whole seconds as the history stores them.
  int64_t wallNow() const { return static_cast<int64_t>(fakes.executor->wallClock() + shift); }

  // A history file with one measurement `age` seconds old.
  void saveMeasurementAged(int64_t age) {
    // The new history replaces the file and holds no samples, only one folder of one byte.
    StorageHistory history;
    history.recordFolders({wallNow() - age, {{"/home/tester/.cache", 1}}});
    ASSERT_EQ(history.save(dir / "data/history.json"), 0);
  }

  // measureFolders() only starts the work; the sizes are recorded once the executor has run.
  void measureNow(StorageMonitor &monitor) {
    monitor.measureFolders();
    fakes.executor->runUntilIdle();
  }

  bltest::FakeModelEnv fakes;
  std::shared_ptr<bltest::FakeFolderMeasurer> measurer =
      std::make_shared<bltest::FakeFolderMeasurer>();
  std::shared_ptr<bltest::RecordingWidgetCenter> widgets =
      std::make_shared<bltest::RecordingWidgetCenter>();
  std::shared_ptr<bltest::RecordingNotificationCenter> notes =
      std::make_shared<bltest::RecordingNotificationCenter>();
  bltest::TempDir dir;
  // Seconds by which the wall clock is ahead of the executor's; negative when it was set back.
  double shift = 0;
  std::vector<std::string> guarded;
};

TEST_F(StorageMonitorTest, StartingTwiceSamplesOnceAndSchedulesEachActivityOnce) {
  StorageMonitor monitor(env());
  EXPECT_FALSE(monitor.isStarted());
  monitor.start();
  // Kept to compare addresses: a second start() must not replace the running activities.
  const auto *sampler = monitor.sampler();
  const auto *folders = monitor.folderScheduler();
  monitor.start();
  ASSERT_NE(sampler, nullptr);
  EXPECT_EQ(monitor.sampler(), sampler);
  EXPECT_EQ(monitor.folderScheduler(), folders);
  ASSERT_EQ(monitor.history().samples.size(), 1u);
  EXPECT_EQ(monitor.history().samples[0],
            (StorageHistory::Sample{wallNow(), 200 * gigabyte, 500 * gigabyte}));
  EXPECT_EQ(sampler->spec().identifier, "app.baylark.sample");
  EXPECT_EQ(sampler->spec().interval, 1800);
  EXPECT_EQ(sampler->spec().tolerance, 300);
  EXPECT_EQ(folders->spec().identifier, "app.baylark.folders");
  EXPECT_EQ(folders->spec().interval, 86'400);
  EXPECT_EQ(folders->spec().tolerance, 21'600);
  EXPECT_EQ(folders->spec().priority, baylark::TaskPriority::background);
  // The sample was saved and published.
  EXPECT_EQ(StorageHistory::load(monitor.historyFile()), monitor.history());
  EXPECT_EQ(widgets->reloads, std::vector<std::string>{"app.baylark.storage"});
}

TEST_F(StorageMonitorTest, SamplesEveryHalfHourAndCatchesUpAfterSleepOrAClockSetBack) {
  StorageMonitor monitor(env());
  monitor.start();
  // One second short of the interval of 1800.
  fakes.executor->advance(1799);
  EXPECT_EQ(monitor.history().samples.size(), 1u);
  setFree(199 * gigabyte); // a new least-free value keeps every recent sample
  // Now at 2099 seconds, within the interval plus the tolerance of 300.
  fakes.executor->advance(300);
  EXPECT_EQ(monitor.history().samples.size(), 2u);
  // Asleep for five hours: the executor's timers did not count them, the wall clock did.
  shift += 5 * 3600;
  // Ten half hours were slept through, but the next tick takes one sample, not ten.
  fakes.executor->advance(60);
  EXPECT_EQ(monitor.history().samples.size(), 3u);
  // The clock set back by a day must not hold sampling off for a day.
  shift -= day;
  // One interval and one tick are enough, however far back the clock went.
  fakes.executor->advance(1800 + 60);
  EXPECT_EQ(monitor.history().samples.size(), 4u);
}

TEST_F(StorageMonitorTest, CatchUpMeasurementOnlyWhenTheLastIsOlderThanADay) {
  fakes.prefs->setHasSeenWelcome(true);
  // No history asks for a measurement, an age of exactly one day does not, and one second more
  // does.
  const struct {
    std::optional<int64_t> age;
    size_t measurements;
  } cases[] = {{std::nullopt, 1}, {day, 0}, {day + 1, 1}};
  for (const auto &c : cases) {
    // A fresh executor keeps time and timers of the previous round out of this one. It has to be
    // in place before the aged history is written and env() is called, as both use its clock.
    fakes.executor = std::make_shared<bltest::ManualExecutor>();
    std::remove((dir / "data/history.json").c_str());
    if (c.age)
      saveMeasurementAged(*c.age);
    // The measurer is shared by the rounds and its calls add up, so only the difference counts.
    const auto before = measurer->calls().size();
    StorageMonitor monitor(env());
    monitor.start();
    // The catch-up waits 90 seconds. By then the one-day-old measurement is 86,490 seconds old and
    // is still not repeated, so its age is judged before the wait and not after it.
    fakes.executor->advance(89);
    EXPECT_EQ(measurer->calls().size(), before);
    fakes.executor->advance(1);
    EXPECT_EQ(measurer->calls().size() - before, c.measurements) << c.age.value_or(-1);
  }
}

TEST_F(StorageMonitorTest, WelcomeGateStopsOnlyTheMeasurement) {
  // Old enough for a catch-up, so only the welcome that has not been seen holds it back.
  saveMeasurementAged(2 * day);
  StorageMonitor monitor(env());
  const auto lastBefore = monitor.lastFolderMeasure();
  AppModel model(fakes.env());
  // Lets the model finish its own start-up work first, so that the count below is a baseline.
  fakes.executor->runUntilIdle();
  const int refreshesBefore = fakes.rules->updates();
  fakes.prefs->setNotificationsEnabled(true);
  fakes.prefs->setLastScans({{"/home/tester", "Home", 0, 1, 1, 6 * gigabyte}});

  monitor.start();
  // Passes both the catch-up at 90 seconds and the daily run at 86,400.
  fakes.executor->advance(day + 60);
  EXPECT_TRUE(measurer->calls().empty());
  EXPECT_FALSE(monitor.isMeasuringFolders());
  EXPECT_EQ(monitor.lastFolderMeasure(), lastBefore);
  // The rest of the daily job still happens: one refresh of the rules and the weekly notification.
  EXPECT_EQ(fakes.rules->updates(), refreshesBefore + 1);
  ASSERT_EQ(notes->posted.size(), 1u);
  EXPECT_EQ(notes->posted[0].identifier, "weekly");
  // The job must report its end even when it skips the measurement, or the scheduler would take it
  // as still running and not start it again.
  EXPECT_FALSE(monitor.folderScheduler()->isRunning());
}

TEST_F(StorageMonitorTest, DailyJobFinishesWithoutAModel) {
  fakes.prefs->setHasSeenWelcome(true);
  StorageMonitor monitor(env());
  monitor.start();
  fakes.executor->advance(day + 60);
  EXPECT_EQ(measurer->calls().size(), 2u); // the catch-up, then the daily job
  EXPECT_FALSE(monitor.folderScheduler()->isRunning());
  // The daily run was stamped at 86,400 seconds and the clock now stands 60 later; the stamp of
  // the catch-up has been replaced.
  EXPECT_EQ(monitor.lastFolderMeasure(), wallNow() - 60);
}

TEST_F(StorageMonitorTest, WatchedPathsAreDedupedAndSorted) {
  // Of the four paths only "/a/x" is new, and it counts once: .cache and Downloads are built in
  // already, so 24 becomes 25.
  const auto paths =
      StorageMonitor::watchedFolderPaths("/h", {"/h/.cache", "/a/x", "/h/Downloads", "/a/x"});
  EXPECT_EQ(paths.size(), StorageMonitor::builtInSuffixes().size() + 1);
  EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end()));
  EXPECT_EQ(paths.front(), "/a/x");
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "/h/.cache"), 1);
  // The size and two positions are pinned, so a change to the built-in list has to be made here
  // too.
  EXPECT_EQ(StorageMonitor::builtInSuffixes().size(), 24u);
  EXPECT_EQ(StorageMonitor::builtInSuffixes()[0], "/Library/Developer/Xcode/DerivedData");
  EXPECT_EQ(StorageMonitor::builtInSuffixes()[17], "/Library/Application Support/Steam");
}

TEST_F(StorageMonitorTest, ProtectedPlacesAndWhatIsInsideAreLeftOut) {
  // Only whole path components match: "/a/b/c" is inside "/a/b", while "/a/bc" just starts with
  // the same letters.
  EXPECT_EQ(StorageMonitor::withoutProtected({"/a/b", "/a/b/c", "/a/bc", "/a/d"}, {"/a/b"}),
            (std::vector<std::string>{"/a/bc", "/a/d"}));
  fakes.prefs->setHasSeenWelcome(true);
  fakes.prefs->setWatchedPaths({"/home/tester/Mail", "/home/tester/Mailbox"});
  // One guarded path comes from the user's list and the other is built in, so the filter must
  // cover both.
  guarded = {"/home/tester/Mail", "/home/tester/.cache"};
  StorageMonitor monitor(env());
  // The same monitor serves both rounds, so access has to be looked up anew for every measurement.
  for (bool granted : {false, true}) {
    fakes.access->granted = granted;
    measureNow(monitor);
    const auto asked = measurer->calls().back();
    const auto has = [&](const char *path) {
      return std::find(asked.begin(), asked.end(), path) != asked.end();
    };
    EXPECT_EQ(has("/home/tester/Mail"), granted);
    EXPECT_EQ(has("/home/tester/.cache"), granted);
    EXPECT_TRUE(has("/home/tester/Mailbox"));
  }
}

TEST_F(StorageMonitorTest, RunawayGrowthFromTenGigabytesADay) {
  fakes.prefs->setHasSeenWelcome(true);
  fakes.prefs->setNotificationsEnabled(true);
  const std::string a = "/home/tester/.cache", b = "/home/tester/Downloads";
  StorageMonitor monitor(env());
  // The first measurement is only the base for comparison and raises nothing.
  measurer->setSizes({{a, 0}, {b, 0}});
  measureNow(monitor);
  shift += day;
  // Exactly 10 GB in a day raises the notification, and one byte less does not, so only the first
  // folder is reported.
  measurer->setSizes({{a, 10 * gigabyte}, {b, 10 * gigabyte - 1}});
  measureNow(monitor);
  ASSERT_EQ(notes->posted.size(), 1u);
  EXPECT_EQ(notes->posted[0].identifier, "runaway:" + a);
  EXPECT_EQ(notes->posted[0].link, "baylark://trends");
  EXPECT_EQ(monitor.lastFolderMeasure(), wallNow());
  EXPECT_EQ(monitor.history().folders.size(), 2u);
  EXPECT_EQ(StorageHistory::load(monitor.historyFile()), monitor.history());
}

TEST_F(StorageMonitorTest, AfterFiveDaysAwayTheNearestEarlierMeasurementCounts) {
  fakes.prefs->setHasSeenWelcome(true);
  fakes.prefs->setNotificationsEnabled(true);
  const std::string a = "/home/tester/.cache";
  StorageMonitor monitor(env());
  measurer->setSizes({{a, 5 * gigabyte}});
  measureNow(monitor);
  // Nothing is measured in between, so the base is five days old. The growth counts in full, 15
  // less 5 GB, and is not divided into 2 GB a day.
  shift += 5 * day;
  measurer->setSizes({{a, 15 * gigabyte}});
  measureNow(monitor);
  ASSERT_EQ(notes->posted.size(), 1u);
  EXPECT_EQ(notes->posted[0].identifier, "runaway:" + a);
  EXPECT_EQ(notes->posted[0].title, ".cache grew by 10 GB in 5 days") << "not \"today\"";
}

TEST_F(StorageMonitorTest, OverlappingMeasurementReturnsAtOnce) {
  fakes.prefs->setHasSeenWelcome(true);
  StorageMonitor monitor(env());
  bool secondDone = false;
  // The executor has not run yet, so this measurement is still under way when the next is asked
  // for.
  monitor.measureFolders();
  EXPECT_TRUE(monitor.isMeasuringFolders());
  const auto historyBefore = monitor.history();
  monitor.measureFolders([&] { secondDone = true; });
  // The second caller is told at once, before any work has run; its request is dropped and not
  // queued.
  EXPECT_TRUE(secondDone);
  EXPECT_EQ(monitor.history(), historyBefore);
  fakes.executor->runUntilIdle();
  EXPECT_EQ(measurer->calls().size(), 1u);
  EXPECT_FALSE(monitor.isMeasuringFolders());
}

TEST_F(StorageMonitorTest, MeasurementOnAWorkerThreadIsRecordedOnTheMainThread) {
  fakes.prefs->setHasSeenWelcome(true);
  // Only the executor of this second environment is used, the kind that does its work on threads.
  // It must be swapped in before env() copies the pointer.
  bltest::FakeModelEnv threaded(bltest::ManualExecutor::Work::threads);
  fakes.executor = threaded.executor;
  measurer->setSizes({{"/home/tester/.cache", 4096}});
  StorageMonitor monitor(env());
  monitor.measureFolders();
  // Comes while the first is still under way, so one call reaches the measurer and one record the
  // history.
  monitor.measureFolders();
  fakes.executor->runUntilIdle();
  ASSERT_EQ(monitor.history().folders.size(), 1u);
  EXPECT_EQ(monitor.history().folders[0].sizes.at("/home/tester/.cache"), 4096u);
  EXPECT_EQ(measurer->calls().size(), 1u);
  EXPECT_FALSE(monitor.isMeasuringFolders());
}

TEST_F(StorageMonitorTest, SnapshotCarriesTheLatestScanAndIsWrittenOnceForEqualContent) {
  // The snapshot takes its reclaimable figure from the first entry, 1234, and not from the sum of
  // 1333.
  fakes.prefs->setLastScans({{"/data", "Data", 0, 9, 9, 1234}, {"/home", "Home", 0, 9, 9, 99}});
  StorageMonitor monitor(env());
  monitor.sample();
  // Nothing the snapshot carries has changed, so it is not written again and the widget is not
  // reloaded, though the history does gain a second sample.
  monitor.sample();
  EXPECT_EQ(widgets->reloads.size(), 1u);
  const auto written =
      baylark::StorageSnapshot::decode(bltest::readFile(dir / "shared/snapshot.json"));
  ASSERT_TRUE(written);
  EXPECT_EQ(written->reclaimable, 1234u);
  EXPECT_EQ(written->volumeName, "Disk");
  EXPECT_EQ(written->free, 200 * gigabyte);
  struct stat st {};
  ASSERT_EQ(stat((dir / "shared/snapshot.json").c_str(), &st), 0);
  // Only the owner may read or write the snapshot.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A folder measurement publishes too; a changed figure writes again.
  setFree(150 * gigabyte);
  fakes.prefs->setHasSeenWelcome(true);
  measureNow(monitor);
  EXPECT_EQ(widgets->reloads.size(), 2u);
  EXPECT_EQ(monitor.history().samples.size(), 2u); // a measurement records no sample
}

// The widget looks as the window does: the snapshot carries the appearance setting, and a
// change of it is published at once once the monitor runs.
TEST_F(StorageMonitorTest, TheSnapshotCarriesTheAppearanceAndFollowsItsChange) {
  // Reads the file afresh at every call, so it shows what was published last.
  const auto written = [&] {
    return baylark::StorageSnapshot::decode(bltest::readFile(dir / "shared/snapshot.json"));
  };
  StorageMonitor monitor(env());
  monitor.start();
  ASSERT_TRUE(written());
  EXPECT_EQ(written()->appearance, "system");
  const size_t reloads = widgets->reloads.size();
  fakes.prefs->setAppearance(baylark::AppearanceChoice::dark);
  fakes.executor->runUntilIdle();
  EXPECT_EQ(written()->appearance, "dark");
  // The free space is the same as before, so the appearance alone must make the snapshot count as
  // changed.
  EXPECT_EQ(widgets->reloads.size(), reloads + 1);
}

TEST_F(StorageMonitorTest, LowSpaceIsRaisedAfterASample) {
  fakes.prefs->setNotificationsEnabled(true);
  // Leaves 9 percent of the disk free. No start() is needed, since a sample by itself checks for
  // low space.
  setFree(9 * gigabyte, 100 * gigabyte);
  StorageMonitor monitor(env());
  monitor.sample();
  ASSERT_EQ(notes->posted.size(), 1u);
  EXPECT_EQ(notes->posted[0].identifier, "low-space");
  EXPECT_EQ(notes->posted[0].title, "Disk is almost full");
}

TEST_F(StorageMonitorTest, UnreadableVolumeRecordsNothing) {
  MonitorEnv broken = env();
  broken.volumes = std::make_shared<NoVolumes>();
  StorageMonitor monitor(broken);
  monitor.start();
  EXPECT_TRUE(monitor.history().samples.empty());
  // With nothing recorded there is nothing to save, so not even an empty history may appear.
  EXPECT_FALSE(baylark::pathExists(dir / "data/history.json"));
  EXPECT_TRUE(widgets->reloads.empty());
}

TEST_F(StorageMonitorTest, HistoryOfAnotherFormIsKeptAsideAndTheMonitorGoesOn) {
  // Valid JSON but a list, so it parses and still is not a history.
  bltest::writeFile(dir / "data/history.json", "[1,2,3]");
  StorageMonitor monitor(env());
  EXPECT_TRUE(monitor.history().samples.empty());
  monitor.start();
  EXPECT_EQ(monitor.history().samples.size(), 1u);
  EXPECT_EQ(StorageHistory::load(dir / "data/history.json"), monitor.history());
  const auto names = baylark::listFolder(dir / "data").value_or(std::vector<std::string>{});
  // What follows the prefix is not fixed, so the file is looked for by the start of its name.
  const auto aside = std::find_if(names.begin(), names.end(), [](const std::string &name) {
    return name.starts_with("history.json.damaged-");
  });
  ASSERT_NE(aside, names.end());
  EXPECT_EQ(bltest::readFile(dir / "data/" + *aside), "[1,2,3]");
}

TEST_F(StorageMonitorTest, FailedSaveKeepsTheHistoryInMemory) {
  // A plain file in the folder's place makes every save of "data/history.json" fail.
  bltest::writeFile(dir / "data", "a file where the folder should be");
  StorageMonitor monitor(env());
  monitor.sample();
  setFree(100 * gigabyte);
  monitor.sample();
  // Both samples are still there, so a failed save neither drops the new one nor resets the
  // history.
  EXPECT_EQ(monitor.history().samples.size(), 2u);
  EXPECT_EQ(bltest::readFile(dir / "data"), "a file where the folder should be");
}

} // namespace
