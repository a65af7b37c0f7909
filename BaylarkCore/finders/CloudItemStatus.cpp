/*
 * Turns the raw cloud attributes of a path into a status, and a status into the one verdict that
 * decides whether its local copy may go. ubiquityStatus() fills in defaults for values the source
 * leaves out, and verdict() then weighs the flags in a fixed order.
 */
#include "CloudItemStatus.h"

#include "EnumTable.h"

namespace baylark {

CloudItemStatus::Verdict CloudItemStatus::verdict() const {
  if (!isUbiquitous)
    return Verdict::notCloudItem;
  if (isDirectory && !isPackage)
    return Verdict::folder;
  // Only an item that is uploaded, idle and free of conflicts gets as far as its download state;
  // the rest fall through to the reasons below.
  if (isUploaded && !isUploading && !hasUnresolvedConflicts) {
    switch (download) {
    case Download::current:
    case Download::outdated:
      // A complete copy without bytes on disk has already gone.
      return allocatedSize >= 1 ? Verdict::evictable : Verdict::notDownloaded;
    case Download::notDownloaded:
      return Verdict::notDownloaded;
    case Download::unknown:
      return Verdict::unknownStatus;
    }
  }
  // A conflict outranks an upload: an item with both flags reports conflict.
  if (hasUnresolvedConflicts)
    return Verdict::conflict;
  if (isUploading)
    return Verdict::uploading;
  return Verdict::notUploaded;
}

namespace {

using Verdict = CloudItemStatus::Verdict;
constexpr EnumTable verdicts(std::to_array<EnumCase<Verdict>>({
    {Verdict::evictable, "evictable"},
    {Verdict::notCloudItem, "notCloudItem"},
    {Verdict::folder, "folder"},
    {Verdict::notDownloaded, "notDownloaded"},
    {Verdict::notUploaded, "notUploaded"},
    {Verdict::uploading, "uploading"},
    {Verdict::conflict, "conflict"},
    {Verdict::unknownStatus, "unknownStatus"},
}));

} // namespace

std::string rawValue(CloudItemStatus::Verdict verdict) {
  return std::string(verdicts.rawValue(verdict));
}

namespace CloudFiles {

std::optional<CloudItemStatus> ubiquityStatus(const UbiquitySource &source, const std::string &path,
                                              bool isDirectory, bool isPackage,
                                              int64_t allocatedSize) {
  const std::optional<UbiquityValues> values = source.values(path);
  // An absent flag counts as not being a cloud item, so the caller gets no status at all.
  if (!values || !values->isUbiquitous.value_or(false))
    return std::nullopt;
  CloudItemStatus status;
  status.isUbiquitous = true;
  using D = UbiquityValues::Downloading;
  // An absent download state becomes unknown, which verdict() never calls evictable.
  switch (values->downloading.value_or(D::other)) {
  case D::current:
    status.download = CloudItemStatus::Download::current;
    break;
  case D::downloaded:
    status.download = CloudItemStatus::Download::outdated;
    break;
  case D::notDownloaded:
    status.download = CloudItemStatus::Download::notDownloaded;
    break;
  case D::other:
    status.download = CloudItemStatus::Download::unknown;
    break;
  }
  // An absent upload flag reads as not uploaded, so an item not known to be in the cloud keeps its
  // local copy.
  status.isUploaded = values->isUploaded.value_or(false);
  status.isUploading = values->isUploading.value_or(false);
  status.hasUnresolvedConflicts = values->hasUnresolvedConflicts.value_or(false);
  status.isDirectory = isDirectory;
  status.isPackage = isPackage;
  // The size comes from the caller, not the source; with 0 here even a current item gets the
  // verdict notDownloaded.
  status.allocatedSize = allocatedSize;
  return status;
}

} // namespace CloudFiles
} // namespace baylark
