/*
 * Replaces one duplicate at a time and checks what happens when a step fails or the files change
 * underneath. cloneAndSwap clones the keeper to a temporary name, gives the clone the duplicate's
 * metadata and exchanges the two names; shareInPlace shares the blocks without a swap. A large
 * table injects one disturbance per row through FaultySystem and then checks the kind of abort,
 * its reason and message, the temporaries left behind and the bytes at the duplicate's path. The
 * remaining tests cover default ACLs, attached images, taken names, open files and separate
 * volumes.
 */
#include "CloneSwap.h"

#include "CloneAnalysis.h"
#include "CloneDetection.h"
#include "CloneInspector.h"
#include "CloneShare.h"
#include "CloneVolume.h"
#include "FaultySystem.h"
#include "platform/ChildProcess.h"
#include "platform/FileSystem.h"
#include "support/LoopVolume.h"
#include "support/TempDir.h"

#include <atomic>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

using bltest::runTool;

using namespace baylark::CloneDedupe;
using baylark::FileStatus;
using bltest::FaultySystem;
using bltest::VolumeType;
using Fault = FaultySystem::Fault;

// Must stay above 1000, the offset at which tests overwrite one byte. The rows that halve a file
// leave 150000 bytes.
constexpr size_t fileSize = 300000;

std::string content(size_t size, char seed) { return bltest::patternedBytes(size, seed, 13); }

// A failed look is reported but does not stop the test; the caller then gets a default status.
FileStatus statusOf(const std::string &path) {
  FileStatus status;
  EXPECT_EQ(baylark::liveCloneSystem().status(path, status), 0) << path;
  return status;
}

std::vector<std::string> temporaries(const std::string &folder) {
  std::vector<std::string> found;
  // A folder that cannot be listed counts as empty, so no temporaries are reported for it.
  for (const auto &name : baylark::listFolder(folder).value_or(std::vector<std::string>{}))
    if (name.rfind(cloneTemporaryPrefix, 0) == 0)
      found.push_back(folder + "/" + name);
  return found;
}

// The bytes a replacement frees, once it replaced the file.
uint64_t freed(const baylark::Expected<uint64_t, Abort> &replaced) {
  // A failure is reported with its message and then yields 0, which also fails a caller that
  // expects more than 0.
  EXPECT_TRUE(replaced) << (replaced ? "" : replaced.error().message.value_or(""));
  return replaced ? *replaced : 0;
}

// Rewrites one byte in place and puts the modification time back: same stamp, new content.
void changeContentKeepingStamp(const std::string &path) {
  // Read before the write, which moves the modification time; both times are put back from here.
  const FileStatus before = statusOf(path);
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  const char byte = 'Z';
  // Overwriting one byte keeps the inode and the size, so only reading the content can reveal the
  // change. This relies on the byte at that offset not being Z already.
  ASSERT_EQ(::pwrite(fd, &byte, 1, 1000), 1);
  ::close(fd);
  ASSERT_EQ(baylark::liveCloneSystem().setTimes(path, before.accessed, before.modified), 0);
}

void appendTo(const std::string &path) {
  // Appending changes the size, from 300000 to 300004 bytes, so the change shows in the size
  // whatever the clock's resolution.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "more", 4), 4);
  ::close(fd);
}

// The group of two identical files, the first as keeper, without a walk of the folder.
DuplicateGroup groupOf(const std::string &keeper, const std::string &duplicate) {
  Inspector inspector(baylark::liveCloneSystem(), 1, {});
  // A path that is not accepted as a file fails the test and gives an empty record, so the caller
  // carries on instead of dereferencing null.
  auto record = [&](const std::string &path) {
    auto inspection = inspector.inspect(path);
    auto *file = std::get_if<Inspection::File>(&inspection.value);
    EXPECT_TRUE(file) << path;
    return file ? file->record : DuplicateFile{};
  };
  DuplicateGroup group;
  group.keeper = record(keeper);
  group.duplicates = {record(duplicate)};
  group.size = group.keeper.stamp.size;
  Counters counters;
  ProgressSink sink;
  // Only the keeper is hashed. That the duplicate has the same bytes is up to the caller, as this
  // function does not compare them.
  group.sha256 =
      fullDigest(baylark::liveCloneSystem(), {{group.keeper}, false, 1}, {}, sink, counters)
          .value_or("");
  return group;
}

