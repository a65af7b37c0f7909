/*
 * Drives AppModel and CloudPresenter through loading, confirming and evicting, and the last tests
 * do so through the QML view. Each test first writes files and registers them with the fake source
 * and inspector, then makes the model, since the fixture's settings and scan hook are read at that
 * point. Jobs wait in the fake executor until a test runs them, which lets it look at the state
 * between a request and its result. The fake evictor records each path and its hook then changes
 * the source and the inspector, so the rescan after an eviction sees the item as no longer
 * downloaded.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QtQuickTest/quicktest.h>
#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>

#include "Bytes.h"
#include "CloudPresenter.h"
#include "support/ArrangeModel.h"
#include "support/QStringPrint.h"
#include "support/ScreenView.h"
#include "support/TempDir.h"

using namespace baylark;
using bltest::TempDir;
using D = UbiquityValues::Downloading;

// The model's cloud load and eviction over the cloud fakes, with the roots as real folders of a
// temp home, and the Keep in the Cloud screen offscreen over them.
namespace {

using bltest::findItem;

// The folders of a home as the discovery finds them, and the items in them.
struct CloudHome {
  // Must stay declared before home, which is initialised from its path.
  TempDir dir;
  std::string home = bltest::realPath(dir.path());

  std::string drive() const { return home + "/Library/Mobile Documents/com~apple~CloudDocs"; }
  std::string provider(const std::string &name) const {
    return home + "/Library/CloudStorage/" + name;
  }
};

// A downloaded, uploaded file: the source lists it, the inspector finds it evictable, and its
// eviction drops its bytes as the sync service would.
std::string synced(bltest::FakeModelEnv &fakes, const std::string &path,
                   const std::string &content = "x") {
  // The file has to exist before its allocated size is read for the inspector's status below.
  // Source and inspector are filled separately, so a test can later change one of them and make
  // the two disagree.
  bltest::writeFile(path, content);
  fakes.ubiquity->set(path, bltest::syncedValues());
  fakes.cloudInspector->statuses[path] =
      CloudItemStatus{true,  CloudItemStatus::Download::current,
                      true,  false,
                      false, false,
                      false, static_cast<int64_t>(bltest::allocatedBytes(path))};
  return path;
}

// Both fakes are updated: the source so that a rescan no longer counts the item, the inspector so
// that a later look finds 0 bytes. The hook leaves the file on disk as it is, and tests can still
// read its size afterwards.
void dropBytesOnEvict(bltest::FakeModelEnv &fakes) {
  fakes.cloudEvictor->afterEvict = [ubiquity = fakes.ubiquity,
                                    inspector = fakes.cloudInspector](const std::string &path) {
    ubiquity->set(path, bltest::syncedValues(D::notDownloaded));
    auto &status = inspector->statuses[path];
    status->allocatedSize = 0;
    status->download = CloudItemStatus::Download::notDownloaded;
  };
}

// Sets access and modification time alike, cut to whole seconds, and on a link itself rather than
// its target. A failed ASSERT leaves only this helper; the calling test goes on.
void setTimes(const std::string &path, double seconds) {
  const timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Marks cards that still wait for their first scan, so one list of strings captures both the order
// and the state of the cards.
std::vector<std::string> cardNames(const CloudPresenter &presenter) {
  std::vector<std::string> names;
  for (const CloudCard &card : presenter.cardValues())
    names.push_back(card.name + (card.checking ? " (checking)" : ""));
  return names;
}

// Holds the temporary home, the fakes and, through ScreenView, the model, presenter and view. A
// test either calls load() to get a finished load without a window, or openView() to work through
// the screen, or makes the model itself to watch a load in progress. Whatever changes the
// environment, such as scanHook, has to be set before the model is made.
class CloudTest : public ::testing::Test, protected bltest::ScreenView<CloudPresenter> {
protected:
  CloudTest() {
    fakes.user->home = place.home;
    dropBytesOnEvict(fakes);
  }
  // The view is closed here, while the temporary home and the scan hook still exist; members are
  // destroyed only after this body.
  ~CloudTest() override { close(); }

  // An empty scanHook leaves the environment's own scanner in place. The presenter refers to the
  // model, so the model is made first.
  void makeModel() {
    ModelEnv env = fakes.env();
    if (scanHook)
      env.scanCloudRoot = scanHook;
    model = std::make_unique<AppModel>(env);
    presenter = std::make_unique<CloudPresenter>(*model);
  }
  // The model, a load run to its end, and the screen's presenter.
  void load() {
    makeModel();
    // This only queues the load; the work happens when the executor runs.
    presenter->appeared();
    fakes.executor->runUntilIdle();
  }
  // With run set to false the jobs are held back, so the test can see the screen in the middle of
  // a load. A model that already exists is kept.
  void openView(bool run = true) {
    if (!model)
      makeModel();
    ScreenView::openView("Cleanup/CloudView", {900, 700}, {},
                         run ? bltest::WindowDriver::Jobs::run : bltest::WindowDriver::Jobs::hold);
  }
  QQuickItem *find(const QString &name) const { return findItem(view->rootObject(), name); }
  QQuickItem *findUnder(QQuickItem *root, const char *name) const {
    return root ? findItem(root, QString::fromLatin1(name)) : nullptr;
  }
  // A missing item and a hidden one both give false, so a negative check doesn't tell them apart.
  bool shown(const char *name) const {
    QQuickItem *item = find(QString::fromLatin1(name));
    return item && item->isVisible();
  }
  // Searches from the window's content item instead of the view's root object, because a popup is
  // shown in the window's overlay, outside that root.
  QQuickItem *popup(const char *name) const {
    return findItem(view->contentItem(), QString::fromLatin1(name));
  }
  // Finds the card by its shown name, including an account such as "OneDrive (Work)". An unknown
  // name records a failure and returns an empty key, and the test goes on.
  QString keyOf(const std::string &name) const {
    for (const CloudCard &card : presenter->cardValues())
      if (card.name == name)
        return CloudPresenter::keyOf(card.path);
    ADD_FAILURE() << "no card " << name;
    return {};
  }
  // With no root to refer to it throws, which GoogleTest reports as a failure of the running test.
  const CloudRoot &rootAt(const std::string &path) const {
    for (const CloudRoot &root : model->cloudRoots())
      if (root.url == path)
        return root;
    throw std::runtime_error("no root " + path);
  }
  // No toast and an empty one look the same here; a test that needs the difference asks
  // toastText() directly.
  std::string toast() const { return model->toastText().value_or(QString()).toStdString(); }
  // Uses the space allocated on disk, not the length of the content: a 5000 byte file usually
  // takes up more than that. The locale is fixed to keep the text predictable.
  std::string bytes(const std::string &path) const {
    return Bytes::format(bltest::allocatedBytes(path), "en_US.UTF-8");
  }

  CloudHome place;
  ModelEnv::CloudScanner scanHook;
};

} // namespace

TEST_F(CloudTest, FirstLoadListsICloudDriveCheckingThenEachRootAsItsScanEnds) {
  synced(fakes, place.drive() + "/a.txt");
  // Two Dropbox files and three OneDrive files of 9000 bytes, against one byte in the drive,
  // settle the final order: OneDrive, Dropbox, iCloud Drive.
  for (const char *name : {"a", "b"})
    synced(fakes, place.provider("Dropbox") + "/" + name, std::string(9000, 'd'));
  for (const char *name : {"a", "b", "c"})
    synced(fakes, place.provider("OneDrive-Work") + "/" + name, std::string(9000, 'o'));
  makeModel();
  std::vector<std::vector<std::string>> seen;
  // The signal may come without any change to the names, so a list is stored only when it differs
  // from the last one. What remains is the sequence of lists a user would see.
  QObject::connect(presenter.get(), &CloudPresenter::changed, [&] {
    const auto names = cardNames(*presenter);
    if (seen.empty() || seen.back() != names)
      seen.push_back(names);
  });
  presenter->appeared();
  // Scanning is reported as soon as appeared() returns, before any job has run.
  EXPECT_TRUE(model->cloudScanning());
  EXPECT_TRUE(presenter->scanning());
  fakes.executor->runUntilIdle();
  EXPECT_FALSE(model->cloudScanning());
  // Only iCloud Drive is listed while unscanned, so it alone ever shows as checking; the other
  // roots join as their scans end and go straight to their sorted place.
  const std::vector<std::vector<std::string>> expected{
      {}, // the roots are being found
      {"iCloud Drive (checking)"},
      {"iCloud Drive"},
      {"Dropbox", "iCloud Drive"},
      {"OneDrive (Work)", "Dropbox", "iCloud Drive"},
  };
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(presenter->cardValues().front().status, "3 downloaded items");

  presenter->appeared(); // a return shows the former results at once, then refreshes them
  EXPECT_EQ(cardNames(*presenter), expected.back());
  fakes.executor->runUntilIdle();
  EXPECT_EQ(cardNames(*presenter), expected.back());
}

TEST_F(CloudTest, ToastPartsAndSeverity) {
  makeModel();
  // Makes the given number of skips, switching between the two upload reasons, and adds a
  // conflict. A count of 2 thus yields three skips, while the toast must say "2 kept until
  // uploaded".
  const auto skipped = [](int count) {
    std::vector<EvictionResult::Skip> skips;
    for (int i = 0; i < count; ++i)
      skips.push_back({"/u" + std::to_string(i), i % 2 ? EvictionResult::SkipReason::uploading
                                                       : EvictionResult::SkipReason::notUploaded});
    skips.push_back({"/c", EvictionResult::SkipReason::conflict}); // never mentioned
    return skips;
  };
  const auto failures = [](int count) {
    return std::vector<EvictionResult::Failure>(size_t(count), {"/f", "refused", true});
  };
  struct Row {
    int64_t freed;
    int kept, failed;
    CloudProvider provider;
    std::string text;
    ToastSeverity severity;
  };
  // Freed bytes without failures are a success, even if items were kept; freed bytes with failures
  // are partial. With nothing freed, failures make it a failure, while the last row, with kept
  // items only, is partial. A negative total such as -7 is shown as 0 bytes.
  const std::vector<Row> rows{
      {5000, 0, 0, CloudProvider::dropbox, "5 kB freed \u00B7 files stay in Dropbox",
       ToastSeverity::success},
      {5000, 2, 0, CloudProvider::iCloud,
       "5 kB freed \u00B7 files stay in iCloud \u00B7 2 kept until uploaded",
       ToastSeverity::success},
      {3000, 1, 1, CloudProvider::oneDrive,
       "3 kB freed \u00B7 files stay in OneDrive \u00B7 1 kept until uploaded \u00B7 1 failed",
       ToastSeverity::partial},
      {0, 0, 2, CloudProvider::googleDrive,
       "0 bytes freed \u00B7 files stay in Google Drive \u00B7 2 failed", ToastSeverity::failure},
      {-7, 3, 0, CloudProvider::other,
       "0 bytes freed \u00B7 files stay in Cloud \u00B7 3 kept until uploaded",
       ToastSeverity::partial},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.text);
    EvictionResult result;
    result.freedBytes = row.freed;
    result.skipped = skipped(row.kept);
    result.failed = failures(row.failed);
    const Toast toast = model->cloudEvictionToast(result, row.provider);
    EXPECT_EQ(toast.text.toStdString(), row.text);
    EXPECT_EQ(toast.severity, row.severity);
  }
}

TEST_F(CloudTest, EvictionReportsRescansSamplesAndNeverEvictsAnUploadingItem) {
  const std::string a = synced(fakes, place.drive() + "/a.txt", std::string(5000, 'a'));
  const std::string b = synced(fakes, place.drive() + "/b.txt");
  load();
  ASSERT_EQ(presenter->cardValues().size(), 1u);
  EXPECT_EQ(presenter->cardValues()[0].status, "2 downloaded items");
  // Since the scan b started uploading again: the inspector's look right before decides.
  fakes.cloudInspector->statuses[b]->isUploaded = false;
  // Only the inspector learns of this. The source still reports b as synced, so b stays in the
  // stored scan and in the selection, and the check just before eviction has to leave it out.
  fakes.cloudInspector->statuses[b]->isUploading = true;

  // Asking only opens the confirmation; the eviction starts with confirmRemoval().
  presenter->requestRemoval(keyOf("iCloud Drive"));
  ASSERT_TRUE(presenter->confirmation().shown);
  EXPECT_EQ(presenter->confirmation().title,
            QStringLiteral("Remove all downloads of iCloud Drive?"));
  std::vector<bool> evicting;
  // Notes on each signal whether the drive is in the evicting set. The expected true, false means
  // that it enters once and leaves once.
  QObject::connect(model.get(), &AppModel::cloudEvictingChanged,
                   [&] { evicting.push_back(model->cloudEvicting().count(place.drive()) > 0); });
  presenter->confirmRemoval();
  EXPECT_FALSE(presenter->confirmation().shown);
  EXPECT_TRUE(presenter->cardValues()[0].evicting) << "the spinner while it runs";
  fakes.executor->runUntilIdle();

  EXPECT_EQ(fakes.cloudEvictor->calls, std::vector<std::string>{a});
  // The size can be read after the eviction because the fakes leave the file on disk.
  EXPECT_EQ(toast(), bytes(a) + " freed \u00B7 files stay in iCloud \u00B7 1 kept until uploaded");
  EXPECT_EQ(model->toastSeverity(), ToastSeverity::success);
  EXPECT_EQ(fakes.feedback->haptics.load(), 1);
  EXPECT_EQ(fakes.feedback->storageSamples.load(), 1);
  EXPECT_EQ(evicting, (std::vector<bool>{true, false}));
  // The rescan no longer counts a but still counts b, since the source never heard that b is
  // uploading again.
  EXPECT_EQ(presenter->cardValues()[0].status, "1 downloaded item") << "rescanned";
  EXPECT_FALSE(presenter->cardValues()[0].evicting);
}

TEST_F(CloudTest, EmptySelectionOrLostScanDoesNothingAtAll) {
  synced(fakes, place.drive() + "/recent.txt"); // used now: not unused for 30 days
  load();
  // The filter is set by its position in the list of choices, not by days: 1 is "30 days".
  presenter->setFilter(1);
  ASSERT_EQ(presenter->filterLabels().at(presenter->filter()), QStringLiteral("30 days"));
  EXPECT_EQ(presenter->cardValues()[0].status, "Everything is already in the cloud only");
  // Changing the filter leaves nothing for the executor to run: the cards are worked out again
  // from the stored scans.
  const int changes = fakes.executor->runUntilIdle();
  EXPECT_EQ(changes, 0);

  int evictingChanges = 0;
  QObject::connect(model.get(), &AppModel::cloudEvictingChanged, [&] { ++evictingChanges; });
  // An empty key stands for the files at the top level, which is where recent.txt lies. The 30 day
  // filter still excludes it, so the confirmed selection is empty.
  presenter->requestFolderRemoval(keyOf("iCloud Drive"), QString());
  presenter->confirmRemoval();
  fakes.executor->runUntilIdle();

  // Without a cut-off recent.txt would be selected again, so the lost scan is now the only reason
  // for an empty selection. It is taken away between request and confirmation, because the
  // selection is made at the confirmation.
  presenter->setFilter(0);
  presenter->requestRemoval(keyOf("iCloud Drive"));
  bltest::arrange(*model).setCloudScans({}); // the root lost its scan meanwhile
  presenter->confirmRemoval();
  fakes.executor->runUntilIdle();

  EXPECT_EQ(evictingChanges, 0) << "no spinner";
  EXPECT_FALSE(model->toastText().has_value());
  EXPECT_TRUE(fakes.cloudEvictor->calls.empty());
  // The run stops before the inspector is asked about even one file, and so takes no storage
  // sample either.
  EXPECT_TRUE(fakes.cloudInspector->statusReads.empty());
  EXPECT_EQ(fakes.feedback->storageSamples.load(), 0);
}

TEST_F(CloudTest, ThirtyDayCutOffIsTakenAtTheConfirmation) {
  const std::string old = synced(fakes, place.drive() + "/old.txt");
  const std::string edge = synced(fakes, place.drive() + "/edge.txt");
  const double drawn = fakes.executor->wallClock();
  setTimes(old, drawn - 40 * 86'400);
  // When drawn, edge.txt is 2,591,900 seconds old and not counted. After the 101 seconds below it
  // is 2,592,001 seconds old, just past the strict limit, and is evicted along with old.txt.
  setTimes(edge, drawn - 2'592'000 + 100); // 100 s short of 30 days when the card is drawn
  load();
  presenter->setFilter(1);
  EXPECT_EQ(presenter->cardValues()[0].status, "1 downloaded item");
  presenter->requestRemoval(keyOf("iCloud Drive"));
  fakes.executor->advance(101); // the dialog stays open for 101 s
  presenter->confirmRemoval();
  fakes.executor->runUntilIdle();
  std::vector<std::string> evicted = fakes.cloudEvictor->calls;
  // Sorted because the test is about which files go, not in which order.
  std::sort(evicted.begin(), evicted.end());
  EXPECT_EQ(evicted, (std::vector<std::string>{edge, old}));
}

TEST_F(CloudTest, RescanFailureKeepsTheFormerScanAndStillEndsTheRun) {
  const std::string a = synced(fakes, place.drive() + "/a.txt");
  // Set before load(), which passes it to the model. The evictor's record of calls tells the first
  // load, which must succeed, from the rescan, which must fail.
  scanHook = [evictor = fakes.cloudEvictor](
                 const CloudRoot &root, const UbiquitySource &source) -> std::optional<CloudScan> {
    if (!evictor->calls.empty())
      return std::nullopt; // every scan after the eviction fails
    return CloudFiles::scan(root, source, [] { return false; });
  };
  load();
  // Goes straight to the model, past the selection and the confirmation.
  model->evictCloudItems({a}, rootAt(place.drive()));
  fakes.executor->runUntilIdle();
  EXPECT_EQ(fakes.cloudEvictor->calls, std::vector<std::string>{a});
  // The spinner has to end and the storage sample has to be taken even without a new scan, or the
  // card would stay busy for good.
  EXPECT_TRUE(model->cloudEvicting().empty());
  EXPECT_EQ(fakes.feedback->storageSamples.load(), 1);
  EXPECT_EQ(presenter->cardValues()[0].status, "1 downloaded item") << "the former scan stays";
}

TEST_F(CloudTest, TwoRootsEvictAtOnceEachWithItsOwnSpinner) {
  const std::string a = synced(fakes, place.drive() + "/a.txt");
  const std::string d = synced(fakes, place.provider("Dropbox") + "/d.txt", std::string(9000, 'd'));
  synced(fakes, place.provider("OneDrive") + "/o.txt", std::string(20000, 'o'));
  load();
  model->evictCloudItems({a}, rootAt(place.drive()));
  model->evictCloudItems({d}, rootAt(place.provider("Dropbox")));
  model->evictCloudItems({d}, rootAt(place.provider("Dropbox"))); // already evicting: refused
  std::map<std::string, bool> spinners;
  // Read before the executor runs, while both evictions are still pending. OneDrive was not asked
  // for and shows no spinner.
  for (const CloudCard &card : presenter->cardValues())
    spinners[card.name] = card.evicting;
  EXPECT_EQ(spinners, (std::map<std::string, bool>{
                          {"Dropbox", true}, {"OneDrive", false}, {"iCloud Drive", true}}));
  fakes.executor->runUntilIdle();
  // d appears once, so the refused second request left no work behind, and the samples below count
  // two runs, not three.
  EXPECT_EQ(fakes.cloudEvictor->calls, (std::vector<std::string>{a, d}));
  EXPECT_TRUE(model->cloudEvicting().empty());
  EXPECT_EQ(fakes.feedback->storageSamples.load(), 2);
}

TEST_F(CloudTest, RootThatVanishedOrRefusesEverythingEvictsNothing) {
  const std::string a = synced(fakes, place.drive() + "/a.txt");
  const std::string d1 = synced(fakes, place.provider("Dropbox") + "/1.txt");
  const std::string d2 = synced(fakes, place.provider("Dropbox") + "/2.txt");
  load();
  // The drive went between the load and the eviction: the inspector finds nothing there.
  bltest::removeTree(place.drive());
  // Removing the folder alone isn't enough, as the fake inspector answers from its own table. The
  // model still has the root from the load, so rootAt() finds it.
  fakes.cloudInspector->statuses.erase(a);
  model->evictCloudItems({a}, rootAt(place.drive()));
  fakes.executor->runUntilIdle();
  EXPECT_TRUE(fakes.cloudEvictor->calls.empty());
  // A file that is gone counts neither as failed nor as kept, so the toast has just its first two
  // parts.
  EXPECT_EQ(toast(), "0 bytes freed \u00B7 files stay in iCloud");
  // The drive stays listed with nothing in it and comes last, behind Dropbox with its two files.
  EXPECT_EQ(presenter->cardValues().back().status, "Everything is already in the cloud only");

  for (const std::string &path : {d1, d2})
    fakes.cloudEvictor->refusals[path] = CloudError{errnoDomain, EPERM, "Operation not permitted"};
  // Unlike the vanished file, both files pass the inspector and are refused by the evictor itself,
  // so they count as failed.
  model->evictCloudItems({d1, d2}, rootAt(place.provider("Dropbox")));
  fakes.executor->runUntilIdle();
  EXPECT_EQ(toast(), "0 bytes freed \u00B7 files stay in Dropbox \u00B7 2 failed");
  EXPECT_EQ(model->toastSeverity(), ToastSeverity::failure);
  // Neither run freed anything and neither gave haptic feedback, though each took a storage
  // sample, which makes two below.
  EXPECT_EQ(fakes.feedback->haptics.load(), 0);
  EXPECT_TRUE(model->cloudEvicting().empty());
  EXPECT_EQ(fakes.feedback->storageSamples.load(), 2);
  EXPECT_TRUE(bltest::allocatedBytes(d1) > 0 && bltest::allocatedBytes(d2) > 0);
}

TEST_F(CloudTest, OddNamesShowOnOneLineAndTheirBytesReachTheEvictor) {
  // The line break and the invalid byte are legal in a Linux file name. They have to survive the
  // way from disk through the presenter's keys to the evictor, while the card shows replacements.
  const std::string folder = place.provider("Odd\nName\xff");
  const std::string inside = synced(fakes, folder + "/Sub\ndir\xfe/file");
  // A second file beside the folder gives the open card two rows, and shows that removing the
  // folder leaves the top level alone.
  synced(fakes, folder + "/top");
  load();
  ASSERT_EQ(presenter->cardValues().size(), 1u);
  const CloudCard &card = presenter->cardValues()[0];
  EXPECT_EQ(card.name, "Odd?Name\uFFFD");
  presenter->toggle(CloudPresenter::keyOf(card.path));
  const CloudCard &open = presenter->cardValues()[0];
  ASSERT_TRUE(open.expanded);
  ASSERT_EQ(open.folders.size(), 2u);
  EXPECT_EQ(open.folders[0].name, "Sub?dir\uFFFD");
  // The folder key is made from the raw folder name, not from the shown "Sub?dir", which would
  // match nothing in the scan.
  presenter->requestFolderRemoval(CloudPresenter::keyOf(open.path),
                                  CloudPresenter::keyOf(open.folders[0].folder));
  EXPECT_EQ(presenter->confirmation().title,
            QString::fromUtf8("Remove downloads in \u201CSub?dir\uFFFD\u201D?"));
  presenter->confirmRemoval();
  fakes.executor->runUntilIdle();
  EXPECT_EQ(fakes.cloudEvictor->calls, std::vector<std::string>{inside});
}

// Hands every job on to the test's executor, but keeps back the next one posted after `hold`
// was set until `release`: a result that comes back late.
class HoldingExecutor final : public Executor {
public:
  explicit HoldingExecutor(std::shared_ptr<Executor> inner) : inner_(std::move(inner)) {}
  void post(Job job) override {
    // The flag clears itself, so one job is kept back and those posted after it go straight
    // through and overtake it.
    if (hold) {
      hold = false;
      held_.push_back(std::move(job));
      return;
    }
    inner_->post(std::move(job));
  }
  void postAfter(double seconds, Job job) override { inner_->postAfter(seconds, std::move(job)); }
  // Detached work is never held, nor are delayed jobs. A scan can therefore read the disk on time
  // while its result, coming through post(), waits.
  void detach(TaskPriority priority, Job job) override { inner_->detach(priority, std::move(job)); }
  double now() const override { return inner_->now(); }
  double wallClock() const override { return inner_->wallClock(); }
  // Posts to the inner executor directly, so a newly set hold can't catch the job again. The jobs
  // still need a run of that executor.
  void release() {
    for (Job &job : held_)
      inner_->post(std::move(job));
    held_.clear();
  }
  bool hold = false;

private:
  std::shared_ptr<Executor> inner_;
  std::vector<Job> held_;
};

// A load's scan that read the disk before an eviction comes back after the eviction's rescan:
// its older view (the file still downloaded) must not replace the newer one.
TEST_F(CloudTest, ScanStartedBeforeAnEvictionNeverOverwritesItsRescan) {
  const std::string a = synced(fakes, place.drive() + "/a.txt");
  // Wraps the fixture's executor, so running fakes.executor still drives everything the model
  // posts, apart from the held job.
  auto executor = std::make_shared<HoldingExecutor>(fakes.executor);
  int scans = 0;
  ModelEnv env = fakes.env();
  env.executor = executor;
  // The hook refers to local variables of this test, so its scans have to finish before the test
  // body ends.
  env.scanCloudRoot = [&](const CloudRoot &root, const UbiquitySource &source) {
    auto scan = CloudFiles::scan(root, source, [] { return false; });
    // Set once the scan has read the disk, so the next job posted is its result. The second scan
    // sets it to false, and the rescan's result arrives normally.
    executor->hold = ++scans == 1; // the load's result comes back late
    return scan;
  };
  model = std::make_unique<AppModel>(env);
  // at() throws when the root has no stored scan, so this may be called only once the rescan has
  // come back.
  const auto evictable = [&] {
    return model->cloudScans().at(place.drive()).summary(std::nullopt, 0, 8, 20).evictableCount;
  };
  model->refreshCloud();
  fakes.executor->runUntilIdle();
  ASSERT_EQ(scans, 1) << "the load's scan has read the disk";
  // The load still counts as running because its one result is held, but the root is already known
  // and can be evicted from.
  ASSERT_TRUE(model->cloudScanning());
  ASSERT_EQ(model->cloudRoots().size(), 1u);

  model->evictCloudItems({a}, model->cloudRoots()[0]);
  fakes.executor->runUntilIdle();
  EXPECT_EQ(fakes.cloudEvictor->calls, std::vector<std::string>{a});
  EXPECT_TRUE(model->cloudEvicting().empty());
  ASSERT_EQ(evictable(), 0) << "the rescan is stored";

  executor->release();
  fakes.executor->runUntilIdle();
  EXPECT_FALSE(model->cloudScanning());
  // Dropping the late result doesn't start another scan: there was one for the load and one after
  // the eviction.
  EXPECT_EQ(scans, 2);
  EXPECT_EQ(evictable(), 0) << "the older scan came back last and was dropped";
}

TEST_F(CloudTest, GateShowsWithoutAccessAndNoLoadStarts) {
  synced(fakes, place.drive() + "/a.txt");
  // Access is taken away before the view makes the model, so not even the first load may begin.
  // The jobs do run here, so the empty root list below isn't merely a load that is still waiting.
  fakes.access->granted = false;
  openView();
  EXPECT_EQ(presenter->notice(), CloudPresenter::Notice::AccessGate);
  EXPECT_TRUE(shown("cloudGate"));
  EXPECT_FALSE(shown("cloudOpenSettings")) << "no settings pane grants it here";
  // The footer stays beside the gate, unlike on the empty screen, where it is hidden.
  EXPECT_TRUE(shown("cloudFooter"));
  EXPECT_FALSE(shown("cloudBusy"));
  EXPECT_TRUE(model->cloudRoots().empty());
  EXPECT_FALSE(model->cloudScanning());
  QQuickItem *gate = find(QStringLiteral("cloudGate"));
  EXPECT_EQ(findUnder(gate, "unavailableTitle")->property("text").toString(),
            QStringLiteral("Full Disk Access needed"));
}

TEST_F(CloudTest, EmptyStateFollowsTheLoadWhenNoRootIsFound) {
  // Jobs are held back so that the busy line can be seen; settle() below lets the load finish, and
  // only then may the empty state appear.
  openView(false);
  EXPECT_TRUE(model->cloudScanning());
  EXPECT_TRUE(shown("cloudBusy")) << "only the busy line while it loads";
  EXPECT_FALSE(shown("cloudEmpty"));
  ui.settle();
  EXPECT_FALSE(shown("cloudBusy"));
  ASSERT_TRUE(shown("cloudEmpty"));
  EXPECT_EQ(findUnder(find(QStringLiteral("cloudEmpty")), "unavailableTitle")
                ->property("text")
                .toString(),
            QStringLiteral("No cloud storage on this computer"));
  // Nothing to filter or remove: neither the filter (which would take the keys) nor the footer.
  EXPECT_FALSE(shown("cloudFooter"));
  EXPECT_FALSE(shown("cloudFilter"));
}

TEST_F(CloudTest, CardOpensItsFolderRowsAndRemovesTheFilesAtTheTopLevel) {
  synced(fakes, place.drive() + "/Photos/a.jpg", std::string(9000, 'p'));
  synced(fakes, place.drive() + "/Photos/b.jpg");
  const std::string top = synced(fakes, place.drive() + "/top.pdf");
  openView();
  // The object name ends with the card's shown name, and the folder rows below follow the same
  // pattern.
  QQuickItem *card = find(QStringLiteral("cloudCard:iCloud Drive"));
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(findUnder(card, "cloudCardStatus")->property("text").toString(),
            QStringLiteral("3 downloaded items"));
  // The folder list already exists in the closed card and is only hidden, so the test checks
  // visibility rather than presence.
  EXPECT_FALSE(findUnder(card, "cloudFolders")->isVisible());
  ui.click(findUnder(card, "cloudExpand"));
  ASSERT_TRUE(findUnder(card, "cloudFolders")->isVisible());
  QQuickItem *photos = findUnder(card, "cloudFolder:Photos");
  QQuickItem *topLevel = findUnder(card, "cloudFolder:Files at the top level");
  ASSERT_NE(photos, nullptr);
  ASSERT_NE(topLevel, nullptr);
  // Scene coordinates make the two rows comparable whatever their parents are. Photos has to lie
  // above the top level row.
  EXPECT_LT(photos->mapToScene({}).y(), topLevel->mapToScene({}).y());

  // The button's name doesn't say which folder it belongs to, so the search starts inside the
  // wanted row.
  ui.click(findUnder(topLevel, "cloudRemoveFolder"));
  ASSERT_TRUE(presenter->confirmation().shown);
  EXPECT_EQ(presenter->confirmation().title,
            QStringLiteral("Remove downloads at the top of iCloud Drive?"));
  EXPECT_EQ(popup("cloudConfirmationMessage")->property("text").toString(),
            QStringLiteral("The files stay in iCloud and download again when you open them."));
  ui.click(popup("confirmCloudRemoval"));
  EXPECT_FALSE(presenter->confirmation().shown);
  // The view runs its jobs, so the eviction is done once the click returns. The two photos, which
  // lie in a folder, are left alone.
  EXPECT_EQ(fakes.cloudEvictor->calls, std::vector<std::string>{top});
}
