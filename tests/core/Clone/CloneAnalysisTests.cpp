/*
 * Checks which files the duplicate analysis groups, skips, reads and counts, on a real XFS volume,
 * with one test on ext4. Files are made with known equal or differing bytes, then either analyze()
 * works on a finished scan tree or scan() walks the given roots itself. The report's counters show
 * how far each candidate got: inspected, sampled at head and tail, or hashed in full. Later tests
 * use the progress callback as a hook to change files between two stages and require that no group
 * holds a file that differs.
 */
#include "CloneAnalysis.h"
#include "CloneDetection.h"

#include "CloneVolume.h"
#include "DiskScanner.h"
#include "ScanTree.h"
#include "platform/ChildProcess.h"
#include "platform/FileSystem.h"
#include "support/AsNobody.h"
#include "support/LoopVolume.h"
#include "support/TempDir.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace baylark::CloneDedupe;
using baylark::OnProgress;
using bltest::VolumeType;

// The tests rely on equal arguments giving equal bytes, and use a seed of their own for files
// meant to differ throughout.
std::string content(size_t size, char seed) { return bltest::patternedBytes(size, seed, 7); }

// A reason that never occurred has no entry in the map and counts as zero.
int64_t skipped(const DedupeReport &report, SkipReason reason) {
  const auto it = report.skipped.find(reason);
  return it == report.skipped.end() ? 0 : it->second;
}

// Failure is recorded with EXPECT, since gtest's ASSERT cannot be used in a function that returns
// a value; callers check the text they get. Trailing newlines are cut so that the output can serve
// as an argument to the next command.
std::string run(const std::string &tool, std::vector<std::string> arguments) {
  baylark::ProcessRequest request;
  request.executable = tool;
  request.arguments = std::move(arguments);
  request.timeoutSeconds = 30;
  int error = 0;
  const auto result = baylark::runProcess(request, &error);
  EXPECT_TRUE(result && result->status == 0) << tool << ": " << (result ? result->output : "");
  std::string out = result ? result->output : "";
  while (!out.empty() && out.back() == '\n')
    out.pop_back();
  return out;
}