class CloneSwapVolume : public bltest::XfsVolumeTest {
protected:
  // A fresh folder with a keeper and an identical duplicate, and their group.
  struct Pair {
    std::string folder, keeper, duplicate;
    DuplicateGroup group;
  };
  // Each name must be new on the volume, as it becomes the folder. Its length seeds the content,
  // so names of equal length share the same bytes, which does no harm in separate folders.
  Pair makePair(const std::string &name) {
    Pair pair;
    pair.folder = *volume_ / name;
    pair.keeper = pair.folder + "/keeper.bin";
    pair.duplicate = pair.folder + "/dupe.bin";
    const std::string data = content(fileSize, static_cast<char>(name.size()));
    bltest::writeFile(pair.keeper, data);
    bltest::writeFile(pair.duplicate, data);
    ::setxattr(pair.duplicate.c_str(), "user.tag", "blue", 4, 0);
    // Recorded last, so the group describes both files as they stand after writing.
    pair.group = groupOf(pair.keeper, pair.duplicate);
    return pair;
  }
};

struct Row {
  const char *name;
  // Runs after the group has been recorded and before the replacement starts. It may change the
  // files at once or register a fault that strikes during a later call.
  std::function<void(FaultySystem &, const std::string &folder, std::atomic<bool> &cancel)> setup;
  Abort::Kind kind;
  std::optional<SkipReason> reason;
  std::optional<std::string> message = std::nullopt; // "…": the message ends with the path
  bool temporaryLeft = false;
  // Present but empty, so no file counts as an attached disk image in these rows.
  std::optional<std::set<baylark::FileKey>> attached = std::set<baylark::FileKey>{};
  bool inPlace = false; // shared in place (shareInPlace) rather than swapped
};

// Makes the file immutable, as another program may do at any moment.
void lock(const std::string &path) {
  ASSERT_EQ(baylark::liveCloneSystem().setFlags(path, baylark::inodeImmutableFlag), 0);
}

// Puts a link to the keeper where the duplicate was.
void replaceByLink(const std::string &folder) {
  ::unlink((folder + "/dupe.bin").c_str());
  // The target is relative to the link's own folder. Reading through the link gives the keeper's
  // identical bytes, so comparing content would not reveal that the file is gone.
  ASSERT_EQ(::symlink("keeper.bin", (folder + "/dupe.bin").c_str()), 0);
}

// Puts another file with the same bytes where the duplicate was.
void replaceByCopy(const std::string &folder) {
  bltest::writeFile(folder + "/copy", bltest::readFile(folder + "/dupe.bin"));
  // The rename puts a different inode under the name with the same bytes, so only the file's
  // identity tells the two apart.
  ASSERT_EQ(::rename((folder + "/copy").c_str(), (folder + "/dupe.bin").c_str()), 0);
}

