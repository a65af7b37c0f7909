/*
 * Runs the cloud scan against real files in temporary folders and checks what comes out at each
 * level, from the raw walk through the sorted scan to the summary and the selection. Cases that
 * need a disk write files, register sync values for them with a fake source, then walk and compare
 * items and counters. Files and values must be in place before the walk, and the values are keyed
 * by path, so they must use the path strings the walk will ask for. The summary and selection
 * cases skip the disk and build a CloudScan from hand-made items.
 */
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "CloudScan.h"
#include "FakeCloud.h"
#include "platform/FileSystem.h"
#include "support/AsNobody.h"
#include "support/TempDir.h"

using namespace baylark;
using bltest::TempDir;
using D = UbiquityValues::Downloading;
using State = CloudItem::State;

namespace {

// Expected sizes come from the blocks the file system really gave the file, not from the content
// length, so the checks hold for other block sizes too. A missing path is reported as a failure,
// but the test goes on.
int64_t blocksOf(const std::string &path) {
  EXPECT_TRUE(baylark::pathExists(path)) << path;
  return static_cast<int64_t>(bltest::allocatedBytes(path));
}

// Uses whole seconds, so a time read back as a double can be compared exactly. The assertion
// leaves only this helper: after a failure the calling test still runs on.
void setTimes(const std::string &path, int64_t accessed, int64_t modified) {
  const timespec times[2] = {{accessed, 0}, {modified, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Lays out the attribute as two 64-bit numbers, lowest byte first: the seconds in bytes 0 to 7,
// the nanoseconds in bytes 8 to 15. For 3000 seconds, which is 0x0BB8, the first two bytes are B8
// and 0B and the next six are zero.
std::string lastUsedBytes(int64_t seconds, int64_t nanos) {
  std::string bytes(16, '\0');
  for (int i = 0; i < 8; ++i) {
    // The cast to unsigned comes before the shift so that a negative count keeps its two's
    // complement bytes: -5 gives FB followed by seven FF.
    bytes[i] = static_cast<char>((static_cast<uint64_t>(seconds) >> (8 * i)) & 0xFF);
    bytes[8 + i] = static_cast<char>((static_cast<uint64_t>(nanos) >> (8 * i)) & 0xFF);
  }
  return bytes;
}

// False when the file system keeps no user attributes.
bool setLastUsed(const std::string &path, const std::string &bytes) {
  // With flags of 0 the call creates the attribute or replaces the one already there, so rows can
  // be written one after another. On failure errno is left for the caller, who prints it.
  return ::lsetxattr(path.c_str(), CloudFiles::lastUsedAttribute, bytes.data(), bytes.size(), 0) ==
         0;
}

// A fresh folder with its real path, as the walk reports paths.
struct Fixture {
  TempDir dir;
  // Members are initialised in the order they are declared, so dir has to stay above root, which
  // reads its path.
  std::string root = bltest::realPath(dir.path());
  bltest::FakeUbiquitySource source;

  // The source is told nothing about this file, so a walk counts it as local only, provided it
  // holds bytes and is visible.
  std::string file(const std::string &relative, const std::string &content = "x") {
    const std::string path = root + "/" + relative;
    bltest::writeFile(path, content);
    return path;
  }
  // With the default values the file becomes an evictable item. Other values lead to the remaining
  // states, and empty content makes the file count as not downloaded.
  std::string synced(const std::string &relative, UbiquityValues values = bltest::syncedValues(),
                     const std::string &content = "x") {
    const std::string path = file(relative, content);
    source.set(path, values);
    return path;
  }
  std::optional<CloudFiles::WalkResult> walk(
      const OnProgress<CloudScanProgress> &progress = {},
      const CancelTest &stop = [] { return false; }) {
    return CloudFiles::walk(root, source, progress, stop);
  }
};

std::vector<std::string> relativePaths(const std::vector<CloudItem> &items) {
  std::vector<std::string> paths;
  for (const CloudItem &item : items)
    paths.push_back(item.relativePath);
  return paths;
}

// The url is always below "/r", the root that scanOf uses, so both helpers must change together.
// Leaving out lastUsed means the item was never used, which the day limits treat as unused.
CloudItem item(const std::string &relative, int64_t size, State state,
               std::optional<double> lastUsed = std::nullopt) {
  return {"/r/" + relative, relative, size, lastUsed, false, state};
}

// Items may be given in any order, since the constructor sorts them. The counters are all zero
// because these cases look only at items, summaries and selections.
CloudScan scanOf(std::vector<CloudItem> items) {
  const CloudRoot root{"/r",
                       CloudProvider::dropbox,
                       {CloudRoot::Kind::Case::fileProvider, "r"},
                       "Dropbox",
                       std::nullopt};
  return CloudScan(root, std::move(items), 0, 0, 0, 0, 0);
}

} // namespace

TEST(CloudScan, EmptyRootGivesNoItemsAndZeroCounts) {
  Fixture f;
  const auto result = f.walk();
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->items.empty());
  EXPECT_EQ(result->itemsSeen + result->notDownloaded + result->localOnly + result->unreadable, 0);

  // A root that does not exist gives the same result as an empty one: a value with no items, and
  // nothing counted as unreadable. No result at all is kept for a scan that was stopped.
  const auto missing = CloudFiles::walk(f.root + "/missing", f.source, {}, [] { return false; });
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->items.empty());
  EXPECT_EQ(missing->itemsSeen + missing->unreadable, 0);
}

TEST(CloudScan, ClassifiesFilesByTheirSyncState) {
  Fixture f;
  f.synced("Photos/2019/a.jpg", bltest::syncedValues(), std::string(10000, 'a'));
  f.synced("outdated.txt", bltest::syncedValues(D::downloaded));
  // The false says that the file is not uploaded yet, and that outweighs the unclear download
  // value. The file unknown.txt has the same D::other without it and becomes no item.
  f.synced("pending.txt", bltest::syncedValues(D::other, false));
  f.synced("uploading.txt", bltest::syncedValues(D::current, true, true));
  // The upload flag is set here as well, so this row also shows that a conflict wins over waiting
  // for upload.
  f.synced("clash.txt", bltest::syncedValues(D::current, true, true, true));
  f.synced("cloudish.txt", bltest::syncedValues(D::notDownloaded));
  f.synced("unknown.txt", bltest::syncedValues(D::other));
  f.synced("empty.txt", bltest::syncedValues(), "");
  f.file("local.txt");
  const std::string plainFolder = f.root + "/Photos";
  // The folder gets values only to show that the walk never asks for them: folders that are not
  // packages are entered, not classified.
  f.source.set(plainFolder, bltest::syncedValues());
  f.synced(".hidden.txt");
  f.synced(".secret/inside.txt");
  // The link and its target both have values. Following the link would list outdated.txt twice,
  // and treating it as a file would raise the count to ten.
  ASSERT_EQ(::symlink((f.root + "/outdated.txt").c_str(), (f.root + "/link.txt").c_str()), 0);
  f.source.set(f.root + "/link.txt", bltest::syncedValues());

  const auto result = f.walk();
  ASSERT_TRUE(result);
  struct Expected {
    std::string relative;
    State state;
  };
  // The rows stand in the order the walk must return, which is by path and not by creation.
  // Uppercase letters sort before lowercase ones, so Photos comes ahead of clash.txt.
  const std::vector<Expected> expected = {
      {"Photos/2019/a.jpg", State::evictable},    {"clash.txt", State::conflict},
      {"outdated.txt", State::evictable},         {"pending.txt", State::waitingForUpload},
      {"uploading.txt", State::waitingForUpload},
  };
  ASSERT_EQ(result->items.size(), expected.size())
      << testing::PrintToString(relativePaths(result->items));
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].relative);
    const CloudItem &got = result->items[i];
    EXPECT_EQ(got.relativePath, expected[i].relative);
    EXPECT_EQ(got.url, f.root + "/" + expected[i].relative);
    EXPECT_EQ(got.state, expected[i].state);
    EXPECT_EQ(got.allocatedSize, blocksOf(got.url));
    EXPECT_FALSE(got.isPackage);
  }
  EXPECT_EQ(result->items[0].topFolder(), "Photos");
  // A file directly in the root has no top folder at all. The selection asks for such files with
  // an empty folder name instead.
  EXPECT_EQ(result->items[1].topFolder(), std::nullopt);
  // Files met: the nine visible ones; the empty file counts as not downloaded.
  EXPECT_EQ(result->itemsSeen, 9);
  // Of the nine files five are items, one is empty and one is local only. The other two,
  // cloudish.txt and unknown.txt, are seen but raise no further counter.
  EXPECT_EQ(result->notDownloaded, 1);
  EXPECT_EQ(result->localOnly, 1);
  EXPECT_EQ(result->unreadable, 0);
  // Skipped entries must be dropped before the source is asked, not filtered out of the result
  // afterwards.
  EXPECT_FALSE(f.source.wasRead(f.root + "/.hidden.txt"));
  EXPECT_FALSE(f.source.wasRead(f.root + "/.secret/inside.txt"));
  EXPECT_FALSE(f.source.wasRead(f.root + "/link.txt"));
  EXPECT_FALSE(f.source.wasRead(plainFolder));
}

