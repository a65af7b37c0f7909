/*
 * The tests run CloudFiles::evict against a fake inspector holding the statuses, an evictor that
 * records what it is handed and a fake clock, so waiting takes no real time. A run reads each
 * item's status again, hands the evictable ones over, then waits in passes until their bytes are
 * gone or the deadline is reached. The fakes share state through callbacks: the evictor's and the
 * clock's hooks change the inspector's statuses, which the next pass reads. The last two tests
 * work on real files in a temporary folder and compare them before and after.
 */
#include <algorithm>
#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "CloudEviction.h"
#include "FakeCloud.h"
#include "support/TempDir.h"

using namespace baylark;
using bltest::FakeClock;
using bltest::FakeInspector;
using bltest::RecordingEvictor;
using D = UbiquityValues::Downloading;
using Download = CloudItemStatus::Download;
using Reason = EvictionResult::SkipReason;

namespace {

// The values are positional. The two fixed false values before the size are the directory and
// package flags, so this is a plain synced file. With the defaults it is evictable as long as size
// is above 0.
CloudItemStatus fileStatus(int64_t size, Download download = Download::current,
                           bool uploaded = true, bool uploading = false, bool conflicts = false) {
  return {true, download, uploaded, uploading, conflicts, false, false, size};
}

// A directory that is not a package. Unsynced, it is judged notCloudItem and its contents are not
// looked at.
CloudItemStatus folderStatus(bool synced = true) {
  return {synced, Download::current, true, false, false, true, false, 0};
}

// The cancel check for runs that should go to their end.
const auto never = [] { return false; };

// Flattens each skip to "url:reason" and keeps the order, so comparing with a list checks the
// order of the skips as well as their reasons.
std::vector<std::string> reasons(const EvictionResult &result) {
  std::vector<std::string> out;
  for (const auto &skip : result.skipped)
    out.push_back(skip.url + ":" + rawValue(skip.reason));
  return out;
}

// After an eviction the item's local bytes are gone.
void dropBytesOnEvict(RecordingEvictor &evictor, FakeInspector &inspector) {
  // The inspector is captured by reference, so it must stay alive as long as the evictor may be
  // called.
  evictor.afterEvict = [&inspector](const std::string &path) {
    // The path must already have a status, because operator[] would add an empty entry for an
    // unknown one and there would be nothing to write to. A refused item is not meant to get here,
    // see RefusalsAreRecordedAndTheRunGoesOn.
    inspector.statuses[path]->allocatedSize = 0;
    inspector.statuses[path]->download = Download::notDownloaded;
  };
}

// Holds the block count next to the content, because a file can read the same while taking up less
// room on disk.
struct FileSnapshot {
  std::string content;
  int64_t blocks;
  bool operator==(const FileSnapshot &) const = default;
};

FileSnapshot snapshot(const std::string &path) {
  // Starts zeroed, so the block count is 0 when lstat fails. lstat looks at the link itself where
  // the path is a symbolic link.
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return {bltest::readFile(path), static_cast<int64_t>(info.st_blocks)};
}

} // namespace

