#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CloudItemStatus.h"
#include "CloudRoot.h"
#include "LongJob.h"
#include "platform/CloudPlatform.h"

namespace baylark {

// Dates here are seconds since 1970-01-01 00:00 UTC, with fractions.

// One item whose local copy occupies disk space.
struct CloudItem {
  enum class State { evictable, waitingForUpload, conflict };

  std::string url;
  std::string relativePath;  // below the root, no leading "/"
  int64_t allocatedSize = 0; // for a package, the sum over its contents
  std::optional<double> lastUsed;
  bool isPackage = false;
  State state = State::evictable;

  // The part of relativePath before its first "/", nothing for an item directly in the root.
  std::optional<std::string> topFolder() const;
  // Never used, or last used before now minus the days.
  bool isUnused(int days, double now) const;
  bool operator==(const CloudItem &) const = default;
};

struct CloudScanProgress {
  int itemsSeen = 0;
  int64_t downloadedBytes = 0;
};

struct CloudSummary {
  struct Folder {
    std::string name;
    std::string url;
    int64_t bytes = 0;
    int count = 0;
    bool operator==(const Folder &) const = default;
  };

  int64_t evictableBytes = 0;
  int evictableCount = 0;
  int64_t waitingForUploadBytes = 0;
  int waitingForUploadCount = 0;
  int conflictCount = 0;
  std::vector<Folder> topFolders;
  int64_t rootFilesBytes = 0;
  int rootFilesCount = 0;
  std::vector<CloudItem> largestFiles;
  bool operator==(const CloudSummary &) const = default;
};

// The result of scanning one root.
struct CloudScan {
  // Sorts the items largest first; equal sizes keep the given order.
  CloudScan(CloudRoot root, std::vector<CloudItem> items, int itemsSeen, int notDownloadedCount,
            int localOnlyCount, int unreadableCount, double duration);

  CloudRoot root;
  std::vector<CloudItem> items;
  int itemsSeen = 0;
  int notDownloadedCount = 0;
  int localOnlyCount = 0;
  int unreadableCount = 0;
  double duration = 0; // seconds

  // Without days every item is considered. Negative maxima count as 0. Reads no item's path
  // but those of the largest files: a screen asks for it on every redraw.
  CloudSummary summary(std::optional<int> days, double now, int maxFolders, int maxFiles) const;
  // Evictable items, filtered by last use and by top folder ("" = directly in the root).
  std::vector<std::string> evictableURLs(const std::optional<std::string> &topFolder,
                                         std::optional<int> days, double now) const;

private:
  // Each item's top folder as an index into topFolderNames_ (-1 directly in the root), taken
  // at construction; the items are not changed afterwards.
  std::vector<int32_t> topFolderOf_;
  std::vector<std::string> topFolderNames_;
};

// Reads an item's status and lists the evictable items under a folder.
class CloudItemInspecting {
public:
  virtual ~CloudItemInspecting() = default;
  // Nothing for a symbolic link or an item that cannot be read.
  virtual std::optional<CloudItemStatus> status(const std::string &path) = 0;
  virtual std::vector<std::string> evictableItems(const std::string &folder) = 0;
};

class LiveCloudInspector final : public CloudItemInspecting {
public:
  explicit LiveCloudInspector(const UbiquitySource &source = liveUbiquitySource())
      : source_(source) {}
  std::optional<CloudItemStatus> status(const std::string &path) override;
  std::vector<std::string> evictableItems(const std::string &folder) override;

private:
  const UbiquitySource &source_;
};

namespace CloudFiles {

// Read from the last-use attribute of an item. Linux keeps only namespaced attributes, so the
// name carries the "user." namespace (what copies from other systems are stored under).
inline constexpr const char *lastUsedAttribute = "user.com.apple.lastuseddate#PS";

struct WalkResult {
  std::vector<CloudItem> items; // in walk order
  int itemsSeen = 0;
  int notDownloaded = 0;
  int localOnly = 0;
  int unreadable = 0;
};

// Lists the items under a folder without opening any file; the status pass runs on up to four
// threads, which call stop too. Nothing when stopped.
std::optional<WalkResult> walk(const std::string &folder, const UbiquitySource &source,
                               const OnProgress<CloudScanProgress> &onProgress,
                               const CancelTest &stop);

// Scans a root on the calling thread; isCancelled may be called from several threads at once,
// onProgress only from the calling one. Nothing when cancelled: no partial result.
std::optional<CloudScan> scan(const CloudRoot &root, const UbiquitySource &source,
                              const CancelTest &isCancelled,
                              const OnProgress<CloudScanProgress> &onProgress = {});

// The latest of the access date, the modification date and the last-use attribute.
std::optional<double> lastUseDate(const std::string &path, std::optional<double> accessDate,
                                  std::optional<double> modificationDate);

struct PackageUsage {
  int64_t bytes = 0;
  std::optional<double> lastUsed;
};
// The bytes of everything inside a package (hidden files too) and the latest use of its files.
PackageUsage packageUsage(const std::string &path, const UbiquitySource &source);

} // namespace CloudFiles
} // namespace baylark