// The paths of a group's files, sorted.
std::vector<std::string> pathsOf(const DuplicateGroup &group) {
  // Sorted so that a comparison does not depend on which copy the group puts first.
  auto paths = group.allPaths();
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Every progress report of a run, from whichever thread gives it.
class ProgressLog {
public:
  // The callback keeps a pointer to this log, so the log must outlive the run it is given to.
  OnProgress<Progress> callback() {
    return [this](const Progress &p) {
      std::lock_guard guard(lock_);
      reports_.push_back(p);
    };
  }
  // The phases reported, each once where it is reported several times in a row.
  std::vector<Progress::Phase> phases() const {
    std::lock_guard guard(lock_);
    std::vector<Progress::Phase> phases;
    for (const auto &p : reports_)
      if (phases.empty() || phases.back() != p.phase)
        phases.push_back(p.phase);
    return phases;
  }
  // Returns a copy made under the lock, which the caller can go through without holding it.
  std::vector<Progress> reports() const {
    std::lock_guard guard(lock_);
    return reports_;
  }

private:
  // Mutable so that the const readers can lock it too.
  mutable std::mutex lock_;
  std::vector<Progress> reports_;
};

std::shared_ptr<baylark::ScanTree> scanTree(const std::string &path) {
  return baylark::DiskScanner::scan(path, 2);
}

// A progress callback that runs `action` once, at the first report that `when` accepts. The
// reports of a phase change come from the run's own thread between its stages.
OnProgress<Progress> onceAt(std::function<bool(const Progress &)> when,
                            std::function<void()> action) {
  // The flag is shared by every copy of the callback, and exchange() lets a single thread win, so
  // the action runs once even when reports arrive together. The condition is tested first, so a
  // report it rejects does not use up the one run.
  auto done = std::make_shared<std::atomic<bool>>(false);
  return [=](const Progress &p) {
    if (when(p) && !done->exchange(true))
      action();
  };
}
// Candidates collected, none inspected yet.
bool beforeInspection(const Progress &p) { return p.phase == Progress::Phase::comparing; }
// Every candidate inspected, no content read yet.
bool afterInspection(const Progress &p) { return p.phase == Progress::Phase::hashing; }
// Head and tail samples taken, no full read begun.
bool beforeFullReads(const Progress &p) {
  // The phase alone would also match the report made when hashing begins, before the samples. A
  // known byte total marks the later point.
  return p.phase == Progress::Phase::hashing && p.bytesTotal > 0;
}

// Writes `data` to a new file beside `path` and renames it over `path`: another file in its place.
void replaceFile(const std::string &path, const std::string &data) {
  // The new file lies in the same folder, so the rename stays on one volume and swaps the file in
  // a single step. The path then leads to another inode, which a write in place would not do.
  bltest::writeFile(path + ".new", data);
  ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
}

class CloneAnalysisVolume : public bltest::XfsVolumeTest {};

// Follows one run from start to end: two true copies, one near copy that only a full read can
// reject, and one file too small to be a candidate.
TEST_F(CloneAnalysisVolume, AnalyzeGroupsTheCopiesInAFinishedScanTree) {
  const std::string data = content(1200000, 31);
  bltest::writeFile(at("one/a.bin"), data);
  bltest::writeFile(at("two/b.bin"), data);
  std::string middle = data;
  middle[600000] ^= 1; // same head and tail: only the full read tells it apart
  bltest::writeFile(at("two/other.bin"), middle);
  bltest::writeFile(at("two/small.bin"), data.substr(0, 5000));
  const auto tree = scanTree(folder_);
  ASSERT_TRUE(tree);
  // Kept to show at the end that the analysis added no nodes to the tree.
  const int nodes = tree->count();
  ProgressLog log;
  const auto report = analyze(*tree, 0, defaultMinimumBytes, {}, {}, log.callback());
  ASSERT_EQ(report.groups.size(), 1u);
  const auto &group = report.groups[0];
  EXPECT_EQ(pathsOf(group), (std::vector<std::string>{at("one/a.bin"), at("two/b.bin")}));
  EXPECT_EQ(group.size, 1200000u);
  EXPECT_EQ(group.duplicates.size(), 1u);
  EXPECT_GT(group.reclaimableBytes, 0u);
  EXPECT_EQ(report.reclaimableBytes, group.reclaimableBytes);
  // Three and not four: the 5,000-byte file falls below the minimum size and is not counted as
  // examined.
  EXPECT_EQ(report.filesExamined, 3);
  EXPECT_EQ(report.filesHashed, 3);
  // Three files of 1,200,000 bytes. The near copy is read to its end as well, because its samples
  // match the others.
  EXPECT_EQ(report.bytesHashed, 3600000u);
  EXPECT_TRUE(report.skipped.empty());
  EXPECT_FALSE(report.wasCancelled);
  EXPECT_EQ(report.minimumBytes, defaultMinimumBytes);
  // No scanning is reported: the first report is the comparison, the last the end.
  const auto phases = log.phases();
  ASSERT_FALSE(phases.empty());
  EXPECT_EQ(phases.front(), Progress::Phase::comparing);
  EXPECT_EQ(phases.back(), Progress::Phase::finished);
  for (const auto &p : log.reports())
    EXPECT_EQ(p.filesScanned, 0u);
  EXPECT_EQ(tree->count(), nodes) << "the tree is only read";
}

TEST_F(CloneAnalysisVolume, AnalyzeLooksOnlyBelowTheGivenNode) {
  const std::string data = content(1200000, 32);
  bltest::writeFile(at("one/a"), data);
  bltest::writeFile(at("one/b"), data);
  bltest::writeFile(at("two/c"), data);
  const auto tree = scanTree(folder_);
  ASSERT_TRUE(tree);
  const auto one = tree->find(at("one"));
  ASSERT_TRUE(one);
  // The second argument is the node to start from; 0 is the root of the tree. The copy in two/
  // lies outside this start and must not appear.
  const auto inOne = analyze(*tree, *one);
  ASSERT_EQ(inOne.groups.size(), 1u);
  EXPECT_EQ(pathsOf(inOne.groups[0]), (std::vector<std::string>{at("one/a"), at("one/b")}));
  EXPECT_EQ(inOne.filesExamined, 2);

  const auto whole = analyze(*tree, 0);
  ASSERT_EQ(whole.groups.size(), 1u);
  EXPECT_EQ(pathsOf(whole.groups[0]),
            (std::vector<std::string>{at("one/a"), at("one/b"), at("two/c")}));

  // A file node is one candidate: alone, it is never even read.
  const auto file = tree->find(at("two/c"));
  ASSERT_TRUE(file);
  const auto alone = analyze(*tree, *file);
  EXPECT_TRUE(alone.groups.empty());
  EXPECT_EQ(alone.filesExamined, 1);
  // With no other file of its size there is nothing to compare it with, so reading it would be
  // wasted work.
  EXPECT_EQ(alone.filesHashed, 0);
  EXPECT_TRUE(alone.skipped.empty());
  EXPECT_FALSE(alone.wasCancelled);
}

// The phases are reported even when there is nothing to do, so a progress display can count on
// seeing the end.
TEST_F(CloneAnalysisVolume, AnalyzeOfAnEmptyFolderReportsNoGroupAfterEveryPhase) {
  bltest::makeDirs(at("empty"));
  const auto tree = scanTree(at("empty"));
  ASSERT_TRUE(tree);
  ProgressLog log;
  const auto report = analyze(*tree, 0, defaultMinimumBytes, {}, {}, log.callback());
  EXPECT_TRUE(report.groups.empty());
  EXPECT_EQ(report.reclaimableBytes, 0u);
  EXPECT_EQ(report.filesExamined, 0);
  EXPECT_EQ(report.filesHashed, 0);
  EXPECT_TRUE(report.skipped.empty());
  EXPECT_FALSE(report.wasCancelled);
  EXPECT_EQ(log.phases(),
            (std::vector<Progress::Phase>{Progress::Phase::comparing, Progress::Phase::hashing,
                                          Progress::Phase::finished}));
}

TEST_F(CloneAnalysisVolume, AnalyzeCancelledComesBackMarkedAndWithoutGroups) {
  for (const char *name : {"a", "b", "c"})
    bltest::writeFile(at(name), content(1200000, 33));
  const auto tree = scanTree(folder_);
  ASSERT_TRUE(tree);
  ProgressLog log;
  // The cancel check says yes from the very first call, yet the candidates are still counted and
  // the finished phase is still reported.
  const auto report = analyze(
      *tree, 0, defaultMinimumBytes, {}, [] { return true; }, log.callback());
  EXPECT_TRUE(report.wasCancelled);
  EXPECT_TRUE(report.groups.empty());
  EXPECT_EQ(report.reclaimableBytes, 0u);
  EXPECT_EQ(report.filesExamined, 3);
  EXPECT_EQ(report.filesHashed, 0);
  ASSERT_FALSE(log.phases().empty());
  EXPECT_EQ(log.phases().back(), Progress::Phase::finished);
}

TEST_F(CloneAnalysisVolume, AnalyzeCountsAnExcludedOrTrashFolderOnce) {
  const std::string data = content(1200000, 34);
  bltest::writeFile(at("kept/a"), data);
  bltest::writeFile(at("kept/b"), data);
  bltest::writeFile(at(".Trash-0/files/c"), data);
  bltest::writeFile(at(".Trash-0/files/d"), data);
  const auto tree = scanTree(folder_);
  ASSERT_TRUE(tree);
  // Each of the two folders holds a pair of copies that would otherwise form a group. They count
  // once per folder, not once per file, because the analysis does not go into them.
  const auto report = analyze(*tree, 0, defaultMinimumBytes, {at("kept")});
  EXPECT_TRUE(report.groups.empty());
  EXPECT_EQ(report.filesExamined, 0);
  EXPECT_EQ(skipped(report, SkipReason::excluded), 1);
  EXPECT_EQ(skipped(report, SkipReason::trash), 1);
  EXPECT_FALSE(report.wasCancelled);
  // Started at the excluded folder itself: that folder is the one count.
  const auto kept = tree->find(at("kept"));
  ASSERT_TRUE(kept);
  const auto below = analyze(*tree, *kept, defaultMinimumBytes, {at("kept")});
  EXPECT_TRUE(below.groups.empty());
  EXPECT_EQ(below.filesExamined, 0);
  EXPECT_EQ(skipped(below, SkipReason::excluded), 1);
}

// The plain case through scan(), which does its own walk and needs no tree.
TEST_F(CloneAnalysisVolume, TwoIdenticalFilesMakeOneGroup) {
  const std::string data = content(5000000, 1);
  bltest::writeFile(at("one/movie.mkv"), data);
  bltest::writeFile(at("two/movie copy.mkv"), data);
  std::vector<Progress::Phase> phases;
  const auto report = scan({folder_}, defaultMinimumBytes, {}, {},
                           [&](const Progress &p) { phases.push_back(p.phase); });
  ASSERT_EQ(report.groups.size(), 1u);
  const auto &group = report.groups[0];
  EXPECT_EQ(group.duplicates.size(), 1u);
  EXPECT_EQ(group.size, 5000000u);
  EXPECT_EQ(report.filesHashed, 2);
  // Two files of 5,000,000 bytes, each read once.
  EXPECT_EQ(report.bytesHashed, 10000000u);
  EXPECT_GT(group.reclaimableBytes, 4900000u);
  EXPECT_EQ(report.reclaimableBytes, group.reclaimableBytes);
  // A SHA-256 digest has 256 bits, which makes 64 hexadecimal digits.
  EXPECT_EQ(group.sha256.size(), 64u);
  EXPECT_FALSE(report.wasCancelled);
  ASSERT_FALSE(phases.empty());
  EXPECT_EQ(phases.back(), Progress::Phase::finished);
}

TEST_F(CloneAnalysisVolume, SameHeadAndTailButDifferentMiddleIsHashedInFull) {
  std::string data = content(300 * 1024, 2);
  bltest::writeFile(at("a"), data);
  // The changed byte is at 153,600 of 307,200, outside both samples. Both files must therefore be
  // read in full before the difference shows.
  data[150 * 1024] ^= 1;
  bltest::writeFile(at("b"), data);
  // The low minimum of 1,000 bytes lets files of this size take part.
  const auto report = scan({folder_}, 1000);
  EXPECT_TRUE(report.groups.empty());
  EXPECT_EQ(report.filesHashed, 2);
}

// At 100,000 bytes the head and tail samples together cover the whole file, so no further read is
// needed for its full digest.
TEST_F(CloneAnalysisVolume, FilesTheSamplesReadEntirelyCountAsHashed) {
  const std::string data = content(100000, 12);
  bltest::writeFile(at("a"), data);
  bltest::writeFile(at("b"), data);
  std::string other = data;
  other[70000] ^= 1; // beyond the head, inside the tail sample
  bltest::writeFile(at("c"), other);
  const auto report = scan({folder_}, 1000);
  ASSERT_EQ(report.groups.size(), 1u);
  EXPECT_EQ(report.groups[0].fileCount(), 2);
  // Two and not three: the third file's samples already differ, so it drops out before it counts
  // as hashed. The two that remain give 2 × 100,000 bytes.
  EXPECT_EQ(report.filesHashed, 2);
  EXPECT_EQ(report.bytesHashed, 200000u);
}

// Two files sampled together get what each gets alone: equal lengths (whole or not), a missing
// file, a file shorter than the size given.
TEST_F(CloneAnalysisVolume, SamplesOfAPairAreThoseOfEachFile) {
  struct Case {
    size_t size, sizeB;
    bool existsB;
  };
  // Beside equal pairs there is a missing second file, one 10,000 bytes short, and one of 100
  // bytes where 307,200 are announced.
  const std::vector<Case> cases = {
      {100000, 100000, true}, {300 * 1024, 300 * 1024, true}, {5000, 5000, false},
      {100000, 90000, true},  {300 * 1024, 100, true},
  };
  auto &system = baylark::liveCloneSystem();
  for (const auto &c : cases) {
    // The second file is unlinked before it may be written, so the case without one is sure to
    // find nothing there.
    const std::string a = at("a" + std::to_string(c.size)), b = at("b" + std::to_string(c.sizeB));
    ::unlink(b.c_str());
    bltest::writeFile(a, content(c.size, 21));
    if (c.existsB)
      bltest::writeFile(b, content(c.sizeB, 22));
    const auto pair = sampleDigestPair(system, a, b, c.size);
    for (int i = 0; i < 2; ++i) {
      std::optional<Digest> whole;
      // The single-file function is the reference: whatever it gives for a file, digest or none,
      // the pair function must give too.
      const auto alone = sampleDigest(system, i == 0 ? a : b, c.size, &whole);
      EXPECT_EQ(pair[i].digest, alone) << c.size << " " << c.sizeB << " file " << i;
      EXPECT_EQ(pair[i].whole, whole) << c.size << " " << c.sizeB << " file " << i;
    }
    EXPECT_TRUE(pair[0].digest);
    // A whole-file digest comes for free only while the two samples cover the file, that is up to
    // twice the sample size.
    EXPECT_EQ(pair[0].whole.has_value(), c.size <= 2 * sampleBlock);
    // A file shorter than announced still gets a sample digest; only a missing one gets none.
    EXPECT_EQ(pair[1].digest.has_value(), c.existsB);
    // The contents come from different seeds, so this catches a pair function that mixes up its
    // two files.
    EXPECT_NE(pair[0].digest, pair[1].digest);
  }
}

// Drops the file's pages from the cache, then reads its first page back without read-ahead.
void cacheOnlyTheFirstPage(const std::string &path) {
  baylark::UniqueFd fd(::open(path.c_str(), O_RDONLY));
  ASSERT_GE(fd.get(), 0);
  // Pages not yet written back cannot be dropped from the cache, so they are flushed first.
  ASSERT_EQ(::fdatasync(fd.get()), 0);
  ASSERT_EQ(::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_DONTNEED), 0);
  // Random access turns read-ahead off. Without it the read below could pull in far more than the
  // single page wanted.
  ASSERT_EQ(::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_RANDOM), 0);
  char page[4096];
  ASSERT_EQ(::pread(fd.get(), page, sizeof page, 0), 4096);
}