// One item for each outcome of the status check, all in a single run, so a skipped item is also
// shown not to stop those after it.
TEST(CloudEviction, VerdictOfTheRecheckDecidesEachItem) {
  FakeInspector inspector;
  // /c/clash is uploading as well as in conflict, and conflict wins. /c/gone counts as current but
  // holds 0 bytes, so there is nothing left to evict. /c/missing gets no entry here at all.
  inspector.statuses = {
      {"/c/ok", fileStatus(4096)},
      {"/c/outdated", fileStatus(8192, Download::outdated)},
      {"/c/local", CloudItemStatus{false, Download::current, false, false, false, false, false, 9}},
      {"/c/localFolder", folderStatus(false)},
      {"/c/gone", fileStatus(0)},
      {"/c/cloudOnly", fileStatus(4096, Download::notDownloaded)},
      {"/c/new", fileStatus(4096, Download::current, false)},
      {"/c/sending", fileStatus(4096, Download::current, true, true)},
      {"/c/clash", fileStatus(4096, Download::current, true, true, true)},
      {"/c/odd", fileStatus(4096, Download::unknown)},
  };
  RecordingEvictor evictor;
  dropBytesOnEvict(evictor, inspector);
  FakeClock clock;
  const std::vector<std::string> urls = {"/c/ok",    "/c/outdated",  "/c/local",  "/c/localFolder",
                                         "/c/gone",  "/c/cloudOnly", "/c/new",    "/c/sending",
                                         "/c/clash", "/c/odd",       "/c/missing"};
  const EvictionResult result = CloudFiles::evict(urls, inspector, evictor, 5, never, clock);

  EXPECT_EQ(evictor.calls, (std::vector<std::string>{"/c/ok", "/c/outdated"}));
  EXPECT_EQ(result.evicted, (std::vector<std::string>{"/c/ok", "/c/outdated"}));
  // The size before minus the size after, summed over the evicted items: 4096 - 0 plus 8192 - 0
  // gives 12288.
  EXPECT_EQ(result.freedBytes, 4096 + 8192);
  EXPECT_EQ(reasons(result),
            (std::vector<std::string>{
                "/c/local:notCloudItem", "/c/localFolder:notCloudItem", "/c/gone:alreadyEvicted",
                "/c/cloudOnly:alreadyEvicted", "/c/new:notUploaded", "/c/sending:uploading",
                "/c/clash:conflict", "/c/odd:unknownStatus", "/c/missing:missing"}));
  // The 2 matches /c/new (notUploaded) and /c/sending (uploading). /c/clash has its uploading flag
  // set too, but its reason is conflict.
  EXPECT_EQ(result.waitingForUploadCount(), 2);
  // Eleven paths went in and two were evicted, so the other nine must each have left a skip.
  EXPECT_EQ(result.skippedCount(), 9);
  EXPECT_EQ(result.evictedCount(), 2);
  EXPECT_EQ(result.failedCount(), 0);
  EXPECT_TRUE(result.stillOnDisk.empty());
  EXPECT_FALSE(result.cancelled);
  // Both items had lost their bytes by the first pass, so the run ends without waiting.
  EXPECT_EQ(clock.pauses, 0);
}

// A folder is replaced by the items listed for it, while a package, although a directory, is
// evicted as one item.
TEST(CloudEviction, SyncedFolderStandsForItsRecheckedEvictableItems) {
  FakeInspector inspector;
  inspector.statuses = {
      {"/c/Box", folderStatus()},
      {"/c/Box/a", fileStatus(100)},
      {"/c/Box/started-upload", fileStatus(100, Download::current, true, true)},
      {"/c/Box/Sub", folderStatus()},
      {"/c/Doc.pages",
       CloudItemStatus{true, Download::current, true, false, false, true, true, 300}},
  };
  // The listing is from the walk; two items changed since, one is gone.
  inspector.folders = {
      {"/c/Box", {"/c/Box/a", "/c/Box/started-upload", "/c/Box/vanished", "/c/Box/Sub"}},
      {"/c/Doc.pages", {"/c/Doc.pages/inner"}}};
  RecordingEvictor evictor;
  dropBytesOnEvict(evictor, inspector);
  FakeClock clock;
  const EvictionResult result =
      CloudFiles::evict({"/c/Box", "/c/Doc.pages"}, inspector, evictor, 5, never, clock);

  // /c/Box/Sub is itself a synced folder inside the listing. It is neither evicted nor recorded as
  // skipped.
  EXPECT_EQ(evictor.calls, (std::vector<std::string>{"/c/Box/a", "/c/Doc.pages"}));
  EXPECT_EQ(result.evicted, evictor.calls);
  // 100 from /c/Box/a and 300 from the package.
  EXPECT_EQ(result.freedBytes, 400);
  // /c/Box/vanished is in the listing but has no status, which is what an item deleted after the
  // walk looks like.
  EXPECT_EQ(reasons(result), (std::vector<std::string>{"/c/Box/started-upload:uploading",
                                                       "/c/Box/vanished:missing"}));
  // Every item was read again right before; the package was not opened up.
  for (const char *path : {"/c/Box/a", "/c/Box/started-upload", "/c/Box/vanished", "/c/Box/Sub"})
    EXPECT_NE(std::find(inspector.statusReads.begin(), inspector.statusReads.end(), path),
              inspector.statusReads.end())
        << path;
  // A read of the inner path would mean that the package had been expanded like a plain folder.
  EXPECT_EQ(
      std::find(inspector.statusReads.begin(), inspector.statusReads.end(), "/c/Doc.pages/inner"),
      inspector.statusReads.end());
}

