/*
 * Decides for one path at a time whether the file can take part in clone deduplication, and
 * gathers the record that describes it. Inspector::inspect runs its tests in a fixed order and
 * returns at the first that fails, so the reason reported is that of the earliest failure.
 * Verdicts on volumes and parent folders are kept for the Inspector's lifetime and the attached
 * images are listed once, at construction, so later changes to them go unnoticed.
 */
#include "CloneInspector.h"

#include "CloneCandidates.h"
#include "Text.h"
#include "platform/FileSystem.h"

#include <unistd.h>

namespace baylark::CloneDedupe {

// 5 s and 250000000 ns give 5.25. For present-day dates a double resolves only about a quarter of
// a microsecond, so compare stamps, not these values, where nanoseconds matter.
double dateOf(const FileTime &time) {
  return static_cast<double>(time.seconds) + static_cast<double>(time.nanoseconds) / 1e9;
}

namespace {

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

std::optional<CloneAttributes> cloneAttributes(CloneSystem &system, int fd) {
  return attributesFrom(system.extentsOf(fd));
}

std::optional<SkipReason> volumeSkipReason(CloneSystem &system, const std::string &path) {
  CloneVolume volume;
  if (system.statVolume(path, volume) != 0)
    return SkipReason::unreadable;
  if (!volume.supportsClones || volume.readOnly)
    return SkipReason::unsupportedVolume;
  return std::nullopt;
}

std::optional<std::set<FileKey>> attachedDiskImages(CloneSystem &system) {
  return system.attachedImages();
}

bool isAttachedDiskImage(const std::string &path, const FileKey &key,
                         const std::optional<std::set<FileKey>> &attached) {
  // A list that could be read settles the question by identity alone, even when it is empty; the
  // extension is a guess used only without a list.
  if (attached)
    return attached->count(key) > 0;
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // The last dot must lie in the last component: "/a.img/data" has no extension.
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
    : system_(system), minimumBytes_(minimumBytes), excluding_(std::move(excluding)),
      deviceOverride_(std::move(deviceOverride)), uid_(::geteuid()),
      attachedImages_(attachedDiskImages(system)) {}

Inspection Inspector::inspect(const std::string &path) {
  if (auto reason = pathSkipReason(path, excluding_))
    return {*reason};
  FileStatus status;
  if (system_.status(path, status) != 0)
    return {SkipReason::unreadable};
  if (!status.isRegular() || status.size < minimumBytes_)
    return {Inspection::TooSmall{}};
  if (status.linkCount >= 2)
    return {SkipReason::hardLinked};
  // One descriptor serves the flags, the readability and the extents.
  const UniqueFd fd(system_.openForInspection(path));
  uint32_t flags = 0;
  // Flags that can't be read don't count as locked. A failed open is held back until the later
  // tests have had their say.
  if (fd.get() >= 0 && system_.flagsOf(fd.get(), flags) == 0 && (flags & inodeLockedFlags))
    return {SkipReason::lockedFlags};
  if (uid_ != 0 && status.uid != uid_)
    return {SkipReason::notOwned};
  if (isAttachedDiskImage(path, {status.device, status.inode}, attachedImages_))
    return {SkipReason::attachedDiskImage};

  std::optional<int32_t> override;
  if (deviceOverride_)
    override = deviceOverride_(path);
  // The override replaces the device both as cache key and in the record's stamp; the image test
  // above uses the real one.
  const int32_t device = override ? *override : static_cast<int32_t>(status.device);
  auto verdict = volumeOK_.find(device);
  // The first file met on a device decides for all later ones, a failed volume query included.
  if (verdict == volumeOK_.end())
    verdict = volumeOK_.emplace(device, volumeSkipReason(system_, path)).first;
  if (verdict->second)
    return {*verdict->second};

  const std::string parent = parentFolder(path);
  auto writable = folderWritable_.find(parent);
  if (writable == folderWritable_.end())
    writable = folderWritable_.emplace(parent, system_.access(parent, W_OK) == 0).first;
  if (!writable->second)
    return {SkipReason::folderNotWritable};
  // The read-only open stands for access(R_OK): it fails exactly when the file can't be read.
  if (fd.get() < 0)
    return {SkipReason::unreadable};

  const auto attributes = cloneAttributes(system_, fd.get());
  Inspection::File file;
  DuplicateFile &record = file.record;
  record.path = path;
  record.stamp = {device, status.inode, status.size, status.modified.seconds,
                  status.modified.nanoseconds};
  record.allocated = status.blocks * 512;
  // Unreadable extents don't reject the file; its record just keeps the defaults of these fields.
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