TEST_F(CloneSwapVolume, EveryStepFailingInTurn) {
  using K = Abort::Kind;
  using R = SkipReason;
  auto keeperOf = [](const std::string &folder) { return folder + "/keeper.bin"; };
  auto dupeOf = [](const std::string &folder) { return folder + "/dupe.bin"; };
  // A fault names a call, part of the path it applies to, which matching call it hits and the
  // error to return. By default it hits the first with an input/output error; error 0 runs the
  // action and lets the call go on. After '#' comes an attribute name. The rows roughly follow the
  // steps of a replacement, so a new step needs its row near its neighbours.
  const std::vector<Row> rows = {
      {"keeperMissing", [&](auto &, auto &f, auto &) { ::unlink(keeperOf(f).c_str()); }, K::skip,
       R::keeperChanged},
      {"keeperNowALink",
       [&](auto &, auto &f, auto &) {
         ::unlink(keeperOf(f).c_str());
         ::symlink(dupeOf(f).c_str(), keeperOf(f).c_str());
       },
       K::skip, R::keeperChanged},
      {"duplicateMissing", [&](auto &, auto &f, auto &) { ::unlink(dupeOf(f).c_str()); }, K::skip,
       R::changed, "missing"},
      {"duplicateRewritten", [&](auto &, auto &f, auto &) { appendTo(dupeOf(f)); }, K::skip,
       R::changed},
      {"duplicateHardLinked",
       [&](auto &, auto &f, auto &) { ::link(dupeOf(f).c_str(), (f + "/second").c_str()); },
       K::skip, R::hardLinked},
      {"duplicateAppendOnly",
       [&](auto &, auto &f, auto &) {
         // Set through the live system, so that the faults registered on the faulty one are not
         // involved.
         baylark::liveCloneSystem().setFlags(dupeOf(f), baylark::inodeAppendFlag);
       },
       K::skip, R::lockedFlags},
      {"datesUnreadable", [&](auto &s, auto &, auto &) { s.add("status", "dupe.bin", 2); }, K::fail,
       std::nullopt, "cannot read dates: Input/output error"},
      {"namesUnreadable", [&](auto &s, auto &, auto &) { s.add("listXattrs", "dupe.bin"); },
       K::fail, std::nullopt, "listxattr: Input/output error"},
      {"valueUnreadable", [&](auto &s, auto &, auto &) { s.add("getXattr", "dupe.bin#user.tag"); },
       K::fail, std::nullopt, "getxattr user.tag: Input/output error"},
      {"duplicateUnreadable", [&](auto &s, auto &, auto &) { s.add("read", "dupe.bin"); }, K::skip,
       R::unreadable},
      // Rewritten in place by an editor while it is read: a change, not an unreadable file.
      {"duplicateHalfWrittenWhileRead",
       [&](auto &s, auto &f, auto &) {
         // The file shrinks from 300000 to 150000 bytes at its first read. The path is captured by
         // value because the action runs after this setup function has returned.
         s.add("read", "dupe.bin", 1, 0,
               [d = dupeOf(f)](auto &) { ::truncate(d.c_str(), fileSize / 2); });
       },
       K::skip, R::changed},
      {"cancelledWhileHashing",
       [&](auto &s, auto &, auto &cancel) {
         // Cancelling is raised during the first read, not before the call, so it has to be
         // noticed while the hashing is under way.
         s.add("read", "dupe.bin", 1, 0, [&](auto &) { cancel = true; });
       },
       K::skip, R::cancelled},
      {"duplicateContentChanged",
       [&](auto &, auto &f, auto &) { changeContentKeepingStamp(dupeOf(f)); }, K::skip,
       R::contentChanged},
      {"cloneFails", [&](auto &s, auto &, auto &) { s.add("cloneFile"); }, K::fail, std::nullopt,
       "FICLONE: Input/output error"},
      {"cloneUnreadable", [&](auto &s, auto &, auto &) { s.add("read", cloneTemporaryPrefix); },
       K::fail, std::nullopt, "cannot read clone"},
      {"cancelledWhileHashingClone",
       [&](auto &s, auto &, auto &cancel) {
         // Here the clone already exists when cancelling is noticed, so the row also checks that
         // it gets removed.
         s.add("read", cloneTemporaryPrefix, 1, 0, [&](auto &) { cancel = true; });
       },
       K::skip, R::cancelled},
      {"keeperContentChanged",
       [&](auto &, auto &f, auto &) { changeContentKeepingStamp(keeperOf(f)); }, K::skip,
       R::keeperChanged},
      // The keeper saved by an editor as its clone is made: nothing is lost, and it is said so.
      {"keeperSavedAnewAtTheClone",
       [&](auto &s, auto &f, auto &) {
         // The keeper's name now leads to a new, shorter file when the clone is made. The result
         // has to blame the keeper, not report a clone that cannot be read.
         s.add("cloneFile", cloneTemporaryPrefix, 1, 0, [k = keeperOf(f)](auto &) {
           bltest::writeFile(k + ".new", "saved anew");
           ::rename((k + ".new").c_str(), k.c_str());
         });
       },
       K::skip, R::keeperChanged, "changed during the run"},
      {"keeperMovedAsideToBeSavedAtTheClone",
       [&](auto &s, auto &f, auto &) {
         // Unlike the row above, the keeper's name is simply gone at this moment, as between the
         // two renames of an editor that keeps a backup.
         s.add("cloneFile", cloneTemporaryPrefix, 1, 0,
               [k = keeperOf(f)](auto &) { ::rename(k.c_str(), (k + "~").c_str()); });
       },
       K::skip, R::keeperChanged, "changed during the run"},
      {"keeperHalfWrittenInPlaceAtTheClone",
       [&](auto &s, auto &f, auto &) {
         // Name and inode stay the same here, and only the length drops to half.
         s.add("cloneFile", cloneTemporaryPrefix, 1, 0,
               [k = keeperOf(f)](auto &) { ::truncate(k.c_str(), fileSize / 2); });
       },
       K::skip, R::keeperChanged, "changed during the run"},
      {"cloneAttributeNotRemovable",
       [&](auto &s, auto &, auto &) {
         // FICLONE copies data and no extended attributes, so an extra one is planted when the
         // clone's names are first listed. Without it there would be nothing to remove and the
         // fault below would not strike.
         s.add("listXattrs", cloneTemporaryPrefix, 1, 0,
               [](auto &path) { ::lsetxattr(path.c_str(), "user.extra", "x", 1, 0); });
         s.add("removeXattr", "#user.extra");
       },
       K::fail, std::nullopt, "removexattr user.extra: Input/output error"},
      {"attributeNotWritable",
       [&](auto &s, auto &, auto &) {
         s.add("setXattr", std::string(cloneTemporaryPrefix), 1, EIO);
       },
       K::fail, std::nullopt, "setxattr user.tag: Input/output error"},
      {"aclNotWritable",
       [&](auto &s, auto &f, auto &) {
         // The duplicate needs an ACL of its own, or there would be none to copy to the clone and
         // the fault would not be reached.
         runTool("/usr/bin/setfacl", {"-m", "u:1234:r", dupeOf(f)});
         s.add("setXattr", "#system.posix_acl_access");
       },
       K::fail, std::nullopt, "acl: Input/output error"},
      {"cloneStatusFails",
       [&](auto &s, auto &, auto &) { s.add("status", cloneTemporaryPrefix, 1); }, K::fail,
       std::nullopt, "lstat clone: Input/output error"},
      {"ownerNotChangeable",
       [&](auto &s, auto &f, auto &) {
         ::lchown(dupeOf(f).c_str(), 1234, 1234);
         // The owner set above makes the change necessary. Being refused by the system is expected
         // to be a skip, not a failure.
         s.add("changeOwner", "", 1, EPERM);
       },
       K::skip, R::notOwned, "Operation not permitted"},
      {"modeNotChangeable", [&](auto &s, auto &, auto &) { s.add("changeMode"); }, K::fail,
       std::nullopt, "chmod: Input/output error"},
      {"datesNotWritable", [&](auto &s, auto &, auto &) { s.add("setTimes"); }, K::fail,
       std::nullopt, "dates: Input/output error"},
      {"cloneStatusFailsAgain",
       [&](auto &s, auto &, auto &) { s.add("status", cloneTemporaryPrefix, 2); }, K::fail,
       std::nullopt, "lstat clone: Input/output error"},
      {"flagsNotWritable",
       [&](auto &s, auto &f, auto &) {
         // A flag to carry over, one that does not lock the file, so that the run gets as far as
         // setting flags on the clone.
         baylark::liveCloneSystem().setFlags(dupeOf(f), 0x40); // FS_NODUMP_FL
         s.add("setFlags", cloneTemporaryPrefix);
       },
       K::fail, std::nullopt, "chflags: Input/output error"},
      {"metadataNotApplied",
       [&](auto &s, auto &f, auto &) {
         ::chmod(dupeOf(f).c_str(), 0640);
         // No call reports an error in this row. Only comparing the clone's metadata with the
         // duplicate's can show that mode 0640 did not arrive.
         s.skipModeChange = true;
       },
       K::fail, std::nullopt, "metadata could not be applied to the clone"},
      {"duplicateTouchedMeanwhile",
       [&](auto &s, auto &f, auto &) {
         // By the time the clone's dates are set the duplicate's mode has been read, so the clone
         // carries an outdated one. Content, size and modification time are unchanged, so a look
         // at those would miss it.
         s.add("setTimes", cloneTemporaryPrefix, 1, 0,
               [dupe = dupeOf(f)](auto &) { ::chmod(dupe.c_str(), 0604); });
       },
       K::skip, R::changed},
      {"cancelledBeforeTheExchange",
       [&](auto &s, auto &, auto &cancel) {
         // The duplicate's extents are asked for late, with the clone ready, so this tests the
         // last chance to stop before the names are exchanged.
         s.add("extents", "dupe.bin", 1, 0, [&](auto &) { cancel = true; });
       },
       K::skip, R::cancelled},
      {"exchangeFails", [&](auto &s, auto &, auto &) { s.add("exchange"); }, K::fail, std::nullopt,
       "renameat2: Input/output error"},
      {"lockedJustBeforeTheExchange",
       [&](auto &s, auto &f, auto &) {
         // The kernel refuses to rename an immutable file, so the exchange fails by itself. The
         // row wants this reported as a locked file, not as a plain exchange error.
         s.add("exchange", "", 1, 0, [dupe = dupeOf(f)](auto &) { lock(dupe); });
       },
       K::skip, R::lockedFlags},
      {"lockedJustBeforeSharing",
       [&](auto &s, auto &f, auto &) {
         // The values after the reason are spelled out only because the last one, which selects
         // sharing in place, cannot be given without those before it.
         s.add("dedupe", "", 1, 0, [dupe = dupeOf(f)](auto &) { lock(dupe); });
       },
       K::skip, R::lockedFlags, std::nullopt, false, std::set<baylark::FileKey>{}, true},
      {"aLinkJustBeforeSharing",
       [&](auto &s, auto &f, auto &) {
         s.add("dedupe", "", 1, 0, [f](auto &) { replaceByLink(f); });
       },
       K::skip, R::changed, std::nullopt, false, std::set<baylark::FileKey>{}, true},
      // The file opened is shared, but it no longer has the name: it does not count.
      {"anotherFileJustBeforeSharing",
       [&](auto &s, auto &f, auto &) {
         s.add("dedupe", "", 1, 0, [f](auto &) { replaceByCopy(f); });
       },
       K::skip, R::changed, std::nullopt, false, std::set<baylark::FileKey>{}, true},
      {"keeperWrittenJustBeforeSharing",
       [&](auto &s, auto &f, auto &) {
         // FIDEDUPERANGE compares the ranges itself and shares only equal bytes, so a keeper
         // changed this late cannot spoil the duplicate. The reason must name the keeper as the
         // file that changed.
         s.add("dedupe", "", 1, 0, [k = keeperOf(f)](auto &) {
           const int fd = ::open(k.c_str(), O_WRONLY);
           ASSERT_EQ(::pwrite(fd, "Z", 1, 1000), 1);
           ::close(fd);
         });
       },
       K::skip, R::keeperChanged, "changed during the run", false, std::set<baylark::FileKey>{},
       true},
      {"changedJustBeforeTheExchange",
       [&](auto &s, auto &f, auto &) {
         // The append lands after the last check before the exchange and is noticed only
         // afterwards. The names are then exchanged back, so the longer file returns to its path
         // and the clone can go.
         s.add("exchange", "", 1, 0, [dupe = dupeOf(f)](auto &) { appendTo(dupe); });
       },
       K::skip, R::changed},
      {"exchangeBackFails",
       [&](auto &s, auto &f, auto &) {
         s.add("exchange", "", 1, 0, [dupe = dupeOf(f)](auto &) { appendTo(dupe); });
         // The second exchange is the one that would undo the first. When it fails, the temporary
         // name holds the file with the newest data, so it must be kept and its path told to the
         // user.
         s.add("exchange", "", 2, EIO);
       },
       K::fail, std::nullopt, "…kept at ", true},
      {"oldFileNotRemovable",
       [&](auto &s, auto &, auto &) { s.add("removeFile", cloneTemporaryPrefix, 1, EACCES); },
       K::fail, std::nullopt, "…kept at ", true},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // Each row gets its own folder, so links, backups and leftovers of one row cannot disturb the
    // next.
    Pair pair = makePair(row.name);
    ASSERT_FALSE(pair.group.duplicates.empty());
    // Read before the setup, so it holds the bytes as they were before any interference.
    const std::string original = bltest::readFile(pair.duplicate);
    FaultySystem system;
    std::atomic<bool> cancel{false};
    // Comes after the group was recorded, so the group describes files that may no longer match
    // it.
    row.setup(system, pair.folder, cancel);
    std::optional<Abort> caught;
    if (row.inPlace) {
      const auto shared =
          shareInPlace(system, pair.group.keeper, pair.group.duplicates[0], row.attached);
      if (!shared)
        caught = shared.error();
    } else {
      const auto swapped =
          cloneAndSwap(system, pair.group.keeper, pair.group.duplicates[0], pair.group.sha256,
                       false, row.attached, [&] { return cancel.load(); });
      if (!swapped)
        caught = swapped.error();
    }
    // Each row expects an abort. An ASSERT ends the whole test, so later rows do not run once one
    // has been replaced by mistake.
    ASSERT_TRUE(caught) << "replaced although it should not";
    EXPECT_EQ(caught->kind, row.kind);
    EXPECT_EQ(caught->reason, row.reason);
    const auto left = temporaries(pair.folder);
    if (row.message && row.message->rfind("…", 0) == 0) {
      ASSERT_TRUE(caught->message);
      // When something is left, there must be exactly one file and the message must end with its
      // path, because it is the only pointer to the data kept there.
      ASSERT_EQ(left.size(), 1u);
      EXPECT_TRUE(caught->message->ends_with(left[0])) << *caught->message;
    } else {
      // Compares optionals, so a row without a message demands that the abort carries none.
      EXPECT_EQ(caught->message, row.message);
    }
    EXPECT_EQ(left.size(), row.temporaryLeft ? 1u : 0u);
    // The duplicate's path never stands empty.
    // No data is lost: the duplicate's path holds its bytes or the keeper's identical ones (or
    // what a row's own rewrite left of them).
    if (std::string(row.name) != "duplicateMissing" &&
        std::string(row.name) != "aLinkJustBeforeSharing") {
      struct stat facts {};
      EXPECT_EQ(::lstat(pair.duplicate.c_str(), &facts), 0);
      const std::string now = bltest::readFile(pair.duplicate);
      // The prefix tests admit the rows that append to the duplicate or cut it short. The row that
      // overwrites one byte fits neither, so it is let through by its reason.
      EXPECT_TRUE(now == original || now.starts_with(original) || original.starts_with(now) ||
                  row.reason == R::contentChanged)
          << "the duplicate's content changed";
    }
    // Rows may leave the duplicate append-only or immutable, which would stop its folder from
    // being deleted. The result is ignored, as some rows leave no regular file there.
    baylark::liveCloneSystem().setFlags(pair.duplicate, 0);
  }
}