// A read served from the cache alone stops where the cached pages end; the digests must still
// cover every byte.
TEST_F(CloneAnalysisVolume, PartlyCachedFilesAreReadWhole) {
  const std::string data = content(100000, 13);
  bltest::writeFile(at("a"), data);
  bltest::writeFile(at("b"), data);
  cacheOnlyTheFirstPage(at("b"));
  auto &system = baylark::liveCloneSystem();
  std::optional<Digest> wholeA, wholeB;
  const auto a = sampleDigest(system, at("a"), data.size(), &wholeA);
  const auto b = sampleDigest(system, at("b"), data.size(), &wholeB);
  ASSERT_TRUE(a && wholeA);
  EXPECT_EQ(a, b);
  EXPECT_EQ(wholeA, wholeB);
  // The sampling above may have brought the rest of the file into the cache, so the partly cached
  // state is set up afresh.
  cacheOnlyTheFirstPage(at("b"));
  char buffer[65536];
  const int fd = system.openForReading(at("b"));
  ASSERT_GE(fd, 0);
  // With 4,096 bytes cached, the read must still return all 65,536 it was asked for.
  EXPECT_EQ(system.pread(fd, buffer, sizeof buffer, 0), 65536);
  EXPECT_EQ(std::string(buffer, sizeof buffer), data.substr(0, 65536));
  // The file ends here: 100,000 − 65,536 leaves 34,464 bytes, so a short count is right.
  EXPECT_EQ(system.pread(fd, buffer, sizeof buffer, 65536), 100000 - 65536);
  system.closeAfterReading(fd);
}

