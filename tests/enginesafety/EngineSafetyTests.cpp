/*
 * Runs the clone and compression engines on real loop-mounted volumes and checks that file
 * contents survive what may happen around a run: a writer holding a file open, special metadata
 * and flags, orphaned temporary files, SIGKILL at random moments and a full volume. The clone
 * tests scan first and hand that report to replace, often changing files in between, and choose
 * between sharing in place and the swap through the CloneSystem they pass. The in-use test at the
 * end of the namespace needs no volume: it feeds replace an invented group and counts the lookups.
 */
#include "CloneAnalysis.h"
#include "CloneReplace.h"
#include "CloneSwap.h"
#include "CompressOne.h"
#include "CompressionAnalysis.h"
#include "CompressionChecks.h"
#include "CompressionRun.h"
#include "platform/ChildProcess.h"
#include "platform/CloneSystem.h"
#include "platform/FileCompression.h"
#include "platform/FileSystem.h"

#include "../clone/CloneVolume.h"
#include "../compress/CompressVolume.h"
#include "support/LoopVolume.h"
#include "support/TempDir.h"

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <random>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

namespace Clone = baylark::CloneDedupe;
namespace Compression = baylark::TransparentCompression;
using baylark::FileStatus;
using bltest::LoopVolume;
using bltest::readFile;
using bltest::runTool;
using bltest::VolumeType;
using bltest::writeFile;

std::string content(size_t size, char seed) { return bltest::patternedBytes(size, seed, 13); }

std::string xattr(const std::string &path, const char *name) {
  return bltest::xattrValue(path, name);
}

// Adds flags to those the file already has, by reading them, merging and writing back. A read-only
// descriptor is enough for both ioctls. Returns 0 on success and -1 if either step fails; a file
// that could not be opened ends up as -1 as well, since the first ioctl then fails.
int setInodeFlags(const std::string &path, uint32_t add) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  int flags = 0;
  int result = ::ioctl(fd, FS_IOC_GETFLAGS, &flags);
  flags |= static_cast<int>(add);
  if (result == 0)
    result = ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
  ::close(fd);
  return result;
}