TEST(CloudScan, PackageIsOneItemWithSummedSizeAndLatestUse) {
  Fixture f;
  const std::string package = f.root + "/Album.photoslibrary";
  const std::string a = f.file("Album.photoslibrary/a.bin", std::string(5000, 'a'));
  const std::string hidden = f.file("Album.photoslibrary/.thumbs/b.bin", std::string(9000, 'b'));
  const std::string c = f.file("Album.photoslibrary/deep/c.bin", "c");
  setTimes(a, 1000, 1000);
  // The latest use sits on the hidden file, and in its access time rather than its modification
  // time. Hidden files are left out of a walk, but inside a package they count for both size and
  // last use.
  setTimes(hidden, 5000, 2000);
  setTimes(c, 3000, 3000);
  f.source.setPackage(package);
  f.source.set(package, bltest::syncedValues());
  // If the walk entered the package, this value would show up as a second item, one that waits for
  // upload.
  f.source.set(c, bltest::syncedValues(D::current, false)); // never read: inside a package

  const auto usage = CloudFiles::packageUsage(package, f.source);
  EXPECT_EQ(usage.bytes, blocksOf(a) + blocksOf(hidden) + blocksOf(c));
  EXPECT_EQ(usage.lastUsed, 5000.0);

  const auto result = f.walk();
  ASSERT_TRUE(result);
  ASSERT_EQ(result->items.size(), 1u);
  const CloudItem &got = result->items[0];
  EXPECT_EQ(got.url, package);
  EXPECT_EQ(got.relativePath, "Album.photoslibrary");
  EXPECT_TRUE(got.isPackage);
  // The walk must report the same sum as the direct call above, so both have to treat the
  // package's content alike.
  EXPECT_EQ(got.allocatedSize, usage.bytes);
  EXPECT_EQ(got.lastUsed, 5000.0);
  EXPECT_EQ(got.state, State::evictable);
  EXPECT_EQ(result->itemsSeen, 1);
  EXPECT_FALSE(f.source.wasRead(c));
}

