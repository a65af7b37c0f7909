/*
 * Runs whole replacements, from scanning a folder to the outcomes, the record and the measured
 * gain in free space. Real XFS and Btrfs loop volumes show that blocks end up shared while the
 * duplicate's metadata survives, and that a read-only volume yields a failure with the data
 * intact. Systems with injected behaviour cover cancelling and free space that lags. In the volume
 * tests scan supplies the groups that replace or runReplacement then works through.
 */
#include "CloneReplace.h"

#include "CloneAnalysis.h"
#include "CloneVolume.h"
#include "FaultySystem.h"
#include "platform/ChildProcess.h"
#include "support/LoopVolume.h"
#include "support/TempDir.h"

#include <chrono>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

namespace {

using bltest::runTool;

using namespace baylark::CloneDedupe;
using baylark::FileStatus;
using bltest::LoopVolume;
using bltest::VolumeType;

constexpr uint32_t noDumpFlag = 0x40; // FS_NODUMP_FL

std::string content(size_t size, char seed) { return bltest::patternedBytes(size, seed, 11); }

std::string xattr(const std::string &path, const char *name) {
  return bltest::xattrValue(path, name);
}

// Free space that lags behind for the first few looks after the replacement.
class SlowRelease : public baylark::CloneSystem {
public:
  // How many looks after the first still return the old figure.
  int stale = 0;
  std::optional<uint64_t> before;
  // The first successful look is real and is remembered. With stale at 3, looks two to four repeat
  // that figure and the fifth is real again. The underlying call is made each time, even when its
  // answer is dropped.
  std::optional<uint64_t> freeBytes(const std::string &folder) override {
    auto now = CloneSystem::freeBytes(folder);
    if (!before) {
      before = now;
      return now;
    }
    if (stale > 0) {
      --stale;
      return before;
    }
    return now;
  }
};

struct Setup {
  VolumeType type;
  uint64_t bytes;
};

class CloneReplaceOnVolume : public ::testing::TestWithParam<Setup> {};

TEST_P(CloneReplaceOnVolume, DuplicateSharesTheKeepersExtentsAndKeepsItsMetadata) {
  BL_LOOP_VOLUME_OR_SKIP(volume, GetParam().type, GetParam().bytes);
  auto &system = baylark::liveCloneSystem();
  const std::string keeper = *volume / "keeper.bin", dupe = *volume / "copies/dupe.bin";
  const std::string data = content(3000000, 1);
  // The keeper is written first because the older of two otherwise equal files is the one kept,
  // and the metadata checks below need dupe to be the duplicate.
  bltest::writeFile(keeper, data);
  bltest::writeFile(dupe, data);
  ::lsetxattr(keeper.c_str(), "user.keeper", "k", 1, 0);
  ASSERT_EQ(::lsetxattr(dupe.c_str(), "user.tag", "blue", 4, 0), 0);
  ASSERT_EQ(::lsetxattr(dupe.c_str(), "user.empty", "", 0, 0), 0);
  runTool("/usr/bin/setfacl", {"-m", "u:1234:r", dupe});
  // The owner is changed before the mode because chown may clear mode bits. The times are set
  // last, after the steps that touch the file.
  ASSERT_EQ(::lchown(dupe.c_str(), 1234, 2345), 0);
  ASSERT_EQ(::chmod(dupe.c_str(), 0640), 0);
  ASSERT_EQ(system.setFlags(dupe, noDumpFlag), 0);
  ASSERT_EQ(system.setTimes(dupe, {1600000000, 123456789}, {1500000000, 987654321}), 0);
  // Read after the chmod: on a file with an ACL the group bits of the mode set the ACL's mask, so
  // an earlier reading could differ from the final value.
  const std::string acl = xattr(dupe, "system.posix_acl_access");
  ASSERT_NE(acl, "<none>");
  FileStatus before;
  ASSERT_EQ(system.status(dupe, before), 0);

  const auto report = scan({volume->path()});
  ASSERT_EQ(report.groups.size(), 1u);
  DuplicateGroup group = report.groups[0];
  ASSERT_EQ(group.duplicates.size(), 1u);
  const std::string duplicatePath = group.duplicates[0].path;
  // The private bytes before the run are what sharing gives back, so they serve as the expected
  // figure for both the outcome and the estimate.
  const auto privateBefore = system.extents(duplicatePath);
  ASSERT_TRUE(privateBefore);
  FileStatus duplicateBefore;
  // Taken after the scan, since reading a file can move its access time, and the check below
  // compares that time exactly.
  ASSERT_EQ(system.status(duplicatePath, duplicateBefore), 0);

  std::vector<Progress::Phase> phases;
  const auto result =
      replace({group}, false, {}, [&](const Progress &p) { phases.push_back(p.phase); });
  ASSERT_EQ(result.outcomes.size(), 1u);
  const FileOutcome &outcome = result.outcomes[0];
  ASSERT_EQ(outcome.status, FileOutcome::Status::replaced) << outcome.message.value_or("");
  EXPECT_EQ(outcome.freedBytes, privateBefore->privateBytes);
  EXPECT_EQ(result.estimatedFreedBytes, privateBefore->privateBytes);
  // Only the sign is checked: the free space of a volume also moves with the file system's own
  // bookkeeping, so it need not equal the estimate.
  EXPECT_GT(result.measuredFreedBytes, 0);
  EXPECT_EQ(result.record.entries.size(), 1u);
  EXPECT_EQ(result.record.entries[0].sha256, group.sha256);
  EXPECT_FALSE(result.wasCancelled);
  ASSERT_GE(phases.size(), 2u);
  EXPECT_EQ(phases.front(), Progress::Phase::replacing);
  EXPECT_EQ(phases.back(), Progress::Phase::finished);

  const auto after = system.extents(duplicatePath);
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->sharesAllBlocks);
  // No block belongs to the duplicate alone any more, so replacing it a second time would gain
  // nothing.
  EXPECT_EQ(after->privateBytes, 0u);

