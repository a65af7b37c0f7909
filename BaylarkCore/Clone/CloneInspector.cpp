/*
 * Decides whether one file may take part in block sharing, and gathers the facts about it that
 * later steps compare. inspect() runs its tests in a fixed order, from names and location through
 * the file's status to its volume, folder and flags, and returns at the first that fails. A file
 * that passes them yields a filled record. Answers about the current folder, each device and each
 * parent folder are kept between calls. They change without a lock, so calls on one Inspector must
 * not overlap.
 */
#include "CloneInspector.h"

#include "CloneCandidates.h"
#include "CloneSwap.h"
#include "Text.h"
#include "platform/FileSystem.h"

#include <unistd.h>

namespace baylark::CloneDedupe {

// Seconds 10 with 500000000 nanoseconds give 10.5. For present-day times a double cannot hold
// single nanoseconds, so exact comparison needs the integer fields of the stamp.
double dateOf(const FileTime &time) {
  return static_cast<double>(time.seconds) + static_cast<double>(time.nanoseconds) / 1e9;
}

namespace {

// Unread extents stay nullopt, which keeps "unknown" apart from a private size of 0.
std::optional<CloneAttributes> attributesFrom(const std::optional<CloneSystem::Extents> &extents) {
  if (!extents)
    return std::nullopt;
  CloneAttributes attributes;
  attributes.privateSize = extents->privateBytes;
  attributes.sharesAllBlocks = extents->sharesAllBlocks;
  return attributes;
}

} // namespace

std::optional<CloneAttributes> cloneAttributes(CloneSystem &system, const std::string &path) {
  return attributesFrom(system.extents(path));
}

// nullopt means the volume can be used. `hasNoDataCowFiles` may be null and is written only in
// that case; on a skip it keeps the caller's value.
std::optional<SkipReason> volumeSkipReason(CloneSystem &system, const std::string &path,
                                           bool *hasNoDataCowFiles) {
  CloneVolume volume;
  if (system.statVolume(path, volume) != 0)
    return SkipReason::unreadable;
  if (!volume.supportsClones || volume.readOnly)
    return SkipReason::unsupportedVolume;
  if (hasNoDataCowFiles)
    *hasNoDataCowFiles = volume.hasNoDataCowFiles;
  return std::nullopt;
}

std::optional<std::set<FileKey>> attachedDiskImages(CloneSystem &system) {
  return system.attachedImages();
}

// With a known set, only device and inode decide, and the name has no say. Without one, any file
// with a disk image extension counts as attached.
bool isAttachedDiskImage(const std::string &path, const FileKey &key,
                         const std::optional<std::set<FileKey>> &attached) {
  if (attached)
    return attached->count(key) > 0;
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: in "/a.b/disk" the dot is at 2 and the slash
  // at 4, so there is no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return false;
  const std::string extension = text::lowercased(path.substr(dot + 1));
  for (const char *image : diskImageExtensions)
    if (extension == image)
      return true;
  return false;
}

Inspector::Inspector(CloneSystem &system, uint64_t minimumBytes, std::vector<std::string> excluding,
                     std::function<std::optional<int32_t>(const std::string &)> deviceOverride)
    : Inspector(system, minimumBytes, std::move(excluding), std::move(deviceOverride),
                attachedDiskImages(system)) {}

// Takes the set of attached images ready-made, so that several inspectors can be given the result
// of one lookup.
Inspector::Inspector(CloneSystem &system, uint64_t minimumBytes, std::vector<std::string> excluding,
                     std::function<std::optional<int32_t>(const std::string &)> deviceOverride,
                     std::optional<std::set<FileKey>> attachedImages)
    : system_(system), minimumBytes_(minimumBytes), excluding_(std::move(excluding)),
      deviceOverride_(std::move(deviceOverride)), uid_(::geteuid()),
      attachedImages_(std::move(attachedImages)) {}

// Consecutive files of one folder reuse its descriptor and its name rule. A folder that did not
// open is tried again at the next call, as the early return needs a valid descriptor.
void Inspector::enterFolder(const std::string &path) {
  if (folder_.fd.get() >= 0 && folder_.path == path)
    return;
  folder_.path = path;
  folder_.fd.reset();
  *folder_.fd.slot() = path.empty() ? -1 : system_.openFolder(path);
  folder_.rule = componentsSkipReason(path, &folder_.name, &folder_.parentName);
}

// Goes by name within the open folder, or by the whole path when there is no descriptor.
int Inspector::statusOf(const std::string &path, const std::string &name, FileStatus &status) {
  if (folder_.fd.get() < 0)
    return system_.status(path, status);
  return system_.statusAt(folder_.fd.get(), name, status);
}

bool Inspector::isReadable(const std::string &path, const std::string &name) {
  if (folder_.fd.get() < 0)
    return system_.access(path, R_OK) == 0;
  return system_.accessAt(folder_.fd.get(), name, R_OK) == 0;
}

// Flags that came with the status save a second query; flags that cannot be read count as not
// locked.
bool Inspector::isLocked(const std::string &path, const FileStatus &status) {
  uint32_t flags = 0;
  if (status.lockFlags)
    flags = *status.lockFlags;
  else if (system_.getFlags(path, flags) != 0)
    return false;
  return (flags & inodeLockedFlags) != 0;
}

Inspector::VolumeVerdict Inspector::volumeVerdict(const std::string &path) {
  VolumeVerdict verdict;
  verdict.reason = volumeSkipReason(system_, path, &verdict.hasNoDataCowFiles);
  return verdict;
}

Inspection Inspector::inspect(const std::string &path) {
  const std::string parent = parentFolder(path);
  const std::string name = lastPathComponent(path);
  // Our own temporary clones are no user files, even when a killed run left one.
  if (isCloneTemporaryName(name))
    return {Inspection::TooSmall{}};
  // A name that is no plain entry of its folder goes by the whole path.
  if (name.empty() || name == "." || name == "..") {
    // Both are cleared so that the helpers below use the whole path instead of the previous file's
    // folder.
    folder_.path.clear();
    folder_.fd.reset();
  } else {
    enterFolder(parent);
  }
  if (auto reason = locationSkipReason(path, excluding_))
    return {*reason};
  // With the folder open, its own rule was worked out on entry, and only the last name is still to
  // be tested. Otherwise every component of the path is.
  if (auto reason = folder_.fd.get() >= 0 ? (folder_.rule ? folder_.rule
                                                          : componentSkipReason(name, folder_.name,
                                                                                folder_.parentName))
                                          : componentsSkipReason(path))
    return {*reason};
  FileStatus status;
  if (statusOf(path, name, status) != 0)
    return {SkipReason::unreadable};
  // A file of exactly minimumBytes_ passes. Folders, links and other non-regular entries also end
  // here, without a skip reason.
  if (!status.isRegular() || status.size < minimumBytes_)
    return {Inspection::TooSmall{}};
  if (status.linkCount >= 2)
    return {SkipReason::hardLinked};
  if (isLocked(path, status))
    return {SkipReason::lockedFlags};
  // Root may go on with files of any owner.
  if (uid_ != 0 && status.uid != uid_)
    return {SkipReason::notOwned};
  // The key holds the device from the status, since the override below applies only to the volume
  // verdict and the stamp.
  if (isAttachedDiskImage(path, {status.device, status.inode}, attachedImages_))
    return {SkipReason::attachedDiskImage};

  std::optional<int32_t> override;
  if (deviceOverride_)
    override = deviceOverride_(path);
  const int32_t device = override ? *override : static_cast<int32_t>(status.device);
  // The first file seen on a device settles the verdict for all later ones with that number,
  // including paths the override maps to it.
  auto verdict = volumeOK_.find(device);
  if (verdict == volumeOK_.end())
    verdict = volumeOK_.emplace(device, volumeVerdict(path)).first;
  if (verdict->second.reason)
    return {*verdict->second.reason};

  auto writable = folderWritable_.find(parent);
  if (writable == folderWritable_.end())
    writable = folderWritable_.emplace(parent, system_.access(parent, W_OK) == 0).first;
  if (!writable->second)
    return {SkipReason::folderNotWritable};
  if (!isReadable(path, name))
    return {SkipReason::unreadable};
  // Sharing would make a nodatacow file copy on write again, against its owner's choice.
  uint32_t flags = 0;
  // Flags are queried only on volumes that report such files, which spares the call elsewhere.
  if (verdict->second.hasNoDataCowFiles && system_.getFlags(path, flags) == 0 &&
      (flags & inodeNoDataCowFlag))
    return {SkipReason::lockedFlags};

  // Clone facts are optional: when they are switched off or cannot be read, the file is still
  // accepted and those fields keep their defaults.
  const auto attributes =
      readsCloneFacts ? cloneAttributes(system_, path) : std::optional<CloneAttributes>();
  Inspection::File file;
  DuplicateFile &record = file.record;
  record.path = path;
  record.stamp = {device, status.inode, status.size, status.modified.seconds,
                  status.modified.nanoseconds};
  // Status blocks are units of 512 bytes whatever the file system's block size: 8 blocks are 4096
  // bytes. A sparse file can thus have less allocated than its size.
  record.allocated = status.blocks * 512;
  if (attributes) {
    record.privateBytes = attributes->privateSize;
    record.cloneID = attributes->cloneID;
    record.sharesAllBlocks = attributes->sharesAllBlocks;
    file.refCount = attributes->cloneRefCount;
  }
  // Without a birth time the file's modification stands in for it.
  record.created = dateOf(status.born ? *status.born : status.modified);
  record.modified = dateOf(status.modified);
  return {std::move(file)};
}

} // namespace baylark::CloneDedupe