// Drops the file's pages from the cache.
void dropFromCache(const std::string &path) {
  baylark::UniqueFd fd(::open(path.c_str(), O_RDONLY));
  ASSERT_GE(fd.get(), 0);
  // As above, dirty pages would stay in the cache if they were not written back first.
  ASSERT_EQ(::fdatasync(fd.get()), 0);
  ASSERT_EQ(::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_DONTNEED), 0);
}

// How many of the file's pages are in the page cache, and how many it has.
std::pair<size_t, size_t> cachedPages(const std::string &path) {
  baylark::UniqueFd fd(::open(path.c_str(), O_RDONLY));
  struct stat facts {};
  // An empty file cannot be mapped, since mmap refuses a length of zero.
  if (fd.get() < 0 || ::fstat(fd.get(), &facts) != 0 || facts.st_size == 0)
    return {0, 0};
  const auto size = static_cast<size_t>(facts.st_size);
  void *mapped = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd.get(), 0);
  if (mapped == MAP_FAILED)
    return {0, 0};
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  // One byte per page, rounded up: with 4,096-byte pages, 100,000 bytes take 25 entries.
  std::vector<unsigned char> resident((size + page - 1) / page);
  size_t cached = 0;
  // mincore() reports residency without touching the pages, so measuring does not load them. The
  // lowest bit of each byte is the answer; the other bits are masked off.
  if (::mincore(mapped, size, resident.data()) == 0)
    for (const unsigned char bit : resident)
      cached += bit & 1;
  ::munmap(mapped, size);
  return {cached, resident.size()};
}