  FileStatus now;
  ASSERT_EQ(system.status(duplicatePath, now), 0);
  EXPECT_EQ(now.inode, duplicateBefore.inode) << "shared in place, not swapped";
  EXPECT_EQ(now.mode, duplicateBefore.mode);
  EXPECT_EQ(now.uid, duplicateBefore.uid);
  EXPECT_EQ(now.gid, duplicateBefore.gid);
  EXPECT_EQ(now.modified, duplicateBefore.modified);
  EXPECT_EQ(now.accessed, duplicateBefore.accessed);
  uint32_t flags = 0;
  ASSERT_EQ(system.getFlags(duplicatePath, flags), 0);
  // Tests the single bit, because the file system may report other flags beside it.
  EXPECT_TRUE(flags & noDumpFlag);
  ASSERT_EQ(duplicatePath, dupe) << "the older file is the keeper";
  {
    EXPECT_EQ(xattr(dupe, "user.tag"), "blue");
    EXPECT_EQ(xattr(dupe, "user.empty"), "");
    // The keeper's own attribute must not travel to the duplicate along with the shared data.
    EXPECT_EQ(xattr(dupe, "user.keeper"), "<none>");
    EXPECT_EQ(xattr(dupe, "system.posix_acl_access"), acl);
    EXPECT_EQ(now.uid, 1234u);
    EXPECT_EQ(now.modified, (baylark::FileTime{1500000000, 987654321}));
  }
  // Read last: reading moves the access time.
  EXPECT_TRUE(bltest::readFile(duplicatePath) == data);
}

// Shifting by 20 turns MiB into bytes, so the XFS volume has 314572800 bytes and the Btrfs one
// 167772160. The last function names each instance after its volume type.
INSTANTIATE_TEST_SUITE_P(Volumes, CloneReplaceOnVolume,
                         ::testing::Values(Setup{VolumeType::xfs, 300 << 20},
                                           Setup{VolumeType::btrfs, 160 << 20}),
                         [](const auto &info) { return bltest::volumeTypeName(info.param.type); });

