/*
 * Hands cloud items to the evictor one at a time, then polls until their local bytes are gone or
 * the time is up. Each item's verdict leads to an eviction, a skip with its reason, or nothing for
 * a folder. Accepted items wait in a pending list, and only the final settling moves them into the
 * evicted list and adds up the freed bytes, so it has to run last, even after a cancellation.
 */
#include "CloudEviction.h"

#include "EnumTable.h"

#include <cerrno>
#include <filesystem>
#include <unordered_set>

namespace baylark {
namespace {

constexpr double pollInterval = 0.2;

// Works on the text alone and resolves no links: "/a/./b/" and "/a/b" both give "/a/b". The size
// test keeps "/" from becoming empty.
std::string standardisedPath(const std::string &path) {
  std::string normal = std::filesystem::path(path).lexically_normal().string();
  while (normal.size() > 1 && normal.ends_with('/'))
    normal.pop_back();
  return normal;
}

struct Pending {
  std::string url;
  int64_t bytesBefore = 0;
};

class Eviction {
public:
  Eviction(CloudItemInspecting &inspector, CloudEvicting &evictor)
      : inspector_(inspector), evictor_(evictor) {}

  void handle(const std::string &url, const std::optional<CloudItemStatus> &status) {
    // The first mention of a path wins, whatever its outcome. An item listed by itself and again
    // through its folder is therefore evicted and counted once.
    if (!seen_.insert(standardisedPath(url)).second)
      return;
    using Reason = EvictionResult::SkipReason;
    if (!status) {
      skip(url, Reason::missing);
      return;
    }
    using V = CloudItemStatus::Verdict;
    switch (status->verdict()) {
    case V::evictable:
      if (const auto error = evictor_.evict(url))
        result.failed.push_back(CloudFiles::failure(url, *error));
      else
        pending.push_back({url, status->allocatedSize});
      // The size before eviction is kept here because settle() needs it to work out what was
      // freed.
      return;
    case V::notCloudItem:
      return skip(url, Reason::notCloudItem);
    case V::folder:
      // A folder met here leaves no entry in the result; evict() expands the folders it is given
      // before calling handle().
      return;
    case V::notDownloaded:
      return skip(url, Reason::alreadyEvicted);
    case V::notUploaded:
      return skip(url, Reason::notUploaded);
    case V::uploading:
      return skip(url, Reason::uploading);
    case V::conflict:
      return skip(url, Reason::conflict);
    case V::unknownStatus:
      return skip(url, Reason::unknownStatus);
    }
  }

  // Polls until every pending item has dropped its bytes or the deadline passed.
  void settle(double seconds, CloudClock &clock) {
    if (pending.empty())
      return;
    const double deadline = clock.now() + seconds;
    while (true) {
      std::vector<Pending> staying;
      for (Pending &item : pending) {
        const auto status = inspector_.status(item.url);
        // An item whose status can no longer be read counts as holding no bytes.
        const int64_t after = status ? status->allocatedSize : 0;
        // The deadline is tested only after a status read, so even a wait of zero seconds looks at
        // each item once.
        if (after >= 1 && clock.now() <= deadline) {
          staying.push_back(std::move(item));
          continue;
        }
        // An item that went from 4096 to 1024 bytes by the deadline adds 3072 and is listed both
        // as evicted and as still on disk. One that grew adds nothing, so the total never shrinks.
        if (item.bytesBefore > after)
          result.freedBytes += item.bytesBefore - after;
        result.evicted.push_back(item.url);
        if (after > 0)
          result.stillOnDisk.push_back(item.url);
      }
      pending = std::move(staying);
      if (pending.empty())
        return;
      clock.pause(pollInterval);
    }
  }

  EvictionResult result;
  std::vector<Pending> pending;

private:
  void skip(const std::string &url, EvictionResult::SkipReason reason) {
    result.skipped.push_back({url, reason});
  }

  CloudItemInspecting &inspector_;
  CloudEvicting &evictor_;
  std::unordered_set<std::string> seen_;
};

} // namespace

int EvictionResult::waitingForUploadCount() const {
  int count = 0;
  for (const Skip &skip : skipped)
    if (skip.reason == SkipReason::notUploaded || skip.reason == SkipReason::uploading)
      ++count;
  return count;
}

namespace {

using Reason = EvictionResult::SkipReason;
constexpr EnumTable skipReasons(std::to_array<EnumCase<Reason>>({
    {Reason::notUploaded, "notUploaded"},
    {Reason::uploading, "uploading"},
    {Reason::conflict, "conflict"},
    {Reason::notCloudItem, "notCloudItem"},
    {Reason::alreadyEvicted, "alreadyEvicted"},
    {Reason::unknownStatus, "unknownStatus"},
    {Reason::missing, "missing"},
}));

} // namespace

std::string rawValue(EvictionResult::SkipReason reason) {
  return std::string(skipReasons.rawValue(reason));
}

namespace CloudFiles {

EvictionResult evict(const std::vector<std::string> &urls, CloudItemInspecting &inspector,
                     CloudEvicting &evictor, double settle, const CancelTest &isCancelled,
                     CloudClock &clock) {
  Eviction eviction(inspector, evictor);
  // Without a cancel test the run goes to its end. Once set, the flag stays set, which lets the
  // outer loop stop after the inner one breaks.
  const auto cancelled = [&] {
    if (isCancelled && isCancelled())
      eviction.result.cancelled = true;
    return eviction.result.cancelled;
  };
  for (const std::string &url : urls) {
    if (cancelled())
      break;
    const auto status = inspector.status(url);
    // A package is a directory too, but it is handled as a single item and not expanded.
    const bool isCloudFolder =
        status && status->isUbiquitous && status->isDirectory && !status->isPackage;
    if (!isCloudFolder) {
      eviction.handle(url, status);
      continue;
    }
    // The scan's verdicts may be stale: every item inside is read again before it goes.
    for (const std::string &item : inspector.evictableItems(url)) {
      if (cancelled())
        break;
      eviction.handle(item, inspector.status(item));
    }
    if (eviction.result.cancelled)
      break;
  }
  eviction.settle(settle, clock);
  return eviction.result;
}

EvictionResult::Failure failure(const std::string &url, const CloudError &error) {
  // The code is compared only within the errno domain, since the same number can mean something
  // else in another.
  const bool unsupported =
      error.domain == errnoDomain && (error.code == ENOTSUP || error.code == EOPNOTSUPP);
  return {url, error.description + " (" + error.domain + " " + std::to_string(error.code) + ")",
          unsupported};
}

} // namespace CloudFiles
} // namespace baylark
