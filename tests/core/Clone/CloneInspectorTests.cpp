/*
 * Puts single paths on a real XFS volume through an Inspector and checks which of three answers
 * comes back: a file record, a skip reason or TooSmall. The two helpers unpack that variant, so a
 * test can compare a record's path and stamp or the reason. Files are written before they are
 * inspected, and several tests reuse one Inspector for many paths to show that no answer depends
 * on the one before.
 */
#include "CloneInspector.h"

#include "CloneVolume.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using namespace baylark::CloneDedupe;

// The pointer leads into the inspection passed in, so that object must outlive it. Any other
// answer gives null.
const DuplicateFile *fileOf(const Inspection &inspection) {
  const auto *file = std::get_if<Inspection::File>(&inspection.value);
  return file ? &file->record : nullptr;
}

// A file record and TooSmall both give nothing here, so an empty reason alone does not prove that
// the path was accepted.
std::optional<SkipReason> reasonOf(const Inspection &inspection) {
  const auto *reason = std::get_if<SkipReason>(&inspection.value);
  return reason ? std::optional(*reason) : std::nullopt;
}

class CloneInspectorVolume : public bltest::XfsVolumeTest {};

TEST_F(CloneInspectorVolume, AParentReachedThroughALinkIsFollowedAsAPathIsButAFinalLinkIsNot) {
  bltest::writeFile(at("real/a"), std::string(5000, 'a'));
  ASSERT_EQ(::symlink(at("real").c_str(), at("link").c_str()), 0);
  ASSERT_EQ(::symlink(at("real/a").c_str(), at("real/a-link").c_str()), 0);
  Inspector inspector(baylark::liveCloneSystem(), 1, {});
  const auto throughLink = inspector.inspect(at("link/a"));
  const auto direct = inspector.inspect(at("real/a"));
  ASSERT_TRUE(fileOf(throughLink) && fileOf(direct));
  // The record keeps the path as it was asked for, link included, while the equal stamps show that
  // both paths reach the same file.
  EXPECT_EQ(fileOf(throughLink)->path, at("link/a"));
  EXPECT_EQ(fileOf(throughLink)->stamp, fileOf(direct)->stamp);
  // A link as the file itself, and a link as the file's folder: neither is a regular file.
  EXPECT_TRUE(
      std::holds_alternative<Inspection::TooSmall>(inspector.inspect(at("real/a-link")).value));
  EXPECT_TRUE(std::holds_alternative<Inspection::TooSmall>(inspector.inspect(at("link")).value));
  EXPECT_EQ(reasonOf(inspector.inspect(at("real/missing"))), SkipReason::unreadable);
}

TEST_F(CloneInspectorVolume, NamesAreTakenByTheirBytes) {
  const std::string names[] = {
      "new\nline", "\xff\xfe not text",   "back\\slash", "-dash", " spaced ",
      "ünïcödé",   std::string(255, 'n'), "..dots",      "a.b.",  "*?[x]"};
  // Each file holds its own name as content, so the expected size is the name's length in bytes: 5
  // for "-dash", 255 for the run of n.
  for (const auto &name : names)
    bltest::writeFile(at("odd/" + name), name);
  Inspector inspector(baylark::liveCloneSystem(), 1, {});
  for (const auto &name : names) {
    const auto inspection = inspector.inspect(at("odd/" + name));
    const DuplicateFile *file = fileOf(inspection);
    ASSERT_TRUE(file) << name;
    EXPECT_EQ(file->path, at("odd/" + name));
    EXPECT_EQ(file->stamp.size, name.size()) << name;
  }
}

TEST_F(CloneInspectorVolume, FilesOfFoldersInTurnAreEachTheirOwn) {
  bltest::writeFile(at("a/x"), "1");
  bltest::writeFile(at("b/x"), "22");
  bltest::writeFile(at("b/w"), "22");
  bltest::writeFile(at("a/y"), "333");
  bltest::writeFile(at("c/Backups.backupdb/x"), "4444");
  bltest::writeFile(at("c/y"), "55555");
  bltest::writeFile(at("Data.inprogress"), "666666");
  bltest::writeFile(at("z"), "7777777");
  struct Case {
    const char *path;
    std::optional<uint64_t> size; // nothing: skipped
    std::optional<SkipReason> reason;
  };
  // The order jumps between folders and returns to a/x, so anything remembered about the previous
  // folder would show as a wrong answer. Excluding b/x must leave its neighbour b/w alone, and the
  // backup folder inside c must not affect c/y.
  const Case cases[] = {{"a/x", 1, std::nullopt},
                        {"b/x", std::nullopt, SkipReason::excluded},
                        {"b/w", 2, std::nullopt},
                        {"a/y", 3, std::nullopt},
                        {"c/Backups.backupdb/x", std::nullopt, SkipReason::backup},
                        {"c/y", 5, std::nullopt},
                        {"Data.inprogress", std::nullopt, SkipReason::backup},
                        {"z", 7, std::nullopt},
                        {"a/x", 1, std::nullopt}};
  Inspector inspector(baylark::liveCloneSystem(), 1, {at("b/x")});
  for (const auto &c : cases) {
    const auto inspection = inspector.inspect(at(c.path));
    EXPECT_EQ(reasonOf(inspection), c.reason) << c.path;
    if (c.size) {
      ASSERT_TRUE(fileOf(inspection)) << c.path;
      EXPECT_EQ(fileOf(inspection)->stamp.size, *c.size) << c.path;
    }
  }
}

TEST_F(CloneInspectorVolume, LockedFilesAreSkippedByTheFlagsTheStatusReports) {
  auto &system = baylark::liveCloneSystem();
  for (const uint32_t flag : {baylark::inodeAppendFlag, baylark::inodeImmutableFlag}) {
    const std::string path = at("locked-" + std::to_string(flag));
    bltest::writeFile(path, "locked");
    // The content has to be written first, since an immutable file refuses writes.
    ASSERT_EQ(system.setFlags(path, flag), 0);
    baylark::FileStatus status;
    ASSERT_EQ(system.status(path, status), 0);
    EXPECT_EQ(status.lockFlags, flag);
    Inspector inspector(system, 1, {});
    EXPECT_EQ(reasonOf(inspector.inspect(path)), SkipReason::lockedFlags);
    // The flag is lifted so that the file can be deleted again, and to show that the flag alone
    // caused the skip.
    ASSERT_EQ(system.setFlags(path, 0), 0);
    EXPECT_TRUE(fileOf(Inspector(system, 1, {}).inspect(path)));
  }
}

TEST_F(CloneInspectorVolume, CloneFactsCanBeLeftToTheCaller) {
  bltest::writeFile(at("a"), std::string(100000, 'x'));
  Inspector reading(baylark::liveCloneSystem(), 1, {});
  const auto read = reading.inspect(at("a"));
  ASSERT_TRUE(fileOf(read));
  EXPECT_TRUE(fileOf(read)->privateBytes);
  Inspector leaving(baylark::liveCloneSystem(), 1, {});
  // Has to be set before inspect, which fills the record.
  leaving.readsCloneFacts = false;
  const auto left = leaving.inspect(at("a"));
  ASSERT_TRUE(fileOf(left));
  // An empty optional means not read, which differs from zero private bytes. The stamp is still
  // filled in.
  EXPECT_FALSE(fileOf(left)->privateBytes);
  EXPECT_FALSE(fileOf(left)->sharesAllBlocks);
  EXPECT_EQ(fileOf(left)->stamp, fileOf(read)->stamp);
}

} // namespace