// An empty file made nodatacow, then written: the flag only takes on an empty file.
void writeNoDataCow(const std::string &path, const std::string &data) {
  ::close(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
  ASSERT_EQ(setInodeFlags(path, FS_NOCOW_FL), 0);
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_EQ(::write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
  ::fsync(fd);
  ::close(fd);
}

// A file system whose volume refuses to share in place, so that the swap runs.
class RefusingSystem : public baylark::CloneSystem {
public:
  DedupeAnswer dedupe(const std::string &, const baylark::FileKey &, const std::string &,
                      const baylark::FileKey &, uint64_t) override {
    return {EOPNOTSUPP, false, 0};
  }
};

// Picks the path a clone run takes: the live system shares blocks in place, the refusing one
// forces the swap. The refusing object is static because callers keep the returned reference for a
// whole run.
baylark::CloneSystem &systemFor(bool inPlace) {
  static RefusingSystem refusing;
  return inPlace ? baylark::liveCloneSystem() : refusing;
}

// Another process that opens `path` for appending now and appends `tail` when told to.
class LateWriter {
public:
  // Returns only once the child has tried to open the file, because the read on `ready` blocks
  // until the child reports. The child then waits on `go` until finish() sends its byte, so a run
  // between the two calls meets an open descriptor. Call finish() once, and only after opened()
  // was true.
  LateWriter(const std::string &path, const std::string &tail) {
    int ready[2], go[2];
    if (::pipe(ready) != 0 || ::pipe(go) != 0)
      return;
    pid_ = ::fork();
    if (pid_ == 0) {
      const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
      // 'r' tells the parent the file is open, 'e' that opening failed.
      char c = fd < 0 ? 'e' : 'r';
      (void)!::write(ready[1], &c, 1);
      if (::read(go[0], &c, 1) != 1 || fd < 0)
        ::_exit(1);
      // The append goes to the inode opened before the run, not to whatever file carries the name
      // by now. If a run had put another file at the name, these bytes would be missing there.
      const bool whole = ::write(fd, tail.data(), tail.size()) == static_cast<ssize_t>(tail.size());
      ::_exit(whole && ::close(fd) == 0 ? 0 : 1);
    }
    ::close(ready[1]);
    ::close(go[0]);
    go_ = go[1];
    char c = 0;
    opened_ = ::read(ready[0], &c, 1) == 1 && c == 'r';
    ::close(ready[0]);
  }
  bool opened() const { return opened_; }
  // True when every byte was written and the descriptor closed without error.
  bool finish() {
    (void)!::write(go_, "g", 1);
    ::close(go_);
    int status = 0;
    return ::waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

private:
  pid_t pid_ = -1;
  int go_ = -1;
  bool opened_ = false;
};

// --- a writer holding the file open before the run ------------------------------------------

struct WriterRow {
  const char *name;
  VolumeType type;
  bool inPlace;
};

class HeldOpen : public ::testing::TestWithParam<WriterRow> {};

TEST_P(HeldOpen, CloneRunLosesNoWriteOfAnOpenDescriptor) {
  BL_LOOP_VOLUME_OR_SKIP(volume, GetParam().type, 300 << 20);
  const std::string data = content(3000000, 5);
  writeFile(*volume / "keeper.bin", data);
  writeFile(*volume / "dupe.bin", data);
  const auto report = Clone::scan({volume->path()});
  ASSERT_EQ(report.groups.size(), 1u);
  // Either file may have become the keeper, so the one to be replaced is read from the report and
  // not assumed to be dupe.bin.
  const std::string dupe = report.groups[0].duplicates[0].path;

  LateWriter writer(dupe, "written later");
  ASSERT_TRUE(writer.opened());
  // The in-use check off: the case where nothing stops the run from touching an open file.
  const auto result = Clone::replace(report.groups, false, {}, {}, systemFor(GetParam().inPlace));
  ASSERT_TRUE(writer.finish());
  ASSERT_EQ(result.outcomes.size(), 1u);
  const auto &outcome = result.outcomes[0];
  // Sharing in place keeps the inode, so the writer's descriptor still leads to the named file and
  // the replacement may go ahead. The swap puts another inode at the name and would strand the
  // writer, so it has to skip the file as in use even with the caller's check turned off.
  if (GetParam().inPlace)
    EXPECT_EQ(outcome.status, Clone::FileOutcome::Status::replaced) << outcome.message.value_or("");
  else
    EXPECT_EQ(outcome.reason, Clone::SkipReason::inUse) << outcome.message.value_or("");
  EXPECT_TRUE(readFile(dupe) == data + "written later");
  // In the in-place rows both files shared their blocks when the tail was written; the append must
  // not show up in the keeper.
  EXPECT_TRUE(readFile(report.groups[0].keeper.path) == data);
  // A folder that cannot be listed counts as empty here, so it fails the check instead of passing
  // it.
  EXPECT_EQ(baylark::listFolder(volume->path()).value_or(std::vector<std::string>{}).size(), 2u)
      << "no file left beside them";
}

INSTANTIATE_TEST_SUITE_P(Engines, HeldOpen,
                         ::testing::Values(WriterRow{"xfsInPlace", VolumeType::xfs, true},
                                           WriterRow{"btrfsInPlace", VolumeType::btrfs, true},
                                           WriterRow{"xfsSwap", VolumeType::xfs, false},
                                           WriterRow{"btrfsSwap", VolumeType::btrfs, false}),
                         [](const auto &info) { return std::string(info.param.name); });

class CompressionSafety : public bltest::BtrfsVolumeTest {};

TEST_F(CompressionSafety, RunLosesNoWriteOfAnOpenDescriptor) {
  const std::string path = at("notes.txt");
  const std::string text = bltest::compressibleText(2 << 20);
  writeFile(path, text);
  LateWriter writer(path, "written later");
  ASSERT_TRUE(writer.opened());
  const auto result = Compression::runOnPaths({path}, 0, {}, {});
  ASSERT_TRUE(writer.finish());
  ASSERT_EQ(result.files.size(), 1u);
  // The file must be left alone as long as the writer has it open; the tail is then appended to
  // the untouched original.
  EXPECT_EQ(result.files[0].reason, Compression::SkipReason::inUse);
  EXPECT_TRUE(readFile(path) == text + "written later");
}

// --- metadata and flags, in place and through the swap ---------------------------------------

// security.capability v2: effective, CAP_NET_RAW permitted.
const std::string capability("\x01\x00\x00\x02\x00\x20\x00\x00\x00\x00\x00\x00"
                             "\x00\x00\x00\x00\x00\x00\x00\x00",
                             20);

struct MetadataRow {
  const char *name;
  bool btrfsOnly;
  bool beforeAnalysis; // else between the analysis and the replacement
  // Puts the special state on the file; empty when the test itself sets it up, as for nodatacow.
  std::function<void(const std::string &dupe)> apply;
  // Rows with `beforeAnalysis` must set this, since the test dereferences it to look up the skip
  // reason in the report.
  std::optional<Clone::SkipReason> expected; // nothing: replaced
  std::function<void(const std::string &dupe)> verify;
};

std::vector<MetadataRow> metadataRows() {
  return {
      {"capabilityOfAnotherOwner", false, false,
       [](const std::string &d) {
         // The owner is changed first because Linux drops security.capability from a file when its
         // owner changes. In the other order the row would test a file without the attribute.
         ASSERT_EQ(::lchown(d.c_str(), 1234, 2345), 0);
         ASSERT_EQ(
             ::lsetxattr(d.c_str(), "security.capability", capability.data(), capability.size(), 0),
             0);
       },
       std::nullopt,
       [](const std::string &d) {
         struct stat st {};
         ASSERT_EQ(::lstat(d.c_str(), &st), 0);
         EXPECT_EQ(st.st_uid, 1234u);
         EXPECT_EQ(st.st_gid, 2345u);
         EXPECT_EQ(xattr(d, "security.capability"), capability);
       }},
      {"nodatacow", true, true, {}, Clone::SkipReason::lockedFlags, {}},
      {"immutable",
       false,
       false,
       [](const std::string &d) { ASSERT_EQ(setInodeFlags(d, FS_IMMUTABLE_FL), 0); },
       Clone::SkipReason::lockedFlags,
       {}},
      {"appendOnly",
       false,
       false,
       [](const std::string &d) { ASSERT_EQ(setInodeFlags(d, FS_APPEND_FL), 0); },
       Clone::SkipReason::lockedFlags,
       {}},
      {"acl", false, false,
       [](const std::string &d) {
         runTool("/usr/bin/setfacl", {"-m", "u:1234:rw", d});
       },
       std::nullopt,
       [](const std::string &d) {
         EXPECT_NE(xattr(d, "system.posix_acl_access"), "<none>");
         EXPECT_NE(xattr(d, "system.posix_acl_access").find('\x04'), std::string::npos);
       }},
      {"hardLink",
       false,
       false,
       [](const std::string &d) { ASSERT_EQ(::link(d.c_str(), (d + ".second").c_str()), 0); },
       Clone::SkipReason::hardLinked,
       {}},
  };
}

// The parameters are the volume type and whether to share in place (true) or to go through the
// swap (false).
class Metadata : public ::testing::TestWithParam<std::tuple<VolumeType, bool>> {};

TEST_P(Metadata, EachCaseIsKeptOrSkippedWithItsReason) {
  const auto [type, inPlace] = GetParam();
  BL_LOOP_VOLUME_OR_SKIP(volume, type, 300 << 20);
  const std::string data = content(1500000, 9);
  for (const auto &row : metadataRows()) {
    if (row.btrfsOnly && type != VolumeType::btrfs)
      continue;
    SCOPED_TRACE(row.name);
    // Every row writes the same bytes to the same volume. A folder of its own keeps each scan to
    // that row's two files, so no group mixes rows.
    const std::string folder = *volume / row.name;
    bltest::makeDirs(folder);
    writeFile(folder + "/keeper.bin", data);
    const std::string dupe = folder + "/dupe.bin";
    // The flag has to be set while the file is still empty, so `apply`, which runs on a finished
    // file, could not do this.
    if (std::string(row.name) == "nodatacow")
      writeNoDataCow(dupe, data);
    else
      writeFile(dupe, data);
    if (row.beforeAnalysis && row.apply)
      row.apply(dupe);
    const auto report = Clone::scan({folder});
    // The analysis itself turns the file down. That leaves a single file with this content, so no
    // group forms, and the reason appears in the report's skip list. There is nothing to replace,
    // hence the early continue.
    if (row.beforeAnalysis) {
      EXPECT_TRUE(report.groups.empty());
      EXPECT_EQ(report.skipped.count(*row.expected), 1u);
      continue;
    }
    ASSERT_EQ(report.groups.size(), 1u);
    // Either copy may be the keeper: the row acts on the one to be replaced.
    const std::string target = report.groups[0].duplicates[0].path;
    const std::string keeper = report.groups[0].keeper.path;
    // The change comes after the scan, so the report knows nothing of it and replace has to notice
    // it by looking at the file again.
    if (row.apply)
      row.apply(target);
    // Taken after `apply`, so the comparison below is with the file as the row left it, not as it
    // was first written.
    FileStatus before;
    ASSERT_EQ(baylark::liveCloneSystem().status(target, before), 0);
    const auto result = Clone::replace(report.groups, false, {}, {}, systemFor(inPlace));
    ASSERT_EQ(result.outcomes.size(), 1u);
    const auto &outcome = result.outcomes[0];
    if (row.expected) {
      EXPECT_EQ(outcome.status, Clone::FileOutcome::Status::skipped);
      EXPECT_EQ(outcome.reason, row.expected);
    } else {
      EXPECT_EQ(outcome.status, Clone::FileOutcome::Status::replaced)
          << outcome.message.value_or("");
      FileStatus after;
      ASSERT_EQ(baylark::liveCloneSystem().status(target, after), 0);
      EXPECT_EQ(after.mode, before.mode);
      EXPECT_EQ(after.modified, before.modified);
      // In place the file keeps its inode; after the swap a different file stands at the name, so
      // the inode must differ. This also proves that the intended path was the one that ran.
      EXPECT_EQ(after.inode == before.inode, inPlace);
    }
    if (row.verify)
      row.verify(target);
    // Holds for skipped and replaced files alike: the content is the same whatever the outcome.
    EXPECT_TRUE(readFile(target) == data);
    EXPECT_TRUE(readFile(keeper) == data);
    // Let the volume go.
    int flags = 0;
    // Opened read-only because an immutable file cannot be opened for writing, while its flags can
    // still be changed through such a descriptor.
    const int fd = ::open(target.c_str(), O_RDONLY);
    ::ioctl(fd, FS_IOC_GETFLAGS, &flags);
    flags &= ~(FS_IMMUTABLE_FL | FS_APPEND_FL);
    ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    ::close(fd);
  }
}

// Each volume type, in place and through the swap.
const auto volumesAndPaths =
    ::testing::Combine(::testing::Values(VolumeType::xfs, VolumeType::btrfs), ::testing::Bool());
// Google Test accepts only letters, digits and underscores in these names, so the two parts are
// joined without a separator.
std::string volumeAndPathName(const ::testing::TestParamInfo<std::tuple<VolumeType, bool>> &info) {
  return std::string(bltest::volumeTypeName(std::get<0>(info.param))) +
         (std::get<1>(info.param) ? "InPlace" : "Swap");
}

INSTANTIATE_TEST_SUITE_P(Volumes, Metadata, volumesAndPaths, volumeAndPathName);

// --- compression's own cases ----------------------------------------------------------------

std::string compsize(const std::string &path) {
  baylark::ProcessRequest request;
  request.executable = "/usr/sbin/compsize";
  request.arguments = {path};
  int error = 0;
  const auto run = baylark::runProcess(request, &error);
  // A tool that could not be run yields an empty string. The caller's search for "zstd" then
  // fails, so a missing tool is not taken for a good result.
  return run ? run->output : "";
}

TEST_F(CompressionSafety, ZstdIsAskedForAndSharedOrNoDataCowFilesAreSkipped) {
  const std::string text = bltest::compressibleText(3 << 20);
  const std::string plain = at("plain.txt"), shared = at("shared.txt"), copy = at("copy.txt"),
                    noCow = at("nocow.txt");
  writeFile(plain, text);
  writeFile(shared, text);
  // With --reflink=always cp fails rather than fall back to a plain copy, so `shared` and `copy`
  // are sure to have common blocks.
  runTool("/usr/bin/cp", {"--reflink=always", shared, copy});
  writeNoDataCow(noCow, text);
  ::sync();
  // btrfs allocates extents at writeback, so after the sync the files have real extents whose size
  // and sharing can be examined.
  const auto result = Compression::runOnPaths({plain, shared, noCow}, 0, {}, {});
  ASSERT_EQ(result.files.size(), 3u);
  EXPECT_EQ(result.files[0].outcome, Compression::Outcome::compressed)
      << result.files[0].message.value_or("");
  EXPECT_LT(result.files[0].allocatedAfter, result.files[0].allocatedBefore);
  // Skipped although `copy`, the other user of its blocks, is not among the paths given to the
  // run.
  EXPECT_EQ(result.files[1].reason, Compression::SkipReason::sharedBlocks);
  EXPECT_EQ(result.files[2].reason, Compression::SkipReason::protectedFlags);

  EXPECT_EQ(xattr(plain, "btrfs.compression"), "zstd");
  const std::string sizes = compsize(plain);
  EXPECT_NE(sizes.find("zstd"), std::string::npos) << sizes;
  // zlib is what btrfs falls back to when compression is requested without an algorithm; finding
  // it would mean the choice of zstd did not reach the file system.
  EXPECT_EQ(sizes.find("zlib"), std::string::npos) << sizes;
  // A skipped file must not carry the property either, since btrfs would compress later writes to
  // a file marked with it.
  EXPECT_EQ(xattr(shared, "btrfs.compression"), "<none>");
  EXPECT_EQ(xattr(noCow, "btrfs.compression"), "<none>");
  for (const auto &path : {plain, shared, copy, noCow})
    EXPECT_TRUE(readFile(path) == text) << path;
}

// --- orphans of killed runs ------------------------------------------------------------------

void plant(const std::string &path, mode_t mode, const std::string &data = "left behind") {
  writeFile(path, data);
  ::chmod(path.c_str(), mode);
}

TEST_F(CompressionSafety, OnlyOwnOrphansAreRemovedAndNeverAnalysed) {
  const std::string text = bltest::compressibleText(1 << 20);
  writeFile(at("a.txt"), text);
  // Each name misses a different condition. `ours` has hexadecimal digits after "baylark-" and
  // gets mode 0600; `notOurMode` has a fitting name but gets 0644; `lookalike` has the mode, but
  // "xyz" is not hexadecimal; `clone` follows the other engine's pattern.
  const std::string ours = at(".a.txt.baylark-1f2e3d.tmp"), notOurMode = at(".b.baylark-99.tmp"),
                    lookalike = at(".c.baylark-xyz.tmp"), clone = at(".baylark-clone-0a1b2c3d");
  plant(ours, 0600, text);
  plant(notOurMode, 0644, text);
  plant(lookalike, 0600, text);
  plant(clone, 0600, text);
  // The analysis goes by name alone: .b.baylark-99.tmp is no candidate, although its mode keeps it
  // from being removed below. Five files minus the two with this engine's names leaves three.
  const auto plan = Compression::analyze({folder()}, 0, {}, 0, {}, {});
  // a.txt, the look-alike and the other engine's name; not this engine's temporary files.
  ASSERT_EQ(plan.candidates.size(), 3u);
  // Only a.txt is passed in, yet the orphan beside it goes: the cleanup covers the folder of a
  // file being worked on.
  const auto result = Compression::runOnPaths({at("a.txt")}, 0, {}, {});
  EXPECT_EQ(result.files[0].outcome, Compression::Outcome::compressed);
  EXPECT_FALSE(baylark::pathExists(ours));
  EXPECT_TRUE(baylark::pathExists(notOurMode));
  EXPECT_TRUE(baylark::pathExists(lookalike));
  EXPECT_TRUE(baylark::pathExists(clone)) << "the other engine's name";
}

TEST(CloneOrphans, OnlyOwnOrphansAreRemovedAndNeverAnalysed) {
  BL_LOOP_VOLUME_OR_SKIP(volume, VolumeType::xfs, 300 << 20);
  const std::string data = content(1200000, 3);
  writeFile(*volume / "a", data);
  writeFile(*volume / "b", data);
  const std::string ours = *volume / ".baylark-clone-0a1b2c3d",
                    notOurMode = *volume / ".baylark-clone-11111111",
                    otherUser = *volume / ".baylark-clone-22222222",
                    otherName = *volume / ".a.baylark-1f.tmp";
  plant(ours, 0600, data);
  plant(notOurMode, 0644, data);
  plant(otherUser, 0600, data);
  // The name and the mode both fit, so the foreign owner is all that protects this file from
  // removal.
  ASSERT_EQ(::chown(otherUser.c_str(), 1234, 1234), 0);
  plant(otherName, 0600, data);
  const auto report = Clone::scan({volume->path()});
  ASSERT_EQ(report.groups.size(), 1u);
  // All six files hold the same bytes, so only their names can keep the three .baylark-clone-
  // files out of the group. The count includes the keeper.
  EXPECT_EQ(report.groups[0].fileCount(), 3) << "a, b and the compression engine's name";
  Clone::replace(report.groups, false, {});
  EXPECT_FALSE(baylark::pathExists(ours));
  EXPECT_TRUE(baylark::pathExists(notOurMode));
  EXPECT_TRUE(baylark::pathExists(otherUser));
  EXPECT_TRUE(baylark::pathExists(otherName));
}

// --- kill -9 at random moments ---------------------------------------------------------------

constexpr int killsPerEngine = 24;

// Runs `work` in a child and kills it after a random pause, again and again; then once to the
// end in this process.
void killRepeatedly(const std::function<void()> &work, int maximumMicroseconds) {
  // The fixed seed gives the same series of pauses each time; how far a child gets within a pause
  // still depends on the machine.
  std::mt19937 random(39);
  std::uniform_int_distribution<int> pause(0, maximumMicroseconds);
  for (int kill = 0; kill < killsPerEngine; ++kill) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child leaves through _exit, so it never returns into the test and does not run the
      // destructors that belong to the parent, such as the one of the mounted volume.
      work();
      ::_exit(0);
    }
    ::usleep(static_cast<useconds_t>(pause(random)));
    ::kill(child, SIGKILL);
    // The child is reaped before the next round, so two runs never work on the same files at once.
    // One that finished before the signal is collected the same way.
    int status = 0;
    ::waitpid(child, &status, 0);
  }
  // This complete run has to clean up whatever the killed ones left, and the callers' checks for
  // leftovers rely on it.
  work();
}

// Looks for the names of both engines, so a test notices a leftover whichever engine made it.
std::vector<std::string> temporaryNames(const std::string &folder) {
  std::vector<std::string> left;
  for (const auto &name : baylark::listFolder(folder).value_or(std::vector<std::string>{}))
    if (Clone::isCloneTemporaryName(name) || Compression::isTemporaryName(name))
      left.push_back(name);
  return left;
}

class KilledRuns : public ::testing::TestWithParam<std::tuple<VolumeType, bool>> {};

TEST_P(KilledRuns, CloneRunKilledAnywhereLosesNothingAndLeavesNothing) {
  const auto [type, inPlace] = GetParam();
  BL_LOOP_VOLUME_OR_SKIP(volume, type, 400 << 20);
  std::vector<std::pair<std::string, std::string>> files;
  for (int group = 0; group < 4; ++group) {
    // Seed and size both differ between groups (2000000, 2004096, 2008192 and 2012288 bytes), so
    // the 24 files form exactly four groups of six.
    const std::string data = content(2000000 + group * 4096, static_cast<char>(group));
    for (int copy = 0; copy < 6; ++copy) {
      const std::string path = *volume / ("g" + std::to_string(group) + "c" + std::to_string(copy));
      writeFile(path, data);
      // The swap's originals, left at a temporary name by a kill right after the exchange, keep
      // the file's mode: 0600 here, so that the orphan rule covers them too.
      ::chmod(path.c_str(), 0600);
      files.emplace_back(path, data);
    }
  }
  const auto report = Clone::scan({volume->path()});
  ASSERT_EQ(report.groups.size(), 4u);
  auto &system = systemFor(inPlace);
  // Every run gets the same report, made before the first kill. A killed swap run may already have
  // put new inodes at some names, so later runs must cope with a report that no longer matches the
  // files.
  killRepeatedly([&] { Clone::replace(report.groups, false, {}, {}, system); }, 60000);
  for (const auto &[path, data] : files)
    EXPECT_TRUE(readFile(path) == data) << path;
  EXPECT_EQ(temporaryNames(volume->path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Volumes, KilledRuns, volumesAndPaths, volumeAndPathName);

TEST_F(CompressionSafety, RunKilledAnywhereLosesNothingAndLeavesNothing) {
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::string> paths;
  for (int i = 0; i < 24; ++i) {
    const std::string path = at("f" + std::to_string(i) + ".txt");
    // The index is the seed, so each file has its own text, and bytes that ended up in the wrong
    // file would show in the comparison.
    files.emplace_back(path, bltest::compressibleText(1 << 20, i));
    writeFile(path, files.back().second);
    paths.push_back(path);
  }
  killRepeatedly([&] { Compression::runOnPaths(paths, 0, {}, {}); }, 30000);
  for (const auto &[path, data] : files) {
    EXPECT_TRUE(readFile(path) == data) << path;
    // Files compressed by a killed run and files left to the last one must all end up compressed.
    EXPECT_TRUE(Compression::isCompressed(path)) << path;
  }
  EXPECT_EQ(temporaryNames(folder()), std::vector<std::string>{});
}

// --- the in-use check: one walk of /proc per block ------------------------------------------

class CountingSystem : public baylark::CloneSystem {
public:
  int walks = 0;
  std::set<baylark::FileKey> open;
  // Answers from the `open` set and counts one walk per call, however many keys are asked about.
  std::set<baylark::FileKey> openElsewhere(const std::set<baylark::FileKey> &keys) override {
    ++walks;
    std::set<baylark::FileKey> found;
    for (const auto &key : keys)
      if (open.count(key))
        found.insert(key);
    return found;
  }
  // Goes through openElsewhere, so asking about files one at a time costs a walk each and would
  // push the count past the limit.
  bool isOpenElsewhere(const baylark::FileKey &key) override { return openElsewhere({key}).size(); }
};

TEST(InUseCheck, OneWalkOfProcAnswersABlockOfDuplicates) {
  Clone::DuplicateGroup group;
  group.keeper.path = "/nonexistent/keeper";
  for (uint64_t i = 0; i < 130; ++i) {
    Clone::DuplicateFile file;
    file.path = "/nonexistent/d" + std::to_string(i);
    file.stamp.device = 7;
    file.stamp.inode = 1000 + i;
    group.duplicates.push_back(file);
  }
  CountingSystem system;
  // Inodes are 1000 plus the index, so these two keys are duplicates 5 and 100. They fall into
  // different blocks, 0 to 63 and 64 to 127, so a hit is checked in more than the first one.
  system.open = {{7, 1005}, {7, 1100}};
  const auto result = Clone::replace({group}, true, {}, {}, system);
  ASSERT_EQ(result.outcomes.size(), 130u);
  // 130 duplicates make blocks of 64, 64 and 2, hence at most three walks.
  EXPECT_LE(system.walks, 3) << "130 duplicates in blocks of 64";
  EXPECT_EQ(result.outcomes[5].reason, Clone::SkipReason::inUse);
  EXPECT_EQ(result.outcomes[100].reason, Clone::SkipReason::inUse);
  // This one is not open, so it gets past the in-use check and stops at the keeper, whose path
  // does not exist. Duplicate 5 has the same keeper but reports inUse, so the in-use check comes
  // first.
  EXPECT_EQ(result.outcomes[6].reason, Clone::SkipReason::keeperChanged);
}

} // namespace

// --- a full volume ---------------------------------------------------------------------------

// Writes until the volume has no room left.
void fill(const std::string &path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const std::string block = content(1 << 20, 1);
  // A short write still counts as progress; the loop ends when write returns 0 or fails, as it
  // does with ENOSPC once no room is left.
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  ::fsync(fd);
  ::close(fd);
}

TEST(FullVolume, BothEnginesLoseNothingAndLeaveNothing) {
  BL_LOOP_VOLUME_OR_SKIP(volume, VolumeType::btrfs, 160 << 20);
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 6; ++i) {
    const std::string path = *volume / ("d" + std::to_string(i));
    // All six files use seed 2 and so form the single group expected below; the texts that follow
    // each have their own seed and stay out of it.
    files.emplace_back(path, content(4 << 20, 2));
    writeFile(path, files.back().second);
  }
  for (int i = 0; i < 4; ++i) {
    const std::string path = *volume / ("t" + std::to_string(i) + ".txt");
    files.emplace_back(path, bltest::compressibleText(4 << 20, i));
    writeFile(path, files.back().second);
  }
  const auto report = Clone::scan({volume->path()});
  ASSERT_EQ(report.groups.size(), 1u);
  // The volume is filled only after the scan, so both engines begin their work with a valid plan
  // and no free space.
  fill(*volume / "filler");

  const auto cloned = Clone::replace(report.groups, false, {});
  // Success is not required here. A file that was not replaced must say why, through a reason or a
  // message, so that no failure goes unreported.
  for (const auto &outcome : cloned.outcomes)
    EXPECT_TRUE(outcome.status == Clone::FileOutcome::Status::replaced || outcome.reason ||
                outcome.message)
        << outcome.path;
  std::vector<std::string> texts;
  for (int i = 0; i < 4; ++i)
    texts.push_back(*volume / ("t" + std::to_string(i) + ".txt"));
  const auto compressed = Compression::runOnPaths(texts, 0, {}, {});
  for (const auto &file : compressed.files)
    EXPECT_TRUE(file.outcome == Compression::Outcome::compressed || file.reason || file.message)
        << file.path;

  // Whatever each engine managed to do, every file must read back in full, including those whose
  // replacement or compression failed halfway.
  for (const auto &[path, data] : files)
    EXPECT_TRUE(readFile(path) == data) << path;
  EXPECT_EQ(temporaryNames(volume->path()), std::vector<std::string>{});
}