TEST_F(CloneSwapVolume, AFolderDefaultAclDoesNotReachTheClone) {
  Pair pair = makePair("defaultacl");
  // Set after the pair was made, so the duplicate has no ACL while any file created from now on,
  // the clone included, inherits one.
  runTool("/usr/bin/setfacl", {"-d", "-m", "u:1234:rw", pair.folder});
  ASSERT_LT(::lgetxattr(pair.duplicate.c_str(), "system.posix_acl_access", nullptr, 0), 0);
  const FileStatus before = statusOf(pair.duplicate);
  EXPECT_GT(
      freed(cloneAndSwap(baylark::liveCloneSystem(), pair.group.keeper, pair.group.duplicates[0],
                         pair.group.sha256, false, std::set<baylark::FileKey>{}, {})),
      0u);
  EXPECT_LT(::lgetxattr(pair.duplicate.c_str(), "system.posix_acl_access", nullptr, 0), 0);
  // An inherited ACL would also show in the mode, whose group bits then stand for the ACL's mask.
  EXPECT_EQ(statusOf(pair.duplicate).mode, before.mode);
  EXPECT_EQ(temporaries(pair.folder).size(), 0u);
}

TEST_F(CloneSwapVolume, AttachedImageIsSkipped) {
  Pair pair = makePair("attached");
  const FileStatus dupe = statusOf(pair.duplicate);
  // An attached image is known by device and inode, not by path, so it is recognised under any
  // name.
  const std::set<baylark::FileKey> attached = {{dupe.device, dupe.inode}};
  const auto swapped =
      cloneAndSwap(baylark::liveCloneSystem(), pair.group.keeper, pair.group.duplicates[0],
                   pair.group.sha256, false, attached, {});
  ASSERT_FALSE(swapped) << "replaced an attached image";
  EXPECT_EQ(swapped.error().reason, SkipReason::attachedDiskImage);
}