// The analysis leaves the pages it read cached for the files it groups, which the sharing reads
// again, and drops them for the files it read for nothing: those whose samples (here the whole
// file) or whose full digest matched no other.
TEST_F(CloneAnalysisVolume, PagesStayCachedForGroupedFilesOnly) {
  // The two sizes take the two ways a file can be ruled out: at 100,000 bytes by its samples, at
  // 307,200 by its full digest.
  for (const size_t size : {size_t{100000}, size_t{300 * 1024}}) {
    SCOPED_TRACE(size);
    const std::string folder = at(std::to_string(size));
    std::string data = content(size, 45);
    bltest::writeFile(folder + "/a", data);
    bltest::writeFile(folder + "/b", data);
    // Flips one bit in the middle, at 50,000 or 153,600, so that c has the size of the others but
    // not their content.
    data[size / 2] ^= 1;
    bltest::writeFile(folder + "/c", data);
    // Writing the files left their pages in the cache. Starting from none makes what is found
    // afterwards the work of the analysis.
    for (const char *name : {"a", "b", "c"})
      dropFromCache(folder + "/" + name);
    const auto report = scan({folder}, 1000);
    ASSERT_EQ(report.groups.size(), 1u);
    for (const char *name : {"a", "b"}) {
      const auto [cached, pages] = cachedPages(folder + "/" + name);
      EXPECT_EQ(cached, pages) << name;
    }
    EXPECT_EQ(cachedPages(folder + "/c").first, 0u);
  }
}

// The last byte lies in the tail sample, so the two files part there and neither is read in full.
TEST_F(CloneAnalysisVolume, DifferentLastByteIsNotHashedInFull) {
  std::string data = content(300 * 1024, 3);
  bltest::writeFile(at("a"), data);
  data.back() ^= 1;
  bltest::writeFile(at("b"), data);
  const auto report = scan({folder_}, 1000);
  EXPECT_TRUE(report.groups.empty());
  EXPECT_EQ(report.filesHashed, 0);
}

TEST_F(CloneAnalysisVolume, ReflinkedCopiesAreAlreadyShared) {
  bltest::writeFile(at("a"), content(2000000, 4));
  auto &system = baylark::liveCloneSystem();
  // The clones are made through this open folder, by a name inside it, so the descriptor has to
  // stay open for both calls.
  const baylark::UniqueFd folder(system.openFolder(folder_));
  ASSERT_EQ(system.cloneFile(at("a"), folder.get(), "b"), 0);
  ASSERT_EQ(system.cloneFile(at("a"), folder.get(), "c"), 0);
  const auto report = scan({folder_});
  EXPECT_TRUE(report.groups.empty());
  // Three files share the same blocks: one stands for them and the other two are counted as
  // already shared, since merging them would free nothing.
  EXPECT_EQ(skipped(report, SkipReason::alreadyShared), 2);
}

TEST_F(CloneAnalysisVolume, RootGivenTwiceCountsEachFileOnce) {
  const std::string data = content(1500000, 5);
  bltest::writeFile(at("a"), data);
  bltest::writeFile(at("b"), data);
  const auto report = scan({folder_, folder_, at("a")});
  ASSERT_EQ(report.groups.size(), 1u);
  EXPECT_EQ(report.groups[0].fileCount(), 2);
  EXPECT_EQ(report.filesHashed, 2);
  // Each time a file is met counts as examined: two from the first root, two from the second and
  // one for the file named itself. The hashing above still handles each file once.
  EXPECT_EQ(report.filesExamined, 5);
}

// More candidates than one inspection block: a file met in two blocks still counts once, and
// duplicates whose candidates lie in different blocks still meet.
TEST_F(CloneAnalysisVolume, ManyCandidatesAcrossInspectionBlocks) {
  // Large enough to spread over several inspection blocks, with every file met twice through the
  // repeated root.
  const int pairs = 350;
  for (int i = 0; i < pairs; ++i) {
    // There are just a few lengths, so many files of the same size must be told apart by content.
    // The number added at the end keeps pairs distinct where the seed repeats: as a char, 0 and
    // 256 are the same.
    const std::string data = content(2000 + i % 3, static_cast<char>(i));
    bltest::writeFile(at("x" + std::to_string(i)), data + std::to_string(i));
    bltest::writeFile(at("y" + std::to_string(i)), data + std::to_string(i));
  }
  const auto report = scan({folder_, folder_}, 1000);
  // 350 pairs make 700 files, and two passes over the root make 1,400 candidates.
  EXPECT_EQ(report.filesExamined, 4 * pairs);
  ASSERT_EQ(report.groups.size(), static_cast<size_t>(pairs));
  for (const auto &group : report.groups)
    EXPECT_EQ(group.fileCount(), 2);
  EXPECT_EQ(report.filesHashed, 2 * pairs);
  EXPECT_TRUE(report.skipped.empty());
}

// a and b are two names of one inode, so merging them would gain nothing. With that file skipped,
// c has no partner left and no group forms, although the bytes are equal.
TEST_F(CloneAnalysisVolume, HardLinksAreSkipped) {
  const std::string data = content(1500000, 6);
  bltest::writeFile(at("a"), data);
  ASSERT_EQ(::link(at("a").c_str(), at("b").c_str()), 0);
  bltest::writeFile(at("c"), data);
  const auto report = scan({folder_});
  EXPECT_TRUE(report.groups.empty());
  EXPECT_GE(skipped(report, SkipReason::hardLinked), 1);
}

