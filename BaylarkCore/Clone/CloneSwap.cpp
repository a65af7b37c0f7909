#include "CloneSwap.h"

#include "CloneDetection.h"
#include "CloneInspector.h"
#include "CloneMetadata.h"
#include "OperationJournal.h"
#include "platform/FileSystem.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <unistd.h>

namespace baylark::CloneDedupe {
namespace {

constexpr int temporaryNameAttempts = 16;

std::string errorText() { return std::strerror(errno); }

bool sameStamp(const FileStatus &status, const FileStamp &stamp) {
  return status.isRegular() && static_cast<int32_t>(status.device) == stamp.device &&
         status.inode == stamp.inode && status.size == stamp.size &&
         status.modified.seconds == stamp.modifiedSeconds &&
         status.modified.nanoseconds == stamp.modifiedNanoseconds;
}

FileIdentity identityOf(const FileStatus &status) {
  const FileTime &stamp = status.born ? *status.born : status.changed;
  FileIdentity identity{static_cast<uint64_t>(status.device), status.inode};
  identity.born = stamp.seconds * 1'000'000'000 + stamp.nanoseconds;
  identity.bornIsChange = !status.born;
  return identity;
}

swapLedger::Look lookOf(const FileStatus &status) {
  return {{status.device, status.inode},
          static_cast<int64_t>(status.size),
          status.modified.seconds,
          status.modified.nanoseconds};
}

} // namespace

bool isCloneTemporaryName(const std::string &name) { return swapLedger::isCloneName(name); }

std::vector<SwapLeftover> settleLeftovers(const std::vector<DuplicateGroup> &groups,
                                          double runStart) {
  std::vector<SwapLeftover> found = swapLedger::settleRecorded();
  // A clone's name does not tell the file it was made for: any file of the groups in its folder.
  std::map<std::string, std::vector<std::string>> namesIn;
  for (const auto &group : groups)
    for (const auto &path : group.allPaths())
      namesIn[parentFolder(path)].push_back(lastPathComponent(path));
  std::set<std::string> folders;
  for (const auto &group : groups)
    for (const auto &duplicate : group.duplicates)
      folders.insert(parentFolder(duplicate.path));
  // Listing the folders is most of the work: parts of them side by side, settled in order.
  std::vector<std::set<std::string>> parts(std::min<size_t>(folders.size(), sampleWidth));
  size_t index = 0;
  for (const auto &folder : folders)
    parts[index++ * parts.size() / folders.size()].insert(folder);
  const auto settled = parallelMap(parts, sampleWidth, [&](const std::set<std::string> &part) {
    return swapLedger::settleUnrecorded(
        part, isCloneTemporaryName,
        [&](const std::string &folder, const std::string &) { return namesIn.at(folder); },
        runStart);
  });
  for (const auto &unrecorded : settled)
    found.insert(found.end(), unrecorded.begin(), unrecorded.end());
  return found;
}

bool isInUse(CloneSystem &system, const std::string &path) {
  FileStatus status;
  if (system.status(path, status) != 0)
    return false;
  return system.isOpenElsewhere({status.device, status.inode});
}

void abortForFailedCall(CloneSystem &system, const DuplicateFile &keeper,
                        const DuplicateFile &duplicate, const std::string &call, int error) {
  FileStatus now;
  if (system.status(keeper.path, now) != 0 || !sameStamp(now, keeper.stamp))
    throw Abort::skip(SkipReason::keeperChanged);
  if (system.status(duplicate.path, now) != 0)
    throw Abort::skip(SkipReason::changed, "missing");
  if (!sameStamp(now, duplicate.stamp))
    throw Abort::skip(SkipReason::changed);
  uint32_t flags = 0;
  if (system.getFlags(duplicate.path, flags) == 0 && (flags & inodeLockedFlags))
    throw Abort::skip(SkipReason::lockedFlags);
  throw Abort::fail(call + ": " + std::strerror(error));
}

FileStatus checkKeeper(CloneSystem &system, const DuplicateFile &keeper) {
  FileStatus keeperStatus;
  if (system.status(keeper.path, keeperStatus) != 0 || !sameStamp(keeperStatus, keeper.stamp))
    throw Abort::skip(SkipReason::keeperChanged);
  return keeperStatus;
}

ReferenceState checkDuplicate(CloneSystem &system, const FileStatus &keeperStatus,
                              const DuplicateFile &duplicate,
                              const std::optional<std::set<FileKey>> &attachedImages,
                              const std::function<int(const FileStatus &, uint32_t &)> &readFlags) {
  ReferenceState reference;
  FileStatus &dup = reference.status;
  if (system.status(duplicate.path, dup) != 0)
    throw Abort::skip(SkipReason::changed, "missing");
  if (!sameStamp(dup, duplicate.stamp))
    throw Abort::skip(SkipReason::changed);
  if (dup.linkCount != 1)
    throw Abort::skip(SkipReason::hardLinked);
  if (readFlags(dup, reference.flags) != 0)
    reference.flags = 0;
  // A nodatacow file would start sharing (and so copying on write) against its owner's choice.
  if (reference.flags & (inodeLockedFlags | inodeNoDataCowFlag))
    throw Abort::skip(SkipReason::lockedFlags);
  if (keeperStatus.device != dup.device)
    throw Abort::skip(SkipReason::changed, "different volume");
  if (isAttachedDiskImage(duplicate.path, {dup.device, dup.inode}, attachedImages))
    throw Abort::skip(SkipReason::attachedDiskImage);
  return reference;
}

ReferenceState checkBeforeReplacing(CloneSystem &system, const DuplicateFile &keeper,
                                    const DuplicateFile &duplicate,
                                    const std::optional<std::set<FileKey>> &attachedImages) {
  return checkDuplicate(
      system, checkKeeper(system, keeper), duplicate, attachedImages,
      [&](const FileStatus &, uint32_t &flags) { return system.getFlags(duplicate.path, flags); });
}

uint64_t cloneAndSwap(CloneSystem &system, const DuplicateFile &keeper,
                      const DuplicateFile &duplicate, const std::string &sha256, bool checkInUse,
                      const std::optional<std::set<FileKey>> &attachedImages,
                      const CancelTest &isCancelled) {
  auto cancelled = [&] { return cancelRequested(isCancelled); };
  ReferenceState reference = checkBeforeReplacing(system, keeper, duplicate, attachedImages);
  const FileStatus &dup = reference.status;

  const auto dates = readDates(system, duplicate.path);
  if (!dates)
    throw Abort::fail("cannot read dates: " + errorText());
  const ExtendedAttributes attributes = readExtendedAttributes(system, duplicate.path);
  const std::optional<std::string> acl = readAccessAcl(system, duplicate.path);

  const auto duplicateHash = contentDigest(system, duplicate.path, dup.size, isCancelled);
  if (!duplicateHash)
    throw Abort::skip(cancelled() ? SkipReason::cancelled : SkipReason::unreadable);
  if (hexText(*duplicateHash) != sha256)
    throw Abort::skip(SkipReason::contentChanged);

  // The swap's acts all happen in the folder held here, never through a path looked up again:
  // a folder swapped for a link since the analysis is refused, and one swapped meanwhile is
  // not followed.
  const auto holding =
      swapLedger::holdFolderOf(duplicate.path, duplicate.folderRoad, {dup.device, dup.inode});
  if (!holding)
    throw Abort::skip(SkipReason::changed, holding.error());
  const int folderFd = holding->get();
  const std::string folder = parentFolder(duplicate.path);
  const std::string name = lastPathComponent(duplicate.path);

  // A fresh name each time one is taken: the clone never replaces anything. The swap is on
  // record before the clone exists, and the clone's identity once it does, so that a later run
  // settles whatever a kill leaves and never takes another file for it.
  std::shared_ptr<swapLedger::Record> record;
  std::string temporaryName, temporary;
  int cloned = -1;
  for (int attempt = 0; attempt < temporaryNameAttempts; ++attempt) {
    temporaryName = swapLedger::newCloneName();
    temporary = folder + "/" + temporaryName;
    int recordError = 0;
    if (!record)
      record = swapLedger::record(
          folderFd, {folder, temporaryName, name, {dup.device, dup.inode}, sha256}, &recordError);
    else
      recordError = record->retarget(temporaryName);
    if (!record || recordError)
      throw Abort::fail("could not record the swap: " + std::string(std::strerror(recordError)));
    cloned = system.cloneFile(keeper.path, folderFd, temporaryName);
    if (cloned == 0 || errno != EEXIST)
      break;
  }
  if (cloned != 0)
    throw Abort::fail("FICLONE: " + errorText());
  FileStatus made;
  if (system.statusAt(folderFd, temporaryName, made) != 0)
    throw Abort::fail("cannot read clone");

  // From here the temporary file exists; it goes on every way out unless `keep` says otherwise.
  struct Temporary {
    CloneSystem &system;
    int folder;
    const std::string &name;
    FileKey made;
    bool keep = false;
    ~Temporary() {
      if (!keep)
        system.removeFile(folder, name, made);
    }
  } guard{system, folderFd, temporaryName, {made.device, made.inode}};
  if (const int error = record->noteTemporary(identityOf(made)))
    throw Abort::fail("could not record the swap: " + std::string(std::strerror(error)));

  const auto cloneHash = contentDigest(system, temporary, dup.size, isCancelled);
  if (!cloneHash) {
    if (cancelled())
      throw Abort::skip(SkipReason::cancelled);
    throw Abort::fail("cannot read clone");
  }
  if (hexText(*cloneHash) != sha256)
    throw Abort::skip(SkipReason::keeperChanged);

  applyMetadata(system, temporary, reference, *dates, attributes, acl);
  FileStatus clone;
  if (system.status(temporary, clone) != 0 || clone.size != dup.size ||
      clone.modified != dup.modified || (clone.mode & 0xFFFF) != (dup.mode & 0xFFFF) ||
      clone.uid != dup.uid || clone.gid != dup.gid)
    throw Abort::fail("metadata could not be applied to the clone");

  FileStatus again;
  if (system.status(duplicate.path, again) != 0 || again.inode != dup.inode ||
      again.device != dup.device || again.size != dup.size || again.modified != dup.modified ||
      again.changed != dup.changed)
    throw Abort::skip(SkipReason::changed);
  if (checkInUse && system.isOpenElsewhere({dup.device, dup.inode}))
    throw Abort::skip(SkipReason::inUse);

  const auto attributesNow = cloneAttributes(system, duplicate.path);
  const uint64_t freed = attributesNow && attributesNow->privateSize ? *attributesNow->privateSize
                                                                     : again.blocks * 512;
  if (cancelled())
    throw Abort::skip(SkipReason::cancelled);

  if (system.exchange(folderFd, temporaryName, name) != 0)
    abortForFailedCall(system, keeper, duplicate, "renameat2", errno);
  // Every way out below decides on the clone itself: it is never removed by its identity alone.
  guard.keep = true;

  // Puts the original back at its name and the clone at the temporary name again: the clone then
  // goes unless something was written to it through the file's name meanwhile.
  const auto putBack = [&](SkipReason reason, const std::string &during) {
    FileStatus placed;
    if (system.statusAt(folderFd, name, placed) != 0 || placed.inode != clone.inode ||
        placed.device != clone.device || system.exchange(folderFd, temporaryName, name) != 0)
      throw Abort::fail(during + " during replacement; the original file was kept at " + temporary);
    auto why = swapLedger::whyCopyStays(folderFd, temporaryName, {clone.device, clone.inode},
                                        lookOf(placed), sha256);
    if (!why && system.removeFile(folderFd, temporaryName, {clone.device, clone.inode}) != 0)
      why = errorText();
    if (!why)
      throw Abort::skip(reason);
    throw Abort::fail(during +
                      " during replacement; the original is back at its name and the clone (" +
                      *why + ") was kept at " + temporary);
  };

  // The original, now at the temporary name, goes only as it was at the last look: a write or a
  // link made to it since (size, times, link count) or a process holding it puts it back.
  FileStatus old;
  if (system.statusAt(folderFd, temporaryName, old) != 0 || old.inode != dup.inode ||
      old.device != dup.device || old.linkCount != 1 || old.size != dup.size ||
      old.modified != dup.modified)
    putBack(SkipReason::changed, "changed");
  // A descriptor opened before the exchange still writes into the old file: give it its name
  // back, so that nothing written through it is lost.
  if (system.isOpenElsewhere({old.device, old.inode}))
    putBack(SkipReason::inUse, "in use");
  FileStatus still;
  if (system.statusAt(folderFd, temporaryName, still) != 0 || still.inode != old.inode ||
      still.linkCount != 1 || still.size != old.size || still.modified != old.modified ||
      still.changed != old.changed)
    putBack(SkipReason::changed, "changed");
  if (system.removeFile(folderFd, temporaryName, {dup.device, dup.inode}) == 0)
    return freed;
  // The old file still holds its blocks, hidden beside the duplicate: say where it is.
  throw Abort::fail("cannot remove the replaced file (" + errorText() + "); it was kept at " +
                    temporary);
}

} // namespace baylark::CloneDedupe