TEST(CloudScan, DatalessFolderAndEmptyPackageCountAsNotDownloaded) {
  Fixture f;
  const std::string dataless = f.root + "/OnlyInCloud";
  // The file inside exists and has synced values, so the dataless mark on its folder is the only
  // thing that keeps it from becoming an item.
  f.synced("OnlyInCloud/inside.txt");
  f.source.setDataless(dataless);
  const std::string emptyPackage = f.root + "/Empty.pages";
  // The package holds a subfolder but no file, so its summed size is zero and it is treated like
  // an empty file.
  bltest::makeDirs(emptyPackage + "/sub");
  f.source.setPackage(emptyPackage);
  const std::string datalessPackage = f.root + "/Gone.key";
  f.file("Gone.key/data", "data");
  f.source.setPackage(datalessPackage);
  f.source.setDataless(datalessPackage);

  const auto result = f.walk();
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->items.empty());
  // Dataless folders, packages too, are no items; the empty package is one.
  EXPECT_EQ(result->itemsSeen, 1);
  // The three are OnlyInCloud, Empty.pages and Gone.key.
  EXPECT_EQ(result->notDownloaded, 3);
  EXPECT_FALSE(f.source.wasRead(dataless + "/inside.txt"));
  // There are four bytes on disk below this package, but the dataless mark is tested first and the
  // content is not summed. A missing path gives zero too, not an error.
  EXPECT_EQ(CloudFiles::packageUsage(datalessPackage, f.source).bytes, 0);
  EXPECT_EQ(CloudFiles::packageUsage(f.root + "/missing", f.source).bytes, 0);
}