// Paths are compared after normalizing, across the given list and the folder listings: /c//a/ is
// /c/a, and /c/F/./b is /c/F/b.
TEST(CloudEviction, EachPathIsHandledOnce) {
  FakeInspector inspector;
  // /c/F/./b has a status of its own on purpose. Without it, a run that failed to normalize would
  // report the path as missing and not hand it over a second time.
  inspector.statuses = {{"/c/a", fileStatus(10)},
                        {"/c/F", folderStatus()},
                        {"/c/F/b", fileStatus(20)},
                        {"/c/F/./b", fileStatus(20)}};
  // The folder also lists /c/a, which was already handled as a path of its own.
  inspector.folders = {{"/c/F", {"/c/F/b", "/c/a"}}};
  RecordingEvictor evictor;
  dropBytesOnEvict(evictor, inspector);
  FakeClock clock;
  const EvictionResult result = CloudFiles::evict({"/c/a", "/c/a", "/c//a/", "/c/F", "/c/F/./b"},
                                                  inspector, evictor, 5, never, clock);
  EXPECT_EQ(evictor.calls, (std::vector<std::string>{"/c/a", "/c/F/b"}));
  EXPECT_EQ(result.evicted, evictor.calls);
  // A repeated path is dropped silently and leaves no skip behind.
  EXPECT_TRUE(result.skipped.empty());
}

// An item counts as evicted once the evictor accepts it. The bytes freed are measured afterwards,
// and an item with bytes left at the deadline is also listed in stillOnDisk.
TEST(CloudEviction, SettlingCountsOnlyTheBytesThatWent) {
  struct Row {
    const char *what;
    std::vector<int64_t> sizesAfter; // per pass; the last repeats
    int64_t freed;
    bool stillOnDisk;
    int pauses; // -1: until the deadline, 5 s / 0.2 s
  };
  // Every item starts at 1000 bytes. With 400 left, 600 were freed. An item that grew to 2000
  // counts as 0, not as -1000, so it cannot eat into what other items freed.
  const std::vector<Row> rows = {
      {"gone at the first pass", {0}, 1000, false, 0},
      {"gone after three pauses", {1000, 900, 500, 0}, 1000, false, 3},
      {"part still on disk after settle", {400}, 600, true, -1},
      {"grew while waiting", {2000}, 0, true, -1},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    FakeInspector inspector;
    inspector.statuses = {{"/c/x", fileStatus(1000)}};
    RecordingEvictor evictor;
    FakeClock clock;
    const double start = clock.time;
    // Sets the size that the first pass sees, before any pause.
    evictor.afterEvict = [&](const std::string &) {
      inspector.statuses["/c/x"]->allocatedSize = row.sizesAfter[0];
    };
    clock.onPause = [&](int pause) {
      // Pauses count from 1, so index 0 belongs to the pass before the first pause. For {1000,
      // 900, 500, 0} the third pause sets index 3, which is 0, and the wait ends. Later pauses
      // keep the last size.
      const size_t at = std::min<size_t>(pause, row.sizesAfter.size() - 1);
      inspector.statuses["/c/x"]->allocatedSize = row.sizesAfter[at];
    };
    const EvictionResult result = CloudFiles::evict({"/c/x"}, inspector, evictor, 5, never, clock);
    EXPECT_EQ(result.evicted, std::vector<std::string>{"/c/x"});
    EXPECT_EQ(result.freedBytes, row.freed);
    EXPECT_EQ(result.stillOnDisk.size(), row.stillOnDisk ? 1u : 0u);
    if (row.pauses >= 0) {
      EXPECT_EQ(clock.pauses, row.pauses);
    } else {
      // 5 / 0.2 is 25 pauses. 0.2 has no exact binary form, so the summed time may fall just short
      // of 5 after 25 of them and allow one more.
      EXPECT_GE(clock.pauses, 25);
      EXPECT_LE(clock.pauses, 26);
    }
    // The deadline may be overrun by one pause at most, and 1e-9 takes up the rounding.
    EXPECT_LE(clock.time - start, 5.0 + 0.2 + 1e-9);
  }
}

