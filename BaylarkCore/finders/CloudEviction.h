#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "CloudScan.h"
#include "platform/CloudPlatform.h"

namespace baylark {

// What one eviction run did. Nothing is ever deleted: an evicted item stays in its cloud.
struct EvictionResult {
  enum class SkipReason {
    notUploaded,
    uploading,
    conflict,
    notCloudItem,
    alreadyEvicted,
    unknownStatus,
    missing
  };
  struct Skip {
    std::string url;
    SkipReason reason;
    bool operator==(const Skip &) const = default;
  };
  struct Failure {
    std::string url;
    std::string message;
    bool isUnsupported = false; // the file system cannot evict this item
    bool operator==(const Failure &) const = default;
  };

  int64_t freedBytes = 0;
  std::vector<std::string> evicted; // in the order they settled
  std::vector<Skip> skipped;
  std::vector<Failure> failed;
  std::vector<std::string> stillOnDisk; // evicted, yet holding bytes when the wait ended
  bool cancelled = false;

  int evictedCount() const { return static_cast<int>(evicted.size()); }
  int skippedCount() const { return static_cast<int>(skipped.size()); }
  int failedCount() const { return static_cast<int>(failed.size()); }
  int waitingForUploadCount() const;
};

std::string rawValue(EvictionResult::SkipReason reason);

namespace CloudFiles {

// Evicts the given items one after another, re-checking each status right before; a synced
// folder stands for its evictable items. Then waits up to settle seconds for the local bytes to
// go, polling every 0.2 s. Never fails; a cancellation keeps what was already handed over.
EvictionResult evict(const std::vector<std::string> &urls, CloudItemInspecting &inspector,
                     CloudEvicting &evictor, double settle, const CancelTest &isCancelled,
                     CloudClock &clock = liveCloudClock());

// "description (domain code)"; unsupported for ENOTSUP and EOPNOTSUPP.
EvictionResult::Failure failure(const std::string &url, const CloudError &error);

} // namespace CloudFiles
} // namespace baylark