TEST_F(CloneSwapVolume, ATakenTemporaryNameIsNeverOverwritten) {
  Pair pair = makePair("taken");
  const std::string occupied = pair.folder + "/occupied";
  bltest::writeFile(occupied, "mine");
  const baylark::UniqueFd folder(baylark::liveCloneSystem().openFolder(pair.folder));
  EXPECT_EQ(baylark::liveCloneSystem().cloneFile(pair.keeper, folder.get(), "occupied"), -1);
  // Read directly after the call, before another one can overwrite errno.
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(bltest::readFile(occupied), "mine");
  // A name that turns out taken is followed by a new one.
  FaultySystem system;
  // The first attempt is told that its name is taken and the second goes through, which makes the
  // two calls counted below.
  system.add("cloneFile", cloneTemporaryPrefix, 1, EEXIST);
  EXPECT_GT(freed(cloneAndSwap(system, pair.group.keeper, pair.group.duplicates[0],
                               pair.group.sha256, false, std::set<baylark::FileKey>{}, {})),
            0u);
  EXPECT_EQ(system.calls("cloneFile"), 2);
  EXPECT_TRUE(temporaries(pair.folder).empty());
}

TEST_F(CloneSwapVolume, ADuplicateHeldOpenByAChildIsInUse) {
  Pair pair = makePair("inuse");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child holds the file open until it is killed. It must not return from this block, or it
  // would run the rest of the tests a second time.
  if (child == 0) {
    const int fd = ::open(pair.duplicate.c_str(), O_RDONLY);
    (void)fd;
    (void)::write(ready[1], "x", 1);
    ::pause();
    ::_exit(0);
  }
  char byte;
  // Waits for the child's byte, which is sent after its open, so the check below cannot run too
  // early.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  EXPECT_TRUE(isInUse(baylark::liveCloneSystem(), pair.duplicate));
  // The reason is stored and compared only after the child has been killed and reaped, so a
  // mismatch does not leave it running.
  std::optional<SkipReason> reason;
  if (const auto swapped =
          cloneAndSwap(baylark::liveCloneSystem(), pair.group.keeper, pair.group.duplicates[0],
                       pair.group.sha256, true, std::set<baylark::FileKey>{}, {});
      !swapped)
    reason = swapped.error().reason;
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_EQ(reason, SkipReason::inUse);
  // Reaping the child also means that its descriptors are closed, so the same file is free again
  // without further waiting.
  EXPECT_FALSE(isInUse(baylark::liveCloneSystem(), pair.duplicate));
  EXPECT_TRUE(temporaries(pair.folder).empty());
}