TEST_F(CloneAnalysisVolume, CancellingBeforeTheFirstFileCountsEveryCandidate) {
  for (const char *name : {"a", "b", "c"})
    bltest::writeFile(at(name), content(1200000, 7));
  // Cancelled once the walk is over, before the first candidate is inspected.
  std::atomic<bool> cancel{false};
  // The cancel check and the progress callback may run on different threads, hence the atomic.
  // Once set it stays set, because the callback combines the old value with the new.
  const auto report = scan(
      {folder_}, defaultMinimumBytes, {}, [&] { return cancel.load(); },
      [&](const Progress &p) { cancel = cancel || p.phase == Progress::Phase::comparing; });
  EXPECT_TRUE(report.wasCancelled);
  EXPECT_TRUE(report.groups.empty());
  EXPECT_EQ(report.filesExamined, 3);
  EXPECT_EQ(report.filesHashed, 0);
}

TEST_F(CloneAnalysisVolume, BadRootsAreCountedAndLinksNotFollowed) {
  const std::string data = content(1200000, 8);
  bltest::writeFile(at("real/a"), data);
  bltest::writeFile(at("real/b"), data);
  ASSERT_EQ(::symlink(at("real").c_str(), at("link").c_str()), 0);
  ASSERT_EQ(::symlink(at("real/a").c_str(), at("file-link").c_str()), 0);
  // A root that is itself a link is refused, whether it leads to a folder or to a file, and counts
  // like one that does not exist.
  const auto report = scan({at("link"), at("file-link"), at("missing")});
  EXPECT_TRUE(report.groups.empty());
  EXPECT_EQ(skipped(report, SkipReason::unreadable), 3);
  EXPECT_EQ(report.filesExamined, 0);
}

// The link targets are two real copies. Following either the folder link or the file links would
// produce candidates and a group, so zero examined files rules out both.
TEST_F(CloneAnalysisVolume, LinksInsideARootAreNotFollowed) {
  const std::string data = content(1200000, 9);
  bltest::writeFile(at("outside/a"), data);
  bltest::writeFile(at("outside/b"), data);
  bltest::makeDirs(at("root"));
  ASSERT_EQ(::symlink(at("outside").c_str(), at("root/folder-link").c_str()), 0);
  ASSERT_EQ(::symlink(at("outside/a").c_str(), at("root/a-link").c_str()), 0);
  ASSERT_EQ(::symlink(at("outside/b").c_str(), at("root/b-link").c_str()), 0);
  const auto report = scan({at("root")});
  EXPECT_TRUE(report.groups.empty());
  EXPECT_EQ(report.filesExamined, 0);
}

TEST_F(CloneAnalysisVolume, LoopBackingFileReachedByAnotherPathIsAnAttachedImage) {
  bltest::writeFile(at("images/disk.raw"), content(2 << 20, 10));
  bltest::writeFile(at("images/twin.raw"), content(2 << 20, 10));
  // Attaches the file to a free loop device and prints the device's name, which is needed below to
  // detach it.
  const std::string device =
      run("/usr/sbin/losetup", {"--find", "--show", "--read-only", at("images/disk.raw")});
  ASSERT_FALSE(device.empty());
  bltest::TempDir other;
  // The bind mount shows the same files under another path. The path the scan sees thus differs
  // from the one given to losetup, and comparing path text would miss the match.
  ASSERT_EQ(::mount(at("images").c_str(), other.path().c_str(), nullptr, MS_BIND, nullptr), 0);
  const auto report = scan({other.path()});
  ::umount2(other.path().c_str(), MNT_DETACH);
  run("/usr/sbin/losetup", {"--detach", device});
  // One image is in use and is left out, so its twin has nothing to be grouped with.
  EXPECT_EQ(skipped(report, SkipReason::attachedDiskImage), 1);
  EXPECT_TRUE(report.groups.empty());
}

TEST_F(CloneAnalysisVolume, FileRemovedAfterInspectionIsUnreadableAndLeftOut) {
  const std::string data = content(1200000, 35);
  for (const char *name : {"a", "b", "c"})
    bltest::writeFile(at(name), data);
  // The file goes after it was accepted as a candidate but before its content is read, so it must
  // drop out at the read. It stays in the examined count of 3 and is missing from the hashed count
  // of 2.
  const auto report =
      scan({folder_}, defaultMinimumBytes, {}, {},
           onceAt(afterInspection, [&] { ASSERT_EQ(::unlink(at("c").c_str()), 0); }));
  ASSERT_EQ(report.groups.size(), 1u);
  EXPECT_EQ(pathsOf(report.groups[0]), (std::vector<std::string>{at("a"), at("b")}));
  EXPECT_EQ(skipped(report, SkipReason::unreadable), 1);
  EXPECT_EQ(report.filesExamined, 3);
  EXPECT_EQ(report.filesHashed, 2);
  EXPECT_FALSE(report.wasCancelled);
}