// All items wait together. If each waited for itself, the 25 that keep their bytes would take 25 *
// 5 = 125 seconds.
TEST(CloudEviction, ManyItemsShareOneSettleAndSettleInPassOrder) {
  FakeInspector inspector;
  RecordingEvictor evictor;
  FakeClock clock;
  std::vector<std::string> urls;
  for (int i = 0; i < 50; ++i) {
    urls.push_back("/c/f" + std::to_string(i));
    inspector.statuses[urls.back()] = fileStatus(100);
  }
  // Odd items never let go of their bytes; even ones go after the first pause.
  clock.onPause = [&](int) {
    // The evictor has no afterEvict hook here, so all 50 items still hold 100 bytes at the first
    // pass.
    for (int i = 0; i < 50; i += 2)
      inspector.statuses[urls[i]]->allocatedSize = 0;
  };
  const double start = clock.time;
  const EvictionResult result = CloudFiles::evict(urls, inspector, evictor, 5, never, clock);
  EXPECT_EQ(result.evictedCount(), 50);
  EXPECT_EQ(result.stillOnDisk.size(), 25u);
  EXPECT_EQ(result.freedBytes, 25 * 100);
  EXPECT_EQ(result.evicted[0], urls[0]);
  // The 25 even items settle first and take places 0 to 24. The odd ones follow at the deadline,
  // so urls[1] comes at place 25 even though it was handed over second.
  EXPECT_EQ(result.evicted[25], urls[1]);
  EXPECT_LE(clock.time - start, 5.2 + 1e-9);
}

// A refusal is turned into a failure with a readable message, and the next item is still handled.
TEST(CloudEviction, RefusalsAreRecordedAndTheRunGoesOn) {
  struct Row {
    CloudError error;
    std::string message;
    bool unsupported;
  };
  // Only an errno code for "not supported" sets the flag: the last row has the same number in
  // another domain and stays false. On Linux ENOTSUP and EOPNOTSUPP are the same number, while
  // other systems keep them apart, so both have a row.
  const std::vector<Row> rows = {
      {{errnoDomain, ENOTSUP, "Operation not supported"},
       "Operation not supported (POSIX " + std::to_string(ENOTSUP) + ")",
       true},
      {{errnoDomain, EOPNOTSUPP, "Operation not supported"},
       "Operation not supported (POSIX " + std::to_string(EOPNOTSUPP) + ")",
       true},
      {{errnoDomain, EACCES, "Permission denied"},
       "Permission denied (POSIX " + std::to_string(EACCES) + ")",
       false},
      {{"Other", ENOTSUP, "Nope"}, "Nope (Other " + std::to_string(ENOTSUP) + ")", false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.message);
    FakeInspector inspector;
    inspector.statuses = {{"/c/refused", fileStatus(50)}, {"/c/fine", fileStatus(70)}};
    RecordingEvictor evictor;
    evictor.refusals = {{"/c/refused", row.error}};
    dropBytesOnEvict(evictor, inspector);
    FakeClock clock;
    const EvictionResult result =
        CloudFiles::evict({"/c/refused", "/c/fine"}, inspector, evictor, 5, never, clock);
    const EvictionResult::Failure expected{"/c/refused", row.message, row.unsupported};
    EXPECT_EQ(result.failed, std::vector<EvictionResult::Failure>{expected});
    // The run and the public helper must build the same failure from the same error.
    EXPECT_EQ(CloudFiles::failure("/c/refused", row.error), expected);
    EXPECT_EQ(result.evicted, std::vector<std::string>{"/c/fine"});
    // The 50 bytes of the refused item are not counted.
    EXPECT_EQ(result.freedBytes, 70);
  }
}

