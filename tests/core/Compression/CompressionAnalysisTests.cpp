/*
 * Runs the analysis over real files on a btrfs volume and checks the plan it returns: candidates,
 * sums for top folders, and counts of what was skipped and why. Most tests write files into the
 * test's own folder and pass that folder to analyzeAll as a root. One goes on to hand the
 * candidates to runOnCandidates and compares the saving with the promise. Others cover mounts,
 * open files, progress reports and cancelling; the last test needs no volume, as it only checks
 * path text.
 */
#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "CompressVolume.h"
#include "CompressionAnalysis.h"
#include "CompressionRun.h"
#include "platform/FileCompression.h"
#include "platform/FileSystem.h"
#include "support/TempDir.h"

using namespace baylark;
using namespace baylark::TransparentCompression;

namespace {

// True only when the shell ran the command and it exited with 0. The text goes to the shell as it
// is, so paths in it must hold no spaces or shell characters. Output is dropped.
bool run(const std::string &command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

CompressionPlan analyzeAll(const std::vector<std::string> &roots,
                           const std::vector<std::string> &excluding = {},
                           const OnProgress<AnalysisProgress> &onProgress = {},
                           const SystemSnapshot &snapshot = {}) {
  // The 0 is the minimum age in days, so files written a moment ago are not left out as recently
  // used; the callback returning false means the analysis is never cancelled.
  return performAnalysis(
      roots, 0, excluding, 2'000'000'000, [] { return false; }, onProgress, snapshot);
}

void makeSmallFiles(const std::string &root, int folders, int perFolder) {
  for (int f = 0; f < folders; ++f) {
    const std::string folder = root + "/f" + std::to_string(f);
    bltest::makeDirs(folder);
    // The temporary UniqueFd closes the descriptor at the end of the statement, so thousands of
    // files don't use up the descriptor limit. The files stay empty, far below the smallest size
    // worth compressing.
    for (int i = 0; i < perFolder; ++i)
      UniqueFd(::open((folder + "/" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT, 0644));
  }
}

using CompressionAnalysis = bltest::BtrfsVolumeTest;

} // namespace

TEST_F(CompressionAnalysis, PlanOrdersCandidatesAndSumsTopFolders) {
  bltest::writeFile(at("direct.txt"), bltest::compressibleText(200000));
  bltest::writeFile(at("docs/a.txt"), bltest::compressibleText(1000000, 1));
  bltest::writeFile(at("docs/deep/b.txt"), bltest::compressibleText(500000, 2));
  bltest::writeFile(at("logs/c.log"), bltest::compressibleText(300000, 3));
  bltest::writeFile(at("logs/same1.txt"), bltest::compressibleText(100000, 4));
  bltest::writeFile(at("logs/same2.txt"), bltest::compressibleText(100000, 4));
  bltest::writeFile(at("small.txt"), "tiny");
  bltest::writeFile(at("random.bin"), bltest::randomBytes(300000, 3));
  // The content compresses well, so only the name can be the reason for skipping it.
  bltest::writeFile(at("photo.jpg"), bltest::compressibleText(100000));
  bltest::writeFile(at("skipme/x.txt"), bltest::compressibleText(100000));
  bltest::writeFile(at(".Trash-0/files/y.txt"), bltest::compressibleText(100000));
  bltest::writeCompressed(at("packed.txt"), bltest::compressibleText(500000, 5));
  // The link and the fifo below appear in no expected count: inside a folder, what is neither a
  // regular file nor a folder is passed over silently.
  ASSERT_EQ(::symlink("docs/a.txt", at("link").c_str()), 0);
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0644), 0);

  // The root is spelled in a roundabout way on purpose: `/./docs/..` must come back as the plain
  // folder, or the candidates' paths and top folders would not match those built by at().
  const CompressionPlan plan = analyzeAll({folder() + "/./docs/.."}, {at("skipme")});
  EXPECT_EQ(plan.roots, std::vector<std::string>{folder()});
  EXPECT_FALSE(plan.wasCancelled);
  // Six candidates and four skipped files. The files in skipme and .Trash-0 are not among them,
  // because a skipped folder counts once as a folder and is not entered.
  EXPECT_EQ(plan.filesExamined, 10);
  const ReasonCounts files{{SkipReason::tooSmall, 1},
                           {SkipReason::lowSaving, 1},
                           {SkipReason::compressedFormat, 1},
                           {SkipReason::alreadyCompressed, 1}};
  EXPECT_EQ(plan.skippedFiles, files);
  const ReasonCounts folders{{SkipReason::excluded, 1}, {SkipReason::systemLocation, 1}};
  EXPECT_EQ(plan.skippedFolders, folders);

  ASSERT_EQ(plan.candidates.size(), 6u);
  // Checks each neighbouring pair: larger saving first, and path order where savings are equal,
  // which makes the order of the plan fully determined.
  for (size_t i = 1; i < plan.candidates.size(); ++i) {
    const Candidate &a = plan.candidates[i - 1], &b = plan.candidates[i];
    EXPECT_TRUE(a.estimatedSavedBytes > b.estimatedSavedBytes ||
                (a.estimatedSavedBytes == b.estimatedSavedBytes && a.path < b.path));
  }
  EXPECT_EQ(plan.candidates[0].path, at("docs/a.txt"));
  int64_t allocated = 0, saved = 0;
  for (const Candidate &c : plan.candidates) {
    allocated += c.allocatedBytes;
    saved += c.estimatedSavedBytes;
    EXPECT_GT(c.estimatedSavedBytes, c.allocatedBytes / 2) << c.path;
    // A file's top folder is the entry directly below the root that leads to it, so
    // docs/deep/b.txt belongs to docs, and a file lying in the root itself stands as its own
    // entry.
    const std::string expectedTop = c.path == at("direct.txt")                   ? at("direct.txt")
                                    : c.path.find("/docs/") != std::string::npos ? at("docs")
                                                                                 : at("logs");
    EXPECT_EQ(c.topFolder, expectedTop) << c.path;
  }
  EXPECT_EQ(plan.allocatedBytes, allocated);
  EXPECT_EQ(plan.estimatedSavedBytes, saved);
  // The order follows the savings too: docs has 1.5 MB of text, logs 500 KB and direct.txt 200 KB.
  ASSERT_EQ(plan.folders.size(), 3u);
  EXPECT_EQ(plan.folders[0].path, at("docs"));
  EXPECT_EQ(plan.folders[0].candidateCount, 2);
  EXPECT_EQ(plan.folders[1].path, at("logs"));
  EXPECT_EQ(plan.folders[1].candidateCount, 3);
  EXPECT_EQ(plan.folders[2].path, at("direct.txt"));
  // Both files have the same size and seed, hence the same bytes and the same estimate, so only
  // the path can decide which comes first.
  auto same1 = std::find_if(plan.candidates.begin(), plan.candidates.end(),
                            [&](const Candidate &c) { return c.path == at("logs/same1.txt"); });
  ASSERT_NE(same1, plan.candidates.end());
  ASSERT_NE(same1 + 1, plan.candidates.end());
  EXPECT_EQ((same1 + 1)->path, at("logs/same2.txt")) << "equal savings are ordered by path";
}

// A file of random and text blocks in turn, whose samples all land on random blocks: a
// candidate all the same, and a run saves what it promised.
TEST_F(CompressionAnalysis, AFileOfRandomAndTextBlocksInTurnIsACandidateAndSaves) {
  // Of 31 blocks, 16 are random and 15 are text, so a little under half of the file can be saved.
  bltest::writeFile(at("inTurn.bin"), bltest::randomAndTextInTurn(31));
  const CompressionPlan plan = analyzeAll({folder()});
  ASSERT_EQ(plan.candidates.size(), 1u) << "not left out as saving too little";
  EXPECT_GT(plan.candidates[0].estimatedSavedBytes, plan.candidates[0].allocatedBytes / 3);
  const CompressionResult result = runOnCandidates(plan.candidates, [] { return false; }, {});
  ASSERT_EQ(result.files.size(), 1u);
  const FileResult &file = result.files[0];
  EXPECT_EQ(file.outcome, Outcome::compressed) << file.message.value_or("");
  EXPECT_LT(file.allocatedAfter, file.allocatedBefore * 7 / 10);
  // Compared inside EXPECT_TRUE so that a failure does not print two strings of about 2 MB.
  EXPECT_TRUE(bltest::readFile(at("inTurn.bin")) == bltest::randomAndTextInTurn(31));
}

// A file given as a root goes through the same checks as one found in a folder. The snapshot names
// held.txt as open by device and inode, without the test having to keep it open.
TEST_F(CompressionAnalysis, OpenFilesAndRootFilesAreJudgedAlone) {
  bltest::writeFile(at("held.txt"), bltest::compressibleText(200000));
  bltest::writeFile(at("free.txt"), bltest::compressibleText(200000));
  ASSERT_EQ(::symlink("free.txt", at("alias").c_str()), 0);
  const auto held = FileState::read(at("held.txt"));
  ASSERT_TRUE(held);
  SystemSnapshot snapshot;
  snapshot.openFiles.insert(FileKey{held->device, held->inode});

  const CompressionPlan plan =
      analyzeAll({at("held.txt"), at("free.txt"), at("missing"), at("alias")}, {}, {}, snapshot);
  // held.txt, free.txt and the alias; the missing path is not counted anywhere. The alias is not
  // followed to free.txt, but unlike a link met inside a folder it is reported as not a regular
  // file.
  EXPECT_EQ(plan.filesExamined, 3);
  const ReasonCounts files{{SkipReason::inUse, 1}, {SkipReason::notRegularFile, 1}};
  EXPECT_EQ(plan.skippedFiles, files);
  ASSERT_EQ(plan.candidates.size(), 1u);
  // With the file itself as root there is no entry below a root to name, so its parent folder is
  // used.
  EXPECT_EQ(plan.candidates[0].topFolder, folder());

  const CompressionPlan none = analyzeAll({});
  EXPECT_TRUE(none.candidates.empty());
  EXPECT_EQ(none.filesExamined, 0);
  // With no roots at all, the plan still carries the age it was given, even a negative one, and
  // still says that it was cancelled.
  EXPECT_EQ(performAnalysis({}, -3, {}, 0, [] { return true; }, {}, {}).minimumAgeDays, -3);
  EXPECT_TRUE(performAnalysis({}, -3, {}, 0, [] { return true; }, {}, {}).wasCancelled);
}

// Puts two boundaries inside one btrfs root: an ext4 mount, which must not be entered, and a
// subvolume, which must. A subvolume has a device number of its own, so a changed device number
// alone does not mean another file system.
TEST_F(CompressionAnalysis, MountInsideARootCountsOnceAsUnsupported) {
  std::string whyNot;
  auto inner = bltest::LoopVolume::make(bltest::VolumeType::ext4, 64 << 20, &whyNot);
  ASSERT_TRUE(inner) << whyNot;
  bltest::writeFile(*inner / "d/file.txt", bltest::compressibleText(200000));
  bltest::makeDirs(at("mnt"));
  ASSERT_TRUE(run("mount --bind " + inner->path() + " " + at("mnt")));
  ASSERT_TRUE(run("btrfs subvolume create " + at("subvolume")));
  bltest::writeFile(at("subvolume/inside.txt"), bltest::compressibleText(200000));

  const CompressionPlan plan = analyzeAll({folder()});
  // Unmounted right after the analysis, before an ASSERT below could leave the test with the mount
  // still in place.
  EXPECT_TRUE(run("umount " + at("mnt")));
  EXPECT_EQ(plan.skippedFolders, (ReasonCounts{{SkipReason::unsupportedVolume, 1}}));
  ASSERT_EQ(plan.candidates.size(), 1u) << "a subvolume is the same file system";
  EXPECT_EQ(plan.candidates[0].path, at("subvolume/inside.txt"));

  // The same volume as a root folder and as a root file: the folder is refused without being
  // walked, so the one file examined is the one named directly.
  const CompressionPlan ext4Root = analyzeAll({inner->path(), *inner / "d/file.txt"});
  EXPECT_EQ(ext4Root.skippedFolders, (ReasonCounts{{SkipReason::unsupportedVolume, 1}}));
  EXPECT_EQ(ext4Root.skippedFiles, (ReasonCounts{{SkipReason::unsupportedVolume, 1}}));
  EXPECT_EQ(ext4Root.filesExamined, 1);
}

TEST_F(CompressionAnalysis, ProgressEvery4096FilesAndCancelKeepsCounts) {
  makeSmallFiles(folder(), 20, 500);
  std::mutex lock;
  std::vector<AnalysisProgress> reports;
  // The lock and the sort below let the test hold even if reports come from several threads and
  // out of order.
  const CompressionPlan plan = analyzeAll({folder()}, {}, [&](const AnalysisProgress &p) {
    std::lock_guard guard(lock);
    reports.push_back(p);
  });
  EXPECT_EQ(plan.filesExamined, 10000);
  EXPECT_EQ(plan.skippedFiles, (ReasonCounts{{SkipReason::tooSmall, 10000}}));
  // 10,000 files pass 4096 and 8192 but not 12,288, and the remaining 1,808 bring no report of
  // their own.
  ASSERT_EQ(reports.size(), 2u);
  std::sort(reports.begin(), reports.end(),
            [](const auto &a, const auto &b) { return a.filesExamined < b.filesExamined; });
  EXPECT_GE(reports[0].filesExamined, 4096);
  EXPECT_LT(reports[0].filesExamined, 8192);
  EXPECT_GE(reports[1].filesExamined, 8192);

  CancelFlag flag;
  // The first report sets the flag, so at least 4096 files are done by then, and the rest must not
  // all be examined.
  const CompressionPlan cancelled = analyze(
      {folder()}, 0, {}, 2'000'000'000, [] { return false; },
      [&flag](const AnalysisProgress &) { flag.set(); }, &flag);
  EXPECT_TRUE(cancelled.wasCancelled);
  EXPECT_GE(cancelled.filesExamined, 4096);
  EXPECT_LT(cancelled.filesExamined, 10000);
  // Every file here is too small, so each one examined before the stop must also appear in the
  // skip count.
  EXPECT_EQ(cancelled.skippedFiles.at(SkipReason::tooSmall), cancelled.filesExamined);
}

TEST(CompressionAnalysisPaths, StandardizedPathDropsDotComponents) {
  // The expected values follow from the text alone: `b/..` cancels out, a `..` above the root
  // stays at the root, an empty path stays empty, and a relative path that cancels out entirely
  // becomes a dot.
  const std::vector<std::pair<std::string, std::string>> cases{{"/a/./b/../c", "/a/c"},
                                                               {"/a/b/", "/a/b"},
                                                               {"/..", "/"},
                                                               {"/", "/"},
                                                               {"", ""},
                                                               {"a/..", "."}};
  for (const auto &[path, standardized] : cases)
    EXPECT_EQ(standardizedPath(path), standardized) << path;
}