// A file shorter at its full read than at its inspection is not grouped, whether its samples
// held all of it or not.
TEST_F(CloneAnalysisVolume, FileShrunkBeforeItsFullReadIsUnreadableAndLeftOut) {
  // Covers both routes: 1,200,000 bytes need a full read after the samples, while 100,000 were
  // already read completely by them.
  for (const size_t size : {size_t{1200000}, size_t{100000}}) {
    SCOPED_TRACE(size);
    const std::string folder = at(std::to_string(size));
    const std::string data = content(size, 36);
    for (const char *name : {"a", "b", "c"})
      bltest::writeFile(folder + "/" + name, data);
    const auto report =
        scan({folder}, 1000, {}, {}, onceAt(beforeFullReads, [&] {
               // Cuts the file to 600,000 or 50,000 bytes.
               ASSERT_EQ(::truncate((folder + "/c").c_str(), static_cast<off_t>(size / 2)), 0);
             }));
    ASSERT_EQ(report.groups.size(), 1u);
    EXPECT_EQ(pathsOf(report.groups[0]), (std::vector<std::string>{folder + "/a", folder + "/b"}));
    EXPECT_EQ(skipped(report, SkipReason::unreadable), 1);
    EXPECT_EQ(report.filesHashed, 2);
    // What may have been read of the shrunken file does not count: the total is 2,400,000 or
    // 200,000, two whole files.
    EXPECT_EQ(report.bytesHashed, 2 * size);
  }
}

// Another file, of the copy's length but other bytes, put in its place after its samples were
// taken: the group holds the copies that are still alike, never the new file.
TEST_F(CloneAnalysisVolume, FileReplacedAfterItsSamplesIsNotGrouped) {
  for (const size_t size : {size_t{1200000}, size_t{100000}}) {
    SCOPED_TRACE(size);
    const std::string folder = at(std::to_string(size));
    const std::string data = content(size, 37);
    for (const char *name : {"a", "b", "c"})
      bltest::writeFile(folder + "/" + name, data);
    std::string other = data;
    // In the large file this byte lies outside the samples, so the full read can find it. In the
    // small one the samples had already given a complete digest of the old file, so the swap has
    // to be noticed by other means than reading on.
    other[size / 2] ^= 1;
    const auto report = scan({folder}, 1000, {}, {},
                             onceAt(beforeFullReads, [&] { replaceFile(folder + "/c", other); }));
    ASSERT_EQ(report.groups.size(), 1u);
    EXPECT_EQ(pathsOf(report.groups[0]), (std::vector<std::string>{folder + "/a", folder + "/b"}));
    EXPECT_FALSE(report.wasCancelled);
  }
}

// A copy written to in place, keeping its size, after its samples were taken. Its modification
// time is set far back first, so that the write gives it another.
TEST_F(CloneAnalysisVolume, FileRewrittenInPlaceAfterItsSamplesIsNotGrouped) {
  for (const size_t size : {size_t{1200000}, size_t{100000}}) {
    SCOPED_TRACE(size);
    const std::string folder = at(std::to_string(size));
    const std::string data = content(size, 43);
    for (const char *name : {"a", "b", "c"}) {
      const std::string path = folder + "/" + name;
      bltest::writeFile(path, data);
      // With a time this far back, the write below is sure to change it. If the file were fresh,
      // the write could fall within the same tick of the file system's clock and leave the time as
      // it was.
      const timespec longAgo[2] = {{1000000000, 0}, {1000000000, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), longAgo, 0), 0);
    }
    const auto report =
        scan({folder}, 1000, {}, {}, onceAt(beforeFullReads, [&] {
               baylark::UniqueFd fd(::open((folder + "/c").c_str(), O_WRONLY));
               ASSERT_GE(fd.get(), 0);
               const char byte = static_cast<char>(data[size / 2] ^ 1);
               // Opened without truncation and overwritten by one byte, the file keeps its inode
               // and its size. Its content and times are what change.
               ASSERT_EQ(::pwrite(fd.get(), &byte, 1, static_cast<off_t>(size / 2)), 1);
             }));
    ASSERT_EQ(report.groups.size(), 1u);
    EXPECT_EQ(pathsOf(report.groups[0]), (std::vector<std::string>{folder + "/a", folder + "/b"}));
    EXPECT_FALSE(report.wasCancelled);
  }
}