// The check comes before the first status read, so a run cancelled at the start touches neither
// the inspector nor the evictor.
TEST(CloudEviction, CancelBeforeTheFirstItemDoesNothing) {
  FakeInspector inspector;
  inspector.statuses = {{"/c/a", fileStatus(10)}};
  RecordingEvictor evictor;
  FakeClock clock;
  const EvictionResult result = CloudFiles::evict(
      {"/c/a"}, inspector, evictor, 5, [] { return true; }, clock);
  EXPECT_TRUE(result.cancelled);
  EXPECT_TRUE(result.evicted.empty() && result.skipped.empty() && result.failed.empty());
  EXPECT_EQ(result.freedBytes, 0);
  EXPECT_TRUE(inspector.statusReads.empty());
  EXPECT_TRUE(evictor.calls.empty());
}

// Cancelling stops further items from being handed over, but items already with the evictor are
// still settled and counted.
TEST(CloudEviction, CancelMidRunStillSettlesWhatWasHandedOver) {
  struct Row {
    const char *what;
    std::vector<std::string> urls;
    int allowedChecks;
    std::vector<std::string> evicted;
  };
  // A folder takes a check of its own. In the second row, check 1 is for /c/F, check 2 for /c/F/x,
  // and check 3 stops the run before /c/F/y.
  const std::vector<Row> rows = {
      {"between items", {"/c/a", "/c/b"}, 1, {"/c/a"}},
      {"inside a folder", {"/c/F", "/c/b"}, 2, {"/c/F/x"}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    FakeInspector inspector;
    inspector.statuses = {{"/c/a", fileStatus(10)},
                          {"/c/b", fileStatus(10)},
                          {"/c/F", folderStatus()},
                          {"/c/F/x", fileStatus(10)},
                          {"/c/F/y", fileStatus(10)}};
    inspector.folders = {{"/c/F", {"/c/F/x", "/c/F/y"}}};
    RecordingEvictor evictor;
    dropBytesOnEvict(evictor, inspector);
    FakeClock clock;
    int checks = 0;
    // The count only goes up, so once the answer is true it stays true, also for checks made while
    // settling.
    const EvictionResult result = CloudFiles::evict(
        row.urls, inspector, evictor, 5, [&] { return ++checks > row.allowedChecks; }, clock);
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.evicted, row.evicted);
    EXPECT_EQ(evictor.calls, row.evicted);
    EXPECT_EQ(result.freedBytes, 10);
    // Items that were not reached are not reported as skipped; the cancelled flag alone tells of
    // them.
    EXPECT_TRUE(result.skipped.empty());
  }
}

TEST(CloudEviction, OnLinuxTheLiveServicesEvictNothing) {
  bltest::TempDir dir;
  // Links in the temporary path are resolved first, because the results are compared as plain
  // strings.
  const std::string root = bltest::realPath(dir.path());
  const std::string a = root + "/a.txt", b = root + "/Folder/b.txt";
  bltest::writeFile(a, "keep me");
  bltest::writeFile(b, std::string(20000, 'b'));
  const FileSnapshot beforeA = snapshot(a), beforeB = snapshot(b);

  LiveCloudEvictor live;
  const auto refusal = live.evict(a);
  // The evictor returns an error or nothing. Without an error the reads below would have no value,
  // so the test must stop here.
  ASSERT_TRUE(refusal.has_value());
  EXPECT_EQ(refusal->domain, errnoDomain);
  EXPECT_EQ(refusal->code, ENOTSUP);
  EXPECT_TRUE(CloudFiles::failure(a, *refusal).isUnsupported);

  LiveCloudInspector inspector;
  const EvictionResult result =
      CloudFiles::evict({a, root + "/Folder", root + "/missing"}, inspector, live, 5, never);
  EXPECT_TRUE(result.evicted.empty());
  // The status check turns all three paths away, so the live evictor is not asked and its ENOTSUP
  // does not appear as a failure.
  EXPECT_TRUE(result.failed.empty());
  // An unsynced folder gives one skip for itself and none for the file in it.
  EXPECT_EQ(reasons(result),
            (std::vector<std::string>{a + ":notCloudItem", root + "/Folder:notCloudItem",
                                      root + "/missing:missing"}));
  EXPECT_EQ(snapshot(a), beforeA);
  EXPECT_EQ(snapshot(b), beforeB);
}