TEST(CloneReplace, CancellingBeforeTheFirstDuplicateSkipsEverythingWithoutWaiting) {
  bltest::FaultySystem system;
  DuplicateGroup group;
  group.keeper.path = "/nonexistent/keeper";
  group.size = 10;
  group.duplicates.resize(3);
  for (int i = 0; i < 3; ++i) {
    group.duplicates[i].path = "/nonexistent/d" + std::to_string(i);
    group.duplicates[i].stamp.size = 10;
  }
  ProgressSink sink;
  int sleeps = 0;
  // The same group goes in twice, giving 2 times 3 outcomes. Cancelling is already true at the
  // first question, yet each duplicate still gets an outcome, so the caller can account for all of
  // them.
  const auto result = runReplacement(system, {group, group}, sink, [] { return true; }, false,
                                     {[&](double) { ++sleeps; }});
  ASSERT_EQ(result.outcomes.size(), 6u);
  for (const auto &outcome : result.outcomes) {
    EXPECT_EQ(outcome.status, FileOutcome::Status::skipped);
    EXPECT_EQ(outcome.reason, SkipReason::cancelled);
    EXPECT_EQ(outcome.keeperPath, "/nonexistent/keeper");
  }
  EXPECT_TRUE(result.wasCancelled);
  EXPECT_EQ(result.estimatedFreedBytes, 0u);
  EXPECT_TRUE(result.record.entries.empty());
  EXPECT_EQ(sleeps, 0);
  // The paths do not exist; with no status call made, the skips cannot come from a failed look at
  // the disk.
  EXPECT_EQ(system.calls("status"), 0);
  // Skipped files count as done, so progress reaches its end: 6 files of 10 bytes make 60.
  EXPECT_EQ(sink.current().filesDone, 6);
  EXPECT_EQ(sink.current().bytesDone, 60u);
}

TEST(CloneReplace, EmptyRunReportsNothingFreed) {
  bltest::FaultySystem system;
  ProgressSink sink;
  const auto result = runReplacement(system, {}, sink, {}, false, {});
  EXPECT_TRUE(result.outcomes.empty());
  EXPECT_EQ(result.measuredFreedBytes, 0);
  // A run gets an id even when it has no entries to record.
  EXPECT_EQ(result.record.id.size(), 36u);
  EXPECT_EQ(sink.current().phase, Progress::Phase::finished);
}

TEST(CloneReplace, FreeSpaceIsMeasuredAgainWhileItLags) {
  BL_LOOP_VOLUME_OR_SKIP(volume, VolumeType::xfs, 300 << 20);
  const std::string data = content(2000000, 2);
  bltest::writeFile(*volume / "a", data);
  bltest::writeFile(*volume / "b", data);
  const auto report = scan({volume->path()});
  ASSERT_EQ(report.groups.size(), 1u);
  SlowRelease system;
  system.stale = 3;
  ProgressSink sink;
  int sleeps = 0;
  // The waits are real here: the file system releases the blocks in the background.
  const auto result =
      runReplacement(system, report.groups, sink, {}, false, {[&](double seconds) {
                       ++sleeps;
                       std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
                     }});
  ASSERT_EQ(result.replacedCount(), 1);
  // Three stale looks; a busy disk may release the blocks later still, but never past ten.
  EXPECT_GE(sleeps, 3);
  EXPECT_LE(sleeps, 10);
  EXPECT_GT(result.measuredFreedBytes, 0);
}

TEST(CloneReplace, ReplacingOnAReadOnlyVolumeFailsAndKeepsTheFile) {
  BL_LOOP_VOLUME_OR_SKIP(volume, VolumeType::xfs, 300 << 20);
  const std::string data = content(1200000, 3);
  bltest::writeFile(*volume / "a", data);
  bltest::writeFile(*volume / "b", data);
  const auto report = scan({volume->path()});
  ASSERT_EQ(report.groups.size(), 1u);
  // Remounted only after the scan, so the groups are valid and it is the replacement itself that
  // meets the read-only volume.
  runTool("/usr/bin/mount", {"-o", "remount,ro", volume->path()});
  const auto result = replace(report.groups, false, {});
  // Made writable again before the assertions, since a failing ASSERT would leave the test at
  // once.
  runTool("/usr/bin/mount", {"-o", "remount,rw", volume->path()});
  ASSERT_EQ(result.outcomes.size(), 1u);
  EXPECT_EQ(result.outcomes[0].status, FileOutcome::Status::failed);
  // Only the start is compared: it names the kernel request that was refused, and the error text
  // after it is left open.
  EXPECT_TRUE(result.outcomes[0].message->starts_with("FIDEDUPERANGE: "))
      << *result.outcomes[0].message;
  EXPECT_EQ(result.outcomes[0].freedBytes, 0u);
  EXPECT_TRUE(bltest::readFile(result.outcomes[0].path) == data);
}

} // namespace