// Root reads every file: the copy that loses its read permission is read by an ordinary user.
TEST_F(CloneAnalysisVolume, FileThatLosesItsReadPermissionIsUnreadableAndLeftOut) {
  const passwd *nobody = ::getpwnam("nobody");
  if (::geteuid() != 0 || !nobody)
    GTEST_SKIP() << "needs root and the user nobody";
  const std::string data = content(1200000, 38);
  for (const char *name : {"a", "b", "c"})
    bltest::writeFile(at(name), data);
  // The folder is handed over along with the files. Changing a file's mode takes its owner, so the
  // user needs to own c to remove its permission during the run.
  for (const std::string &path : {folder_, at("a"), at("b"), at("c")})
    ASSERT_EQ(::chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  // The volume's private temp folder lets the user pass through to the mount point.
  const std::string above = baylark::parentFolder(volume_->path());
  // Kept so that the folder's mode can be put back right after the run, before any check can end
  // the test. Mode 0711 lets others pass through without listing what is inside.
  struct stat before {};
  ASSERT_EQ(::stat(above.c_str(), &before), 0);
  ASSERT_EQ(::chmod(above.c_str(), 0711), 0);
  const auto tree = scanTree(folder_);
  ASSERT_TRUE(tree);
  // The checks are folded into one yes or no, which is the answer passed back out; an empty answer
  // means that switching to the user was not possible.
  const auto answer = bltest::asNobody([&] {
    const auto report = analyze(*tree, 0, defaultMinimumBytes, {}, {},
                                onceAt(afterInspection, [&] { ::chmod(at("c").c_str(), 0); }));
    return report.groups.size() == 1 &&
           pathsOf(report.groups[0]) == std::vector<std::string>{at("a"), at("b")} &&
           skipped(report, SkipReason::unreadable) == 1 && report.filesHashed == 2 &&
           !report.wasCancelled;
  });
  ::chmod(above.c_str(), before.st_mode & 07777);
  if (!answer)
    GTEST_SKIP() << "needs root to drop to the user nobody";
  EXPECT_TRUE(*answer) << "one group of a and b; c counted unreadable once";
  // Makes sure the hook really ran: without the change of mode the test would not have exercised
  // the lost permission.
  struct stat facts {};
  ASSERT_EQ(::stat(at("c").c_str(), &facts), 0);
  EXPECT_EQ(facts.st_mode & 0777, 0u) << "the permission was taken during the run";
}

// Files removed, added or put in another's place after the walk: the removed one is counted
// unreadable, the new ones are not candidates, and no group holds a file that differs.
TEST_F(CloneAnalysisVolume, FolderChangedAfterTheWalkGivesNoWrongGroup) {
  const std::string data = content(1200000, 39);
  for (const char *name : {"a", "b", "c", "x"})
    bltest::writeFile(at(name), data);
  std::string other = data;
  other[600000] ^= 1;
  // At this point the walk has fixed the list of paths but has not looked at the files. The
  // replaced x is therefore inspected as the new file, and the missing c fails.
  const auto report = scan({folder_}, defaultMinimumBytes, {}, {}, onceAt(beforeInspection, [&] {
                             ASSERT_EQ(::unlink(at("c").c_str()), 0);
                             replaceFile(at("x"), other);
                             bltest::writeFile(at("d"), data);
                           }));
  ASSERT_EQ(report.groups.size(), 1u);
  EXPECT_EQ(pathsOf(report.groups[0]), (std::vector<std::string>{at("a"), at("b")}));
  EXPECT_EQ(skipped(report, SkipReason::unreadable), 1);
  // The list made by the walk still holds a, b, c and x. d was written too late to be on it,
  // although its content matches.
  EXPECT_EQ(report.filesExamined, 4);
  EXPECT_FALSE(report.wasCancelled);
}

// The same over a scan tree that no longer matches its folder.
TEST_F(CloneAnalysisVolume, AnalyzeOfATreeItsFolderOutgrewGivesNoWrongGroup) {
  // Here the changes come between building the tree and analysing it, so no progress hook is
  // needed: the tree simply still names the removed file and knows nothing of d.
  const std::string data = content(1200000, 40);
  for (const char *name : {"a", "b", "c", "x"})
    bltest::writeFile(at(name), data);
  const auto tree = scanTree(folder_);
  ASSERT_TRUE(tree);
  ASSERT_EQ(::unlink(at("c").c_str()), 0);
  std::string other = data;
  other[600000] ^= 1;
  replaceFile(at("x"), other);
  bltest::writeFile(at("d"), data);
  const auto report = analyze(*tree, 0);
  ASSERT_EQ(report.groups.size(), 1u);
  EXPECT_EQ(pathsOf(report.groups[0]), (std::vector<std::string>{at("a"), at("b")}));
  EXPECT_EQ(skipped(report, SkipReason::unreadable), 1);
  EXPECT_EQ(report.filesExamined, 4);
}

// A change while the walk itself runs may or may not be seen by it; either way the run ends, the
// removed file is in no group and every grouped file is a copy.
TEST_F(CloneAnalysisVolume, FolderChangedDuringTheWalkGivesNoWrongGroup) {
  const std::string data = content(1200000, 41);
  // Filler that gives the walk more to do while the change happens. The sizes run from 1,000,000
  // to 1,000,039, each of them used once, so none of these files can pair with another.
  for (int i = 0; i < 40; ++i)
    bltest::writeFile(at("f" + std::to_string(i)), content(1000000 + i, 42));
  for (const char *name : {"a", "b", "c"})
    bltest::writeFile(at(name), data);
  const auto report =
      scan({folder_}, defaultMinimumBytes, {}, {},
           onceAt([](const Progress &p) { return p.phase == Progress::Phase::scanning; },
                  [&] {
                    ::unlink(at("c").c_str());
                    bltest::writeFile(at("d"), data);
                  }));
  EXPECT_FALSE(report.wasCancelled);
  ASSERT_EQ(report.groups.size(), 1u);
  // The walk may or may not meet d, so both lists are accepted. c is in neither, since it is gone
  // before any content is read.
  const auto paths = pathsOf(report.groups[0]);
  EXPECT_TRUE(paths == (std::vector<std::string>{at("a"), at("b")}) ||
              paths == (std::vector<std::string>{at("a"), at("b"), at("d")}))
      << ::testing::PrintToString(paths);
  // One if the walk had already listed c when it was removed, otherwise zero.
  EXPECT_LE(skipped(report, SkipReason::unreadable), 1);
}

// Equal files on a file system that cannot share blocks are counted one by one as unsupported, and
// no group is offered for them.
TEST(CloneAnalysisUnsupported, FilesOnExt4AreOnAnUnsupportedVolume) {
  BL_LOOP_VOLUME_OR_SKIP(volume, VolumeType::ext4, 32 << 20);
  const std::string data = content(1200000, 11);
  bltest::writeFile(*volume / "a", data);
  bltest::writeFile(*volume / "b", data);
  const auto report = scan({volume->path()});
  EXPECT_TRUE(report.groups.empty());
  EXPECT_EQ(skipped(report, SkipReason::unsupportedVolume), 2);
}

} // namespace