// Takes the whole way from scan to selection to eviction, with the source changed after the
// selection's data was gathered.
TEST(CloudEviction, ItemThatChangedSinceTheScanIsSkippedAndNoFileIsDeleted) {
  bltest::TempDir dir;
  bltest::FakeUbiquitySource source;
  const std::string root = bltest::realPath(dir.path());
  std::vector<std::string> files;
  for (const char *name : {"Photos/a.jpg", "Photos/b.jpg", "c.bin", "d.bin"}) {
    files.push_back(root + "/" + name);
    bltest::writeFile(files.back(), std::string(5000, 'z'));
    source.set(files.back(), bltest::syncedValues());
  }
  // The folder must be synced as well, or the run on Photos further down would skip it as
  // notCloudItem.
  source.set(root + "/Photos", bltest::syncedValues());
  const CloudRoot cloudRoot{
      root, CloudProvider::other, {CloudRoot::Kind::Case::fileProvider, "r"}, "r", std::nullopt};
  const auto scan = CloudFiles::scan(cloudRoot, source, never);
  ASSERT_TRUE(scan);
  ASSERT_EQ(scan->items.size(), 4u);
  // Taken before either eviction run and compared after both.
  std::vector<FileSnapshot> before;
  for (const std::string &file : files)
    before.push_back(snapshot(file));

  // Between scan and eviction: an upload starts on one file, another gets a conflict, one goes.
  source.set(files[1], bltest::syncedValues(D::current, true, true));
  source.set(files[2], bltest::syncedValues(D::current, true, false, true));
  source.set(files[3], bltest::syncedValues(D::notDownloaded));
  // Reads from the same source the scan used, so it sees the values changed above.
  LiveCloudInspector inspector(source);
  RecordingEvictor evictor;
  FakeClock clock;
  // Works on what the scan stored, so it still names all four files although three can no longer
  // be evicted.
  const auto selected = scan->evictableURLs(std::nullopt, std::nullopt, 0);
  ASSERT_EQ(selected.size(), 4u);
  const EvictionResult result = CloudFiles::evict(selected, inspector, evictor, 5, never, clock);
  EXPECT_EQ(evictor.calls, std::vector<std::string>{files[0]});
  std::vector<std::string> skipped = reasons(result);
  // Sorted so that the test does not depend on the order in which the selection lists the files.
  std::sort(skipped.begin(), skipped.end());
  EXPECT_EQ(skipped, (std::vector<std::string>{files[1] + ":uploading", files[2] + ":conflict",
                                               files[3] + ":alreadyEvicted"}));
  // The fake evictor drops nothing, so the bytes stay and the wait ends at the deadline.
  EXPECT_EQ(result.stillOnDisk, std::vector<std::string>{files[0]});
  EXPECT_EQ(result.freedBytes, 0);

  // Given as a folder, the walk lists again: the uploading file is simply not an item.
  RecordingEvictor folderEvictor;
  const EvictionResult byFolder =
      CloudFiles::evict({root + "/Photos"}, inspector, folderEvictor, 5, never, clock);
  // b.jpg is left out while the folder is being listed, so unlike in the first run it leaves no
  // skip.
  EXPECT_EQ(folderEvictor.calls, std::vector<std::string>{files[0]});
  EXPECT_TRUE(byFolder.skipped.empty());
  for (size_t i = 0; i < files.size(); ++i)
    EXPECT_EQ(snapshot(files[i]), before[i]) << files[i];
}