TEST(CloudScan, LastUseIsTheLatestOfAccessModificationAndAttribute) {
  TempDir dir;
  const std::string path = dir / "f";
  bltest::writeFile(path, "x");
  // The file's own times are real, yet lastUseDate must go by the times passed to it: the last row
  // passes none and expects none, although the file has both.
  setTimes(path, 2000, 1000);
  if (!setLastUsed(path, lastUsedBytes(1, 0)))
    GTEST_SKIP() << "the temp file system keeps no user extended attributes (errno " << errno
                 << ")";
  struct Row {
    std::string what;
    std::string attribute; // empty: none
    std::optional<double> access, modification, expected;
  };
  // The first row adds both halves of the attribute: 3000 seconds and 500,000,000 nanoseconds make
  // 3000.5. The short row holds the seconds 3000, which would win if eight bytes were accepted.
  // Seconds of zero or less void the attribute, whatever its nanoseconds are.
  const std::vector<Row> rows = {
      {"attribute is latest", lastUsedBytes(3000, 500000000), 2000.0, 1000.0, 3000.5},
      {"access is latest", lastUsedBytes(1500, 0), 2000.0, 1000.0, 2000.0},
      {"eight bytes ignored", lastUsedBytes(3000, 0).substr(0, 8), 2000.0, 1000.0, 2000.0},
      {"zero seconds ignored", lastUsedBytes(0, 900), std::nullopt, 1000.0, 1000.0},
      {"negative seconds ignored", lastUsedBytes(-5, 0), std::nullopt, std::nullopt, std::nullopt},
      {"attribute alone", lastUsedBytes(42, 0), std::nullopt, std::nullopt, 42.0},
      {"nothing at all", "", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    ::lremovexattr(path.c_str(), CloudFiles::lastUsedAttribute);
    // The removal above keeps one row's attribute from leaking into the next. Its result is
    // ignored, as there may be nothing to remove.
    if (!row.attribute.empty()) {
      ASSERT_TRUE(setLastUsed(path, row.attribute));
    }
    EXPECT_EQ(CloudFiles::lastUseDate(path, row.access, row.modification), row.expected);
  }
}

TEST(CloudScan, ProgressBeforeEveryFiveThousandthEntryAndAfterEnumeration) {
  Fixture f;
  // 12,000 entries: 11,999 empty files and one that holds bytes.
  for (int i = 0; i < 11999; ++i) {
    // Counting from 100000 gives all names the same length, so they sort in number order, and
    // zz-full.bin sorts after them.
    const int fd = ::open((f.root + "/f" + std::to_string(100000 + i)).c_str(),
                          O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  const std::string full = f.file("zz-full.bin", "bytes");
  std::vector<std::pair<int, int64_t>> calls;
  const auto result = f.walk(
      [&](const CloudScanProgress &p) { calls.emplace_back(p.itemsSeen, p.downloadedBytes); });
  ASSERT_TRUE(result);
  // The call comes before the entry is counted, so entry 5000 reports 4999 and entry 10,000
  // reports 9999. The last call follows the whole enumeration, and only it has met the one file
  // with bytes.
  const std::vector<std::pair<int, int64_t>> expected = {
      {4999, 0}, {9999, 0}, {12000, blocksOf(full)}};
  EXPECT_EQ(calls, expected);
  // None of these files has sync values, yet the empty ones do not count as local only: the size
  // is judged before the sync state.
  EXPECT_EQ(result->notDownloaded, 11999);
  EXPECT_EQ(result->localOnly, 1);
}

TEST(CloudScan, StopTestEvery128EntriesAfterEnumerationAndPerChunk) {
  struct Row {
    const char *what;
    int files;
    int stopAtCall; // the call that answers true
    int expectedCalls;
  };
  // With 300 files the first two calls fall on entries 128 and 256. With 127 files no entry
  // reaches the interval, so the first call is the one after the enumeration. With 60 files that
  // call answers false, and the second one comes before the first chunk.
  const std::vector<Row> rows = {
      {"at entry 128", 300, 1, 1},
      {"at entry 256", 300, 2, 2},
      {"after the enumeration", 127, 1, 1},
      {"before the first chunk of the status pass", 60, 2, 2},
      {"never", 128, 0, 4}, // entry 128, after enumeration, two chunks on two workers
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    Fixture f;
    for (int i = 0; i < row.files; ++i)
      f.synced("f" + std::to_string(1000 + i));
    // The status pass calls the stop test from its worker threads, so the counter has to be
    // atomic.
    std::atomic<int> calls{0};
    const auto result = CloudFiles::scan(
        {f.root, CloudProvider::other, {CloudRoot::Kind::Case::fileProvider, "x"}, "x", {}},
        f.source, [&] { return ++calls == row.stopAtCall; });
    // A stopped scan gives no value at all, never a partial list. In the last row stopAtCall is 0,
    // which the counter never equals because it is raised before the comparison.
    EXPECT_EQ(result.has_value(), row.stopAtCall == 0);
    EXPECT_EQ(calls.load(), row.expectedCalls);
  }
}

TEST(CloudScan, StatusPassUsesAtMostFourWorkersAndReadsEveryCandidate) {
  Fixture f;
  for (int i = 0; i < 600; ++i)
    f.synced("f" + std::to_string(1000 + i));
  const auto result = f.walk();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->items.size(), 600u);
  // Only an upper bound can be checked, since the scheduler decides how many workers get to read.
  // The item count and states show that no candidate was lost between them.
  EXPECT_LE(f.source.readingThreads(), 4u);
  for (const CloudItem &got : result->items)
    EXPECT_EQ(got.state, State::evictable);
}

TEST(CloudScan, ScanSortsLargestFirstAndKeepsWalkOrderForEqualSizes) {
  Fixture f;
  // The small files are written out of order, so a.txt before b.txt in the result must come from
  // the walk and not from creation time.
  f.synced("b.txt");
  f.synced("a.txt");
  f.synced("m/big.bin", bltest::syncedValues(), std::string(50000, 'x'));
  f.synced("c.txt");
  // The root is given as the folder's own path, not the resolved f.root under which the values are
  // registered. The scan must find the values all the same and hand the root back unchanged.
  const CloudRoot root{
      f.dir.path(), CloudProvider::other, {CloudRoot::Kind::Case::fileProvider, "x"}, "x", {}};
  const auto scan = CloudFiles::scan(root, f.source, [] { return false; });
  ASSERT_TRUE(scan);
  EXPECT_EQ(relativePaths(scan->items),
            (std::vector<std::string>{"m/big.bin", "a.txt", "b.txt", "c.txt"}));
  EXPECT_EQ(scan->root, root);
  EXPECT_EQ(scan->itemsSeen, 4);
  EXPECT_GE(scan->duration, 0);

  // The three items of size 5 stay in the order given, x, z, w. That is not alphabetical, so the
  // sort has to be stable and must not break ties by path.
  const CloudScan direct = scanOf({item("x", 5, State::evictable), item("y", 9, State::conflict),
                                   item("z", 5, State::evictable), item("w", 5, State::evictable)});
  EXPECT_EQ(relativePaths(direct.items), (std::vector<std::string>{"y", "x", "z", "w"}));
}

// The modes let any user reach open/a.txt, because the user nobody needs search permission on the
// folders above it. Only closed is locked, and it must cost one count without ending the walk.
TEST(CloudScan, UnlistableFolderIsCountedAndTheWalkGoesOn) {
  Fixture f;
  f.synced("open/a.txt");
  f.synced("closed/b.txt");
  ::chmod(f.dir.path().c_str(), 0755);
  ::chmod((f.root + "/open").c_str(), 0755);
  ::chmod((f.root + "/open/a.txt").c_str(), 0644);
  ::chmod((f.root + "/closed").c_str(), 0);
  if (::geteuid() != 0) {
    const auto result = f.walk();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->unreadable, 1);
    EXPECT_EQ(relativePaths(result->items), std::vector<std::string>{"open/a.txt"});
    return;
  }
  // Root reads every folder: walk as nobody in a child.
  const auto answer = bltest::asNobody([&] {
    const auto result = f.walk();
    // Failures recorded by the test library in a child process do not reach the parent, so the
    // child boils its checks down to a single yes or no.
    return result && result->unreadable == 1 && result->items.size() == 1 &&
           result->items[0].relativePath == "open/a.txt";
  });
  if (!answer)
    GTEST_SKIP() << "needs root to drop to the user nobody";
  EXPECT_TRUE(*answer);
}

TEST(CloudScan, SummaryConsidersItemsByDaysAndTotalsByState) {
  const double now = 100 * 86400.0;
  // Without a day limit the evictable items sum to 700 + 300 + 1000 + 400 + 1000 = 3400. With 30
  // days Docs/c.pdf, used one day ago, drops out and leaves 2400, while Photos/b.jpg stays because
  // it was never used.
  const CloudScan scan = scanOf({
      item("Photos/2019/a.jpg", 700, State::evictable, now - 31 * 86400.0),
      item("Photos/b.jpg", 300, State::evictable),
      item("Docs/c.pdf", 1000, State::evictable, now - 1 * 86400.0),
      item("root.bin", 400, State::evictable, now - 40 * 86400.0),
      item("Music/d.mp3", 500, State::waitingForUpload),
      item("Music/e.mp3", 200, State::conflict, now - 50 * 86400.0),
      item("Zed/f", 1000, State::evictable, now - 60 * 86400.0),
  });
  struct Row {
    std::optional<int> days;
    int64_t evictableBytes;
    int evictableCount, waitingCount, conflictCount;
    int64_t rootBytes;
    std::vector<CloudSummary::Folder> folders;
    std::vector<std::string> largest;
  };
  // The folders tie at 1000 bytes, Photos as 700 + 300, and are then ordered by name. Files in the
  // root have their own total and form no folder, and Music is missing because it holds nothing
  // evictable. Docs/c.pdf and Zed/f tie as well and are ordered by path.
  const std::vector<Row> rows = {
      {std::nullopt,
       3400,
       5,
       1,
       1,
       400,
       {{"Docs", "/r/Docs", 1000, 1}, {"Photos", "/r/Photos", 1000, 2}, {"Zed", "/r/Zed", 1000, 1}},
       {"Docs/c.pdf", "Zed/f", "Photos/2019/a.jpg"}},
      {30,
       2400,
       4,
       1,
       1,
       400,
       {{"Photos", "/r/Photos", 1000, 2}, {"Zed", "/r/Zed", 1000, 1}},
       {"Zed/f", "Photos/2019/a.jpg", "root.bin"}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.days.value_or(-1));
    const CloudSummary s = scan.summary(row.days, now, 8, 3);
    EXPECT_EQ(s.evictableBytes, row.evictableBytes);
    EXPECT_EQ(s.evictableCount, row.evictableCount);
    EXPECT_EQ(s.waitingForUploadBytes, 500);
    EXPECT_EQ(s.waitingForUploadCount, row.waitingCount);
    EXPECT_EQ(s.conflictCount, row.conflictCount);
    EXPECT_EQ(s.rootFilesBytes, row.rootBytes);
    EXPECT_EQ(s.rootFilesCount, 1);
    EXPECT_EQ(s.topFolders, row.folders);
    EXPECT_EQ(relativePaths(s.largestFiles), row.largest);
  }
}

TEST(CloudScan, SummaryMaximaCutTheListsAndNegativeCountsAsZero) {
  const CloudScan scan =
      scanOf({item("B/x", 10, State::evictable), item("A/y", 10, State::evictable),
              item("C/z", 5, State::evictable)});
  struct Row {
    int folders, files;
    std::vector<std::string> folderNames, fileNames;
  };
  const std::vector<Row> rows = {
      {2, 2, {"A", "B"}, {"A/y", "B/x"}},
      {0, 0, {}, {}},
      {-3, -1, {}, {}},
      {10, 10, {"A", "B", "C"}, {"A/y", "B/x", "C/z"}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.folders);
    // Without a day limit the current time plays no part, so 0 will do.
    const CloudSummary s = scan.summary(std::nullopt, 0, row.folders, row.files);
    std::vector<std::string> names;
    for (const auto &folder : s.topFolders)
      names.push_back(folder.name);
    EXPECT_EQ(names, row.folderNames);
    EXPECT_EQ(relativePaths(s.largestFiles), row.fileNames);
    // The maxima shorten the two lists only. The totals still cover all three items, even when
    // both lists are empty.
    EXPECT_EQ(s.evictableCount, 3);
  }
}

TEST(CloudScan, LargestFilesTiedAtTheCutAreChosenByPath) {
  const CloudScan scan =
      scanOf({item("Z/a", 10, State::evictable), item("Y/b", 10, State::evictable),
              item("big", 20, State::evictable), item("X/c", 10, State::evictable),
              item("small", 5, State::evictable)});
  // The scan keeps the tied items as given, Z/a, Y/b, X/c, so simply taking the first two would
  // return Z/a. The order by path has to be applied before the cut.
  EXPECT_EQ(relativePaths(scan.summary(std::nullopt, 0, 8, 2).largestFiles),
            (std::vector<std::string>{"big", "X/c"}));
  EXPECT_EQ(relativePaths(scan.summary(std::nullopt, 0, 8, 4).largestFiles),
            (std::vector<std::string>{"big", "X/c", "Y/b", "Z/a"}));
}

TEST(CloudScan, SelectionByStateDaysAndTopFolder) {
  const double now = 100 * 86400.0;
  const CloudScan scan = scanOf({
      item("Photos/a.jpg", 900, State::evictable, now - 31 * 86400.0),
      item("root.bin", 800, State::evictable),
      item("Photos/b.jpg", 700, State::evictable, now - 86400.0),
      item("Photos/c.jpg", 600, State::waitingForUpload),
      item("Docs/d.pdf", 500, State::conflict),
      item("top.txt", 400, State::evictable, now - 86400.0),
  });
  // No folder means items from anywhere, an empty name means only files directly in the root, and
  // any other name means that top folder.
  struct Row {
    std::optional<std::string> folder;
    std::optional<int> days;
    std::vector<std::string> urls;
  };
  // The urls keep the scan's order, largest first. Docs exists but holds only a conflict, so it
  // gives an empty list just like the unknown folder Nope.
  const std::vector<Row> rows = {
      {std::nullopt,
       std::nullopt,
       {"/r/Photos/a.jpg", "/r/root.bin", "/r/Photos/b.jpg", "/r/top.txt"}},
      {std::nullopt, 30, {"/r/Photos/a.jpg", "/r/root.bin"}},
      {"Photos", std::nullopt, {"/r/Photos/a.jpg", "/r/Photos/b.jpg"}},
      {"Photos", 30, {"/r/Photos/a.jpg"}},
      {"", std::nullopt, {"/r/root.bin", "/r/top.txt"}},
      {"", 30, {"/r/root.bin"}},
      {"Docs", std::nullopt, {}},
      {"Nope", std::nullopt, {}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.folder.value_or("(none)") + " " + std::to_string(row.days.value_or(-1)));
    EXPECT_EQ(scan.evictableURLs(row.folder, row.days, now), row.urls);
  }
}

TEST(CloudScan, UnusedMeansNeverUsedOrBeforeTheCutOff) {
  const double now = 1000 * 86400.0;
  EXPECT_TRUE(item("a", 1, State::evictable).isUnused(30, now));
  EXPECT_TRUE(item("a", 1, State::evictable, now - 31 * 86400.0).isUnused(30, now));
  EXPECT_FALSE(item("a", 1, State::evictable, now - 86400.0).isUnused(30, now));
  // The cut-off is 1000 - 30 = 970 days, or 83,808,000 seconds. A last use exactly on it still
  // counts as used, so the comparison has to be strict.
  EXPECT_FALSE(item("a", 1, State::evictable, now - 30 * 86400.0).isUnused(30, now));
}

TEST(CloudScan, LiveInspectorReadsSizesAndGivesNoStatusForLinksOrMissingItems) {
  Fixture f;
  const std::string plain = f.file("plain.bin", std::string(6000, 'p'));
  const std::string folder = f.root + "/folder";
  bltest::makeDirs(folder);
  const std::string package = f.root + "/Doc.pages";
  const std::string inside = f.file("Doc.pages/x", std::string(9000, 'x'));
  f.source.setPackage(package);
  ASSERT_EQ(::symlink(plain.c_str(), (f.root + "/link").c_str()), 0);
  LiveCloudInspector inspector(f.source);

  EXPECT_EQ(inspector.status(f.root + "/link"), std::nullopt);
  EXPECT_EQ(inspector.status(f.root + "/missing"), std::nullopt);
  // A file the source knows nothing about still gets a status, with its download marked current
  // and its size filled in. Only the verdict tells that it is no cloud item.
  const CloudItemStatus local{
      false,          CloudItemStatus::Download::current, false, false, false, false, false,
      blocksOf(plain)};
  EXPECT_EQ(inspector.status(plain), local);
  EXPECT_EQ(inspector.status(plain)->verdict(), CloudItemStatus::Verdict::notCloudItem);
  // A plain folder reports zero and is not summed. The package below is also a folder on disk, but
  // it reports the size of its content.
  EXPECT_EQ(inspector.status(folder)->allocatedSize, 0);
  EXPECT_TRUE(inspector.status(folder)->isDirectory);
  EXPECT_EQ(inspector.status(package)->allocatedSize, blocksOf(inside));
  EXPECT_TRUE(inspector.status(package)->isPackage);

  // The same inspector must see the change at once, so it may not keep earlier answers. A copy
  // that is on disk but outdated remains evictable.
  f.source.set(plain, bltest::syncedValues(D::downloaded));
  EXPECT_EQ(inspector.status(plain)->verdict(), CloudItemStatus::Verdict::evictable);
  EXPECT_EQ(inspector.status(plain)->download, CloudItemStatus::Download::outdated);
}

TEST(CloudScan, LiveInspectorListsOnlyEvictableItemsOfAFolder) {
  Fixture f;
  const std::string a = f.synced("Box/a.txt");
  f.synced("Box/wait.txt", bltest::syncedValues(D::current, false));
  const std::string b = f.synced("Box/sub/b.txt");
  f.file("Box/local.txt");
  LiveCloudInspector inspector(f.source);
  // The search goes down into subfolders and returns full paths, here in path order. The file not
  // yet uploaded and the local one are left out, and a missing folder gives an empty list.
  EXPECT_EQ(inspector.evictableItems(f.root + "/Box"), (std::vector<std::string>{a, b}));
  EXPECT_TRUE(inspector.evictableItems(f.root + "/missing").empty());
}

TEST(CloudScan, OnLinuxNothingIsSyncedSoEveryFileIsLocalOnly) {
  Fixture f;
  f.file("a.txt");
  f.file("dir/b.txt");
  // This case uses the platform's own source in place of the fake one, so no sync values are
  // registered for either file.
  const auto result = CloudFiles::walk(f.root, liveUbiquitySource(), {}, [] { return false; });
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->items.empty());
  EXPECT_EQ(result->itemsSeen, 2);
  EXPECT_EQ(result->localOnly, 2);
}
