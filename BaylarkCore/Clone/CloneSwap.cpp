/*
 * Replaces a duplicate by a reflink clone of its keeper, once status and hash have shown that both
 * still hold what was examined. swapDuplicate collects the duplicate's status, flags, dates,
 * attributes and ACL, then gives swapRecipe::run a set of callbacks that share those values by
 * reference: make the clone, verify it, apply the metadata, look at the duplicate again, exchange
 * the names and settle the outcome. Refusals travel as Abort values, a skip with its reason or a
 * failure with its message. The check functions are separate so that sharing in place can use them
 * too.
 */
#include "CloneSwap.h"

#include "CloneDetection.h"
#include "CloneInspector.h"
#include "CloneMetadata.h"
#include "SwapRecipe.h"
#include "platform/FileSystem.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <unistd.h>

namespace baylark::CloneDedupe {
namespace {

// The default argument is evaluated at the call, so errorText() has to follow the failed call
// directly; whatever runs in between may overwrite errno. An error saved earlier is passed in, as
// steps.stop does.
std::string errorText(int error = errno) { return std::strerror(error); }

// A save in place moves the modification time, and a save that renames a new file over the old one
// brings another inode; either ends the match. Statuses are taken without following a final link,
// so a link put at the name fails on isRegular.
bool sameStamp(const FileStatus &status, const FileStamp &stamp) {
  return status.isRegular() && static_cast<int32_t>(status.device) == stamp.device &&
         status.inode == stamp.inode && status.size == stamp.size &&
         status.modified.seconds == stamp.modifiedSeconds &&
         status.modified.nanoseconds == stamp.modifiedNanoseconds;
}

// An inode number can be used again after a file is removed, so device and inode do not identify a
// file for good; the birth time does. Without one the change time stands in, and bornIsChange says
// so, because later metadata changes move that time.
FileIdentity identityOf(const FileStatus &status) {
  const FileTime &stamp = status.born ? *status.born : status.changed;
  FileIdentity identity{static_cast<uint64_t>(status.device), status.inode};
  // One count of nanoseconds: 5 seconds and 7 nanoseconds become 5000000007.
  identity.born = stamp.seconds * 1'000'000'000 + stamp.nanoseconds;
  identity.bornIsChange = !status.born;
  return identity;
}

// The recipe compares looks taken at different moments, so the expected one (lookOf(dup)) and the
// later ones (acts.look) both come from here. A missing birth time stays empty, since a zero would
// read as a real date.
swapRecipe::FileLook lookOf(const FileStatus &status) {
  return {{status.device, status.inode},
          static_cast<int64_t>(status.size),
          status.modified.seconds,
          status.modified.nanoseconds,
          status.changed.seconds,
          status.changed.nanoseconds,
          status.linkCount,
          0,
          status.born ? std::optional<int64_t>(status.born->seconds * 1'000'000'000 +
                                               status.born->nanoseconds)
                      : std::nullopt};
}

// The steps after the exchange act through the engine's own file system layer. Processes are
// asked about the original whether or not the caller asked for the in-use check: a descriptor
// opened before the exchange would write into a removed file.
swapRecipe::Acts actsOf(CloneSystem &system) {
  // Starts from the held acts and replaces four of them; the others keep their defaults. The
  // lambdas refer to `system`, which must outlive the returned acts.
  swapRecipe::Acts acts = swapRecipe::Acts::held();
  acts.look = [&system](int folder,
                        const std::string &name) -> std::optional<swapRecipe::FileLook> {
    FileStatus status;
    // A missing name and a status that could not be read give the same empty answer.
    if (system.statusAt(folder, name, status) != 0)
      return std::nullopt;
    return lookOf(status);
  };
  acts.exchange = [&system](int folder, const std::string &first, const std::string &second) {
    // CloneSystem answers -1 and sets errno, while the recipe takes the error number itself, with
    // 0 for success.
    return system.exchange(folder, first, second) == 0 ? 0 : errno;
  };
  acts.removeFile = [&system](int folder, const std::string &name, const FileIdentity &file) {
    return system.removeFile(folder, name, file) == 0 ? 0 : errno;
  };
  acts.isOpen = [&system](const FileKey &file) { return system.isOpenElsewhere(file); };
  return acts;
}

// The swap of one duplicate for a reflink clone of its keeper (cloneAndSwap).
Expected<uint64_t, Abort> swapDuplicate(CloneSystem &system, const DuplicateFile &keeper,
                                        const DuplicateFile &duplicate, const std::string &sha256,
                                        bool checkInUse,
                                        const std::optional<std::set<FileKey>> &attachedImages,
                                        const CancelTest &isCancelled, std::string *replacedAt) {
  auto cancelled = [&] { return cancelRequested(isCancelled); };
  // These checks cost a few calls, the hash below reads the whole file: a changed or locked
  // duplicate is turned away before that.
  const auto checked = checkBeforeReplacing(system, keeper, duplicate, attachedImages);
  if (!checked)
    return checked.error();
  const ReferenceState &reference = *checked;
  // Dates are read before contentDigest opens the file, since reading can move an access time. All
  // metadata has to be in hand before the exchange, after which the path leads to the clone.
  const auto dates = readDates(system, duplicate.path);
  if (!dates)
    return Abort::fail("cannot read dates: " + errorText());
  const auto attributes = readExtendedAttributes(system, duplicate.path);
  if (!attributes)
    return attributes.error();
  const auto acl = readAccessAcl(system, duplicate.path);
  const FileStatus &dup = reference.status;

  // A matching stamp does not prove matching bytes, as a program can write and then set the old
  // modification time again. No digest has three possible causes, told apart in order: cancelled,
  // changed while it was read, unreadable.
  const auto duplicateHash = contentDigest(system, duplicate.path, dup.size, isCancelled);
  if (!duplicateHash) {
    if (cancelled())
      return Abort::skip(SkipReason::cancelled);
    // Saved while it was read: bytes of another length.
    FileStatus now;
    if (system.status(duplicate.path, now) != 0 || !sameStamp(now, duplicate.stamp))
      return Abort::skip(SkipReason::changed);
    return Abort::skip(SkipReason::unreadable);
  }
  // The file was read in full and holds other bytes than the keeper's, so replacing it would lose
  // content.
  if (hexText(*duplicateHash) != sha256)
    return Abort::skip(SkipReason::contentChanged);

  const std::string folder = parentFolder(duplicate.path);
  const std::string name = lastPathComponent(duplicate.path);
  bool cloneUnseen = false; // the clone was made, and then could not be looked at
  // Set in steps.recheck and returned after the exchange. It has to be measured beforehand,
  // because the path then leads to the clone, whose extents are shared.
  uint64_t freed = 0;
  swapRecipe::Steps<uint64_t, Abort> steps;
  // Turns a fault of the recipe into the caller's terms: changes from outside become skips, the
  // rest failures. notMade leaves the switch because its cause needs another look, as a keeper
  // saved meanwhile explains it better than the error number does.
  steps.stop = [&](const swapRecipe::Fault &fault) {
    switch (fault.kind) {
    case swapRecipe::Fault::Kind::folderChanged:
      return Abort::skip(SkipReason::changed, fault.message);
    case swapRecipe::Fault::Kind::unexpected:
      return Abort::fail(fault.message);
    case swapRecipe::Fault::Kind::notRecorded:
    case swapRecipe::Fault::Kind::notRetargeted:
      return Abort::fail(swapRecipe::notRecordedMessage(fault));
    case swapRecipe::Fault::Kind::savedJustBefore:
      return Abort::skip(SkipReason::changed, fault.message);
    case swapRecipe::Fault::Kind::notMade:
      break;
    }
    if (auto saved = keeperSavedMeanwhile(system, keeper))
      return *saved;
    // steps.make also returns EIO when the clone was made but its status could not be read;
    // cloneUnseen keeps that apart from an EIO given by FICLONE itself.
    return Abort::fail(cloneUnseen ? "cannot read clone" : "FICLONE: " + errorText(fault.error));
  };
  // A fresh name each time one is taken: the clone never replaces anything.
  steps.names = [&] { return folder + "/" + swapLedger::newCloneName(); };
  // The identity of the new file goes back to the recipe, so that a later removal can insist on
  // this file and not on whatever has the name by then.
  steps.make = [&](int held, const std::string &temporaryName) -> Expected<swapRecipe::Made, int> {
    if (system.cloneFile(keeper.path, held, temporaryName) != 0)
      return errno;
    FileStatus made;
    if (system.statusAt(held, temporaryName, made) != 0) {
      cloneUnseen = true;
      return EIO;
    }
    return swapRecipe::Made{identityOf(made)};
  };
  steps.remove = [&](int held, const std::string &temporaryName, const FileIdentity &made) {
    system.removeFile(held, temporaryName, made);
  };
  // FICLONE takes the keeper as it is at that moment, which is later than the check. Hashing the
  // clone and not the keeper tests the very bytes that will stand at the duplicate's path; writes
  // to the keeper after the call do not reach them.
  steps.verify = [&](swapRecipe::Swap &swap) -> Expected<Done, Abort> {
    const auto cloneHash = contentDigest(system, swap.temporary.path(), dup.size, isCancelled);
    if (!cloneHash) {
      if (cancelled())
        return Abort::skip(SkipReason::cancelled);
      // Cloned while it was being written: a clone of another length.
      if (auto saved = keeperSavedMeanwhile(system, keeper))
        return *saved;
      return Abort::fail("cannot read clone");
    }
    // A skip either way: with the detail of a save when the keeper's stamp has moved, else the
    // plain reason for bytes that differ under the same stamp.
    if (hexText(*cloneHash) != sha256)
      return keeperSavedMeanwhile(system, keeper).value_or(Abort::skip(SkipReason::keeperChanged));
    return Done{};
  };
  // The metadata goes on while the clone still has its temporary name, so the exchange puts a
  // finished file at the duplicate's path.
  steps.metadata = [&](swapRecipe::Swap &swap) -> Expected<Done, Abort> {
    const std::string &temporary = swap.temporary.path();
    if (auto failed = applyMetadata(system, temporary, reference, *dates, *attributes, acl))
      return *failed;
    FileStatus clone;
    // Reads back what was applied, as a file system may accept a value and store it less exactly,
    // such as a rounded time. The mask 0xFFFF keeps the file type and permission bits: a regular
    // file of mode 0644 gives 0x81A4.
    if (system.status(temporary, clone) != 0 || clone.size != dup.size ||
        clone.modified != dup.modified || (clone.mode & 0xFFFF) != (dup.mode & 0xFFFF) ||
        clone.uid != dup.uid || clone.gid != dup.gid)
      return Abort::fail("metadata could not be applied to the clone");
    return Done{};
  };
  // Hashing and cloning can take long, so the duplicate is compared with its first status once
  // more. The change time is included here, unlike in sameStamp: a chmod or a new attribute moves
  // it and would make the metadata already copied stale.
  steps.recheck = [&](swapRecipe::Swap &) -> Expected<Done, Abort> {
    FileStatus again;
    if (system.status(duplicate.path, again) != 0 || again.inode != dup.inode ||
        again.device != dup.device || again.size != dup.size || again.modified != dup.modified ||
        again.changed != dup.changed)
      return Abort::skip(SkipReason::changed);
    // A refusal here leaves nothing to put back. A process can still open the file between this
    // test and the exchange, which is why the acts have an isOpen of their own.
    if (checkInUse && system.isOpenElsewhere({dup.device, dup.inode}))
      return Abort::skip(SkipReason::inUse);
    const auto attributesNow = cloneAttributes(system, duplicate.path);
    // Removing a file does not free blocks it shares with others, so the private size is
    // preferred. Without it the allocated blocks count, in units of 512 bytes: 8 blocks give 4096.
    freed = attributesNow && attributesNow->privateSize ? *attributesNow->privateSize
                                                        : again.blocks * 512;
    // The last question about cancelling in these steps; once the names are exchanged, the swap is
    // settled whatever the user asks.
    if (cancelled())
      return Abort::skip(SkipReason::cancelled);
    return Done{};
  };
  steps.exchange = [&](swapRecipe::Swap &swap) -> Expected<Done, Abort> {
    // Both names are looked up in the held folder and change places in one act, so the duplicate's
    // name is not missing at any moment. The original then stands at the temporary name.
    if (system.exchange(swap.folderFd(), swap.temporary.name(), name) == 0)
      return Done{};
    // Saved at once, because abortForFailedCall makes calls of its own that overwrite errno.
    const int error = errno;
    return abortForFailedCall(system, keeper, duplicate, "renameat2", error);
  };
  steps.acts = actsOf(system);
  steps.afterExchange = [&](swapRecipe::Exchanged exchanged) -> Expected<uint64_t, Abort> {
    const auto finished = swapRecipe::finish(exchanged, steps.acts);
    // The path differs where the held folder has moved. A caller that does not need it passes
    // null, and its string stays untouched when the path is the same.
    if (finished.path != duplicate.path && replacedAt)
      *replacedAt = finished.path;
    const std::string &kept = finished.temporary;
    const std::string during = finished.inUse ? "in use" : "changed";
    using Kind = swapRecipe::Finished::Kind;
    // Without a default the compiler can warn of a Kind that has no case; the return after the
    // switch serves a value outside the enumeration.
    switch (finished.kind) {
    case Kind::replaced:
      return freed;
    // The duplicate stands as it was and no file has to be reported, so this is a skip and not a
    // failure.
    case Kind::putBack:
      return Abort::skip(finished.inUse ? SkipReason::inUse : SkipReason::changed);
    case Kind::originalGone:
      return Abort::fail("the original moved during replacement; it is no longer at " + kept);
    case Kind::originalKept:
      if (finished.nameTaken)
        return Abort::fail("another file was put at its name during replacement and stays there; "
                           "the original file was kept at " +
                           kept);
      return Abort::fail(during + " during replacement; the original file was kept at " + kept);
    case Kind::copyKept:
    case Kind::copyNotRemoved:
      return Abort::fail(during +
                         " during replacement; the original is back at its name and the clone (" +
                         finished.why + ") was kept at " + kept);
    case Kind::saveKept:
      return Abort::fail("another file was saved at its name during replacement; the original is "
                         "back at its name and that file was kept at " +
                         kept);
    case Kind::notRemoved:
      // The old file still holds its blocks, hidden beside the duplicate: say where it is.
      return Abort::fail("cannot remove the replaced file (" + finished.why + "); it was kept at " +
                         kept);
    }
    return Abort::fail("unknown end of the swap");
  };
  // The swap's acts all happen in the folder held by the recipe, never through a path looked up
  // again: a folder swapped for a link since the analysis is refused, and one swapped meanwhile
  // is not followed. The swap is on record before the clone exists, and the clone's identity
  // once it does, so that a later run settles whatever a kill leaves and never takes another
  // file for it.
  return swapRecipe::run(
      swapRecipe::Target{duplicate.path, folder, duplicate.folderRoad, lookOf(dup), sha256}, steps);
}

} // namespace

bool isCloneTemporaryName(const std::string &name) { return swapLedger::isCloneName(name); }

// False also when the status cannot be read, for instance because the path is gone; a caller that
// needs the file to exist has to check that itself.
bool isInUse(CloneSystem &system, const std::string &path) {
  FileStatus status;
  if (system.status(path, status) != 0)
    return false;
  return system.isOpenElsewhere({status.device, status.inode});
}

// Meant for after another step has failed, to learn whether a save explains it. A keeper whose
// status cannot be read counts as changed.
std::optional<Abort> keeperSavedMeanwhile(CloneSystem &system, const DuplicateFile &keeper) {
  FileStatus now;
  if (system.status(keeper.path, now) == 0 && sameStamp(now, keeper.stamp))
    return std::nullopt;
  return Abort::skip(SkipReason::keeperChanged, "changed during the run");
}

// The order decides the answer: the keeper first, then the duplicate's presence, its stamp and its
// flags. The flags are asked for once the stamp matches, so that those of another file at the name
// are not reported. `error` is a parameter because the calls here overwrite errno.
Abort abortForFailedCall(CloneSystem &system, const DuplicateFile &keeper,
                         const DuplicateFile &duplicate, const std::string &call, int error) {
  if (auto saved = keeperSavedMeanwhile(system, keeper))
    return *saved;
  FileStatus now;
  if (system.status(duplicate.path, now) != 0)
    return Abort::skip(SkipReason::changed, "missing");
  if (!sameStamp(now, duplicate.stamp))
    return Abort::skip(SkipReason::changed);
  uint32_t flags = 0;
  if (system.getFlags(duplicate.path, flags) == 0 && (flags & inodeLockedFlags))
    return Abort::skip(SkipReason::lockedFlags);
  return Abort::fail(call + ": " + std::strerror(error));
}

Expected<FileStatus, Abort> checkKeeper(CloneSystem &system, const DuplicateFile &keeper) {
  FileStatus keeperStatus;
  if (system.status(keeper.path, keeperStatus) != 0 || !sameStamp(keeperStatus, keeper.stamp))
    return Abort::skip(SkipReason::keeperChanged);
  return keeperStatus;
}

// Later checks rest on earlier ones: flags and disk images are asked about after the stamp has
// confirmed the file.
Expected<ReferenceState, Abort>
checkDuplicate(CloneSystem &system, const FileStatus &keeperStatus, const DuplicateFile &duplicate,
               const std::optional<std::set<FileKey>> &attachedImages,
               const FlagsReader &readFlags) {
  ReferenceState reference;
  FileStatus &dup = reference.status;
  if (system.status(duplicate.path, dup) != 0)
    return Abort::skip(SkipReason::changed, "missing");
  if (!sameStamp(dup, duplicate.stamp))
    return Abort::skip(SkipReason::changed);
  // With a second hard link the exchange would change one name and leave the other on the old
  // inode: its blocks would stay in use, and the two names would no longer be one file.
  if (dup.linkCount != 1)
    return Abort::skip(SkipReason::hardLinked);
  const auto read = readFlags(dup, reference.flags);
  if (!read)
    return read.error();
  // Sets the flags to zero whatever the reader may have written before it answered false.
  if (!*read)
    reference.flags = 0;
  // A nodatacow file would start sharing (and so copying on write) against its owner's choice.
  if (reference.flags & (inodeLockedFlags | inodeNoDataCowFlag))
    return Abort::skip(SkipReason::lockedFlags);
  // FICLONE cannot share across file systems, so this is settled before a clone is tried.
  if (keeperStatus.device != dup.device)
    return Abort::skip(SkipReason::changed, "different volume");
  if (isAttachedDiskImage(duplicate.path, {dup.device, dup.inode}, attachedImages))
    return Abort::skip(SkipReason::attachedDiskImage);
  return reference;
}

Expected<ReferenceState, Abort>
checkBeforeReplacing(CloneSystem &system, const DuplicateFile &keeper,
                     const DuplicateFile &duplicate,
                     const std::optional<std::set<FileKey>> &attachedImages) {
  const auto keeperStatus = checkKeeper(system, keeper);
  if (!keeperStatus)
    return keeperStatus.error();
  // The reader goes by path and leaves the status it is given aside. A failed getFlags becomes
  // false, hence no flags, and does not stop the replacement.
  return checkDuplicate(system, *keeperStatus, duplicate, attachedImages,
                        [&](const FileStatus &, uint32_t &flags) -> Expected<bool, Abort> {
                          return system.getFlags(duplicate.path, flags) == 0;
                        });
}

Expected<uint64_t, Abort> cloneAndSwap(CloneSystem &system, const DuplicateFile &keeper,
                                       const DuplicateFile &duplicate, const std::string &sha256,
                                       bool checkInUse,
                                       const std::optional<std::set<FileKey>> &attachedImages,
                                       const CancelTest &isCancelled, std::string *replacedAt) {
  return swapDuplicate(system, keeper, duplicate, sha256, checkInUse, attachedImages, isCancelled,
                       replacedAt);
}

} // namespace baylark::CloneDedupe
