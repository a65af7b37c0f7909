#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "platform/CloudPlatform.h"

namespace baylark {

// How one item stands with its sync service, and whether its local copy may go.
struct CloudItemStatus {
  enum class Download { current, outdated, notDownloaded, unknown };
  enum class Verdict {
    evictable,
    notCloudItem,
    folder,
    notDownloaded,
    notUploaded,
    uploading,
    conflict,
    unknownStatus
  };

  bool isUbiquitous = false;
  Download download = Download::unknown;
  bool isUploaded = false;
  bool isUploading = false;
  bool hasUnresolvedConflicts = false;
  bool isDirectory = false;
  bool isPackage = false;
  int64_t allocatedSize = 0; // for a package, the sum over its contents

  Verdict verdict() const;
  bool operator==(const CloudItemStatus &) const = default;
};

std::string rawValue(CloudItemStatus::Verdict verdict);

namespace CloudFiles {

// The status from the source's values; nothing when the item is not synced or unreadable. The
// directory and package flags and the size are the caller's, already read.
std::optional<CloudItemStatus> ubiquityStatus(const UbiquitySource &source, const std::string &path,
                                              bool isDirectory, bool isPackage,
                                              int64_t allocatedSize);

} // namespace CloudFiles
} // namespace baylark