TEST(CloneSwapVolumes, KeeperOnAnotherVolumeIsADifferentVolume) {
  BL_LOOP_VOLUME_OR_SKIP(xfs, VolumeType::xfs, 300 << 20);
  BL_LOOP_VOLUME_OR_SKIP(btrfs, VolumeType::btrfs, 160 << 20);
  const std::string data = content(fileSize, 3);
  bltest::writeFile(*xfs / "a", data);
  bltest::writeFile(*xfs / "b", data);
  bltest::writeFile(*btrfs / "a", data);
  bltest::writeFile(*btrfs / "b", data);
  const auto onXfs = scan({xfs->path()}, 1000);
  const auto onBtrfs = scan({btrfs->path()}, 1000);
  ASSERT_EQ(onXfs.groups.size(), 1u);
  ASSERT_EQ(onBtrfs.groups.size(), 1u);
  // Both groups are valid on their own volumes and hold the same bytes, so the digest matches.
  // Only the device can show that the keeper's blocks cannot be shared with this duplicate.
  const auto swapped = cloneAndSwap(baylark::liveCloneSystem(), onBtrfs.groups[0].keeper,
                                    onXfs.groups[0].duplicates[0], onXfs.groups[0].sha256, false,
                                    std::set<baylark::FileKey>{}, {});
  ASSERT_FALSE(swapped) << "replaced across volumes";
  EXPECT_EQ(swapped.error().reason, SkipReason::changed);
  // The reason is the general one for a change, so the message is what tells this case apart.
  EXPECT_EQ(swapped.error().message, "different volume");
}

} // namespace
