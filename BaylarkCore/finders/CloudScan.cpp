/*
 * Measures what a synced folder holds on the local disk and sorts out which items could give up
 * their local copy. The walk runs in stages: enumerate collects files and packages with their
 * sizes, readStatuses asks the source about them on several threads, and walk turns each answer
 * into a state or a count. scan wraps the outcome in a CloudScan, which orders the items by size
 * once so that summary and evictableURLs can answer from memory. LiveCloudInspector uses the same
 * helpers for a single path or folder. The file system is read through metadata and listings, and
 * no file is opened for its contents.
 */
#include "CloudScan.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>
#include <unordered_map>

#include "platform/FileSystem.h"
#include "platform/Paths.h"

namespace baylark {
namespace {

// Counted in entries visited, folders included, so the stop test and the progress callback do not
// run for each one.
constexpr int stopInterval = 128;
constexpr int progressInterval = 5000;
constexpr size_t chunkSize = 64;
constexpr size_t maxWorkers = 4;

// A file or package with some bytes on disk, waiting for its status. The url is the full path, and
// readStatuses passes the flags and size on, so they are not read again.
struct Candidate {
  std::string url;
  bool isDirectory = false;
  bool isPackage = false;
  int64_t size = 0;
  std::optional<double> lastUsed;
};

double seconds(const timespec &time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

// st_blocks counts units of 512 bytes whatever the file system's own block size: 8 blocks are 4096
// bytes. This is the space really taken, which for a sparse file is less than its length.
int64_t allocatedBytes(const struct stat &info) {
  return static_cast<int64_t>(info.st_blocks) * 512;
}

// An absent date never replaces a known one, so latest stays empty only while no date has been
// offered.
void keepLatest(std::optional<double> &latest, std::optional<double> date) {
  if (date && (!latest || *date > *latest))
    latest = date;
}

// A pre-order walk over a tree's entries; visit answers whether to descend into a folder.
// Folders that cannot be listed are reported to onError and the walk goes on.
template <typename Visit, typename OnError>
bool forEachEntry(const std::string &root, std::vector<std::string> rootNames, bool skipHidden,
                  Visit visit, OnError onError) {
  // An explicit stack replaces recursion, so deep trees do not use up the call stack. next
  // remembers where to go on in a folder once its subfolder is finished.
  struct Frame {
    std::string path;
    std::vector<std::string> names;
    size_t next = 0;
  };
  std::vector<Frame> stack;
  stack.push_back({root, std::move(rootNames), 0});
  while (!stack.empty()) {
    Frame &frame = stack.back();
    if (frame.next == frame.names.size()) {
      stack.pop_back();
      continue;
    }
    // frame and name refer into the stack, and the push below may move its storage. Neither may be
    // used after that push, which is why path is built as a string of its own.
    const std::string &name = frame.names[frame.next++];
    if (skipHidden && name.starts_with('.'))
      continue;
    std::string path = frame.path + "/" + name;
    bool descend = false;
    // A false answer ends the entire walk, not just this folder, and is the only way forEachEntry
    // returns false.
    if (!visit(path, &descend))
      return false;
    if (!descend)
      continue;
    // Listed only after the visit, and without following a link at the path, so the walk does not
    // leave the tree if a folder has meanwhile been replaced by a link.
    auto names = CloudFiles::listNames(path, false);
    if (!names) {
      onError();
      continue;
    }
    stack.push_back({std::move(path), std::move(*names), 0});
  }
  return true;
}

// bytes is the sum of the candidates' sizes. itemsSeen counts files and packages, never plain
// folders, and includes files and packages that had nothing on disk.
struct Enumeration {
  std::vector<Candidate> candidates;
  int itemsSeen = 0;
  int notDownloaded = 0;
  int unreadable = 0;
  int64_t bytes = 0;
};

// Nothing when stopped.
std::optional<Enumeration> enumerate(const std::string &root, const UbiquitySource &source,
                                     const OnProgress<CloudScanProgress> &onProgress,
                                     const CancelTest &stop) {
  Enumeration result;
  // A root that cannot be listed gives an empty result; an absent result is kept for a stopped
  // walk.
  auto rootNames = CloudFiles::listNames(root, false);
  if (!rootNames)
    return result;
  int64_t &bytes = result.bytes;
  int entry = 0;
  const bool finished = forEachEntry(
      root, std::move(*rootNames), true,
      [&](const std::string &path, bool *descend) {
        ++entry;
        if (entry % stopInterval == 0 && stop())
          return false;
        if (entry % progressInterval == 0 && onProgress)
          onProgress({result.itemsSeen, bytes});
        struct stat info;
        // Links are passed over, as are entries that vanished since the listing; neither is
        // counted. Returning true with descend still false moves on to the next entry.
        if (::lstat(path.c_str(), &info) != 0 || S_ISLNK(info.st_mode))
          return true;
        if (!S_ISDIR(info.st_mode)) {
          ++result.itemsSeen;
          const int64_t size = allocatedBytes(info);
          // No allocated blocks means there is no local data to free, so the file is only counted.
          // Candidates therefore have a size above zero.
          if (size == 0) {
            ++result.notDownloaded;
            return true;
          }
          result.candidates.push_back(
              {path, false, source.isPackage(path), size,
               CloudFiles::lastUseDate(path, seconds(info.st_atim), seconds(info.st_mtim))});
          bytes += size;
          return true;
        }
        // Tested before packages and before descending, so the contents of a folder that is not
        // local are never listed. The whole folder adds one to notDownloaded and nothing to
        // itemsSeen.
        if (source.isDataless(path)) {
          ++result.notDownloaded;
          return true;
        }
        // A package counts as one item with the size and last use of its contents. descend stays
        // false, so the files inside do not become candidates of their own.
        if (source.isPackage(path)) {
          ++result.itemsSeen;
          const CloudFiles::PackageUsage usage = CloudFiles::packageUsage(path, source);
          if (usage.bytes == 0) {
            ++result.notDownloaded;
            return true;
          }
          result.candidates.push_back({path, true, true, usage.bytes, usage.lastUsed});
          bytes += usage.bytes;
          return true;
        }
        *descend = true;
        return true;
      },
      [&] { ++result.unreadable; });
  if (!finished)
    return std::nullopt;
  return result;
}

// Fills one status per candidate on up to four threads; false when stopped.
bool readStatuses(const std::vector<Candidate> &candidates, const UbiquitySource &source,
                  const CancelTest &stop, std::vector<std::optional<CloudItemStatus>> &statuses) {
  statuses.assign(candidates.size(), std::nullopt);
  // Rounds up: 130 candidates make (130 + 63) / 64 = 3 chunks and so 3 workers. With no candidates
  // there are no chunks, the one worker finds nothing to do and the result is true.
  const size_t chunks = (candidates.size() + chunkSize - 1) / chunkSize;
  const size_t workers = std::max<size_t>(1, std::min(chunks, maxWorkers));
  std::atomic<bool> stopped{false};
  // Each worker writes only the slots of its own chunks.
  const auto work = [&](size_t worker) {
    // Workers take chunks in turn: with 4 workers, worker 1 handles chunks 1, 5, 9 and so on. No
    // lock is needed because the slots are never shared and the vector is not resized meanwhile.
    // The source and the stop test are called from several threads at once and must allow that.
    for (size_t chunk = worker; chunk < chunks; chunk += workers) {
      if (stopped.load())
        return;
      if (stop()) {
        stopped.store(true);
        return;
      }
      const size_t end = std::min(candidates.size(), (chunk + 1) * chunkSize);
      for (size_t i = chunk * chunkSize; i < end; ++i) {
        const Candidate &c = candidates[i];
        statuses[i] = CloudFiles::ubiquityStatus(source, c.url, c.isDirectory, c.isPackage, c.size);
      }
    }
  };
  std::vector<std::thread> threads;
  for (size_t worker = 1; worker < workers; ++worker)
    threads.emplace_back(work, worker);
  // The calling thread does worker 0's share, so at most three threads are started. All are joined
  // before returning, because work refers to local variables.
  work(0);
  for (std::thread &thread : threads)
    thread.join();
  return !stopped.load();
}

// With the root "/a/b", the path "/a/b/c/d" gives "c/d". A path outside the root gives its last
// component.
std::string relativePath(const std::string &path, const std::string &root) {
  if (paths::isInside(path, root))
    return path.substr(root.size() + 1);
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Cut-off for "not opened for days": absent days considers everything.
bool isConsidered(const CloudItem &item, std::optional<int> days, double now) {
  return !days || item.isUnused(*days, now);
}

} // namespace

// "Docs/a.txt" gives "Docs"; an item directly in the root has no top folder.
std::optional<std::string> CloudItem::topFolder() const {
  const size_t slash = relativePath.find('/');
  if (slash == std::string::npos)
    return std::nullopt;
  return relativePath.substr(0, slash);
}

// An item with no known use date counts as unused. Both times are in seconds, and the limit is
// strict: with 30 days, an item last used exactly 2,592,000 seconds before now is not yet unused.
bool CloudItem::isUnused(int days, double now) const {
  return !lastUsed || *lastUsed < now - static_cast<double>(days) * 86400.0;
}

CloudScan::CloudScan(CloudRoot root, std::vector<CloudItem> items, int itemsSeen,
                     int notDownloadedCount, int localOnlyCount, int unreadableCount,
                     double duration)
    : root(std::move(root)), items(std::move(items)), itemsSeen(itemsSeen),
      notDownloadedCount(notDownloadedCount), localOnlyCount(localOnlyCount),
      unreadableCount(unreadableCount), duration(duration) {
  // The parameter of the same name has been moved from, so this-> is needed to reach the member.
  // The sort must come before the index below, which follows item positions, and summary depends
  // on largest first.
  std::stable_sort(this->items.begin(), this->items.end(),
                   [](const auto &a, const auto &b) { return a.allocatedSize > b.allocatedSize; });
  // The keys are views into the items' own paths, which stay put while the map lives. Each new
  // folder gets the next position in topFolderNames_, and topFolderOf_ runs parallel to items,
  // with -1 for an item directly in the root. Reordering items afterwards would break that
  // pairing.
  std::unordered_map<std::string_view, int32_t> indexOf;
  topFolderOf_.reserve(this->items.size());
  for (const CloudItem &item : this->items) {
    const size_t slash = item.relativePath.find('/');
    if (slash == std::string::npos) {
      topFolderOf_.push_back(-1);
      continue;
    }
    const auto [entry, added] =
        indexOf.try_emplace(std::string_view(item.relativePath.data(), slash),
                            static_cast<int32_t>(topFolderNames_.size()));
    if (added)
      topFolderNames_.emplace_back(entry->first);
    topFolderOf_.push_back(entry->second);
  }
}

// The age limit applies to every figure here, waiting uploads and conflicts included. Negative
// limits act as zero and give empty lists, while the totals still cover all considered items.
CloudSummary CloudScan::summary(std::optional<int> days, double now, int maxFolders,
                                int maxFiles) const {
  CloudSummary summary;
  std::vector<CloudSummary::Folder> folders(topFolderNames_.size());
  // The items are largest first: the largest files are the first evictable ones, with those as
  // large as the last of them, whose paths then decide.
  const size_t fileLimit = static_cast<size_t>(std::max(maxFiles, 0));
  std::vector<const CloudItem *> largest;
  for (size_t i = 0; i < items.size(); ++i) {
    const CloudItem &item = items[i];
    if (!isConsidered(item, days, now))
      continue;
    switch (item.state) {
    case CloudItem::State::waitingForUpload:
      summary.waitingForUploadBytes += item.allocatedSize;
      ++summary.waitingForUploadCount;
      break;
    case CloudItem::State::conflict:
      ++summary.conflictCount;
      break;
    case CloudItem::State::evictable: {
      summary.evictableBytes += item.allocatedSize;
      ++summary.evictableCount;
      // With a limit of 2 and sizes 9, 7, 7, 7, 3, all four items of 7 or more are collected. The
      // sort below then orders the sevens by path and the list is cut to two. The test for a limit
      // above zero keeps fileLimit - 1 from wrapping round.
      if (largest.size() < fileLimit ||
          (fileLimit > 0 && item.allocatedSize == largest[fileLimit - 1]->allocatedSize))
        largest.push_back(&item);
      const int32_t top = topFolderOf_[i];
      if (top < 0) {
        summary.rootFilesBytes += item.allocatedSize;
        ++summary.rootFilesCount;
        break;
      }
      folders[static_cast<size_t>(top)].bytes += item.allocatedSize;
      ++folders[static_cast<size_t>(top)].count;
      break;
    }
    }
  }
  for (size_t i = 0; i < folders.size(); ++i) {
    // A folder known to the scan may hold nothing evictable, or nothing old enough, and is then
    // left out.
    if (folders[i].count == 0)
      continue;
    folders[i].name = topFolderNames_[i];
    folders[i].url = root.url + "/" + folders[i].name;
    summary.topFolders.push_back(std::move(folders[i]));
  }
  // Names are unique, so this order is total.
  std::sort(summary.topFolders.begin(), summary.topFolders.end(), [](const auto &a, const auto &b) {
    return a.bytes != b.bytes ? a.bytes > b.bytes : a.name < b.name;
  });
  // Cut only after sorting, so the folders with the most evictable bytes remain.
  summary.topFolders.resize(
      std::min(summary.topFolders.size(), static_cast<size_t>(std::max(maxFolders, 0))));
  std::stable_sort(largest.begin(), largest.end(), [](const CloudItem *a, const CloudItem *b) {
    return a->allocatedSize != b->allocatedSize ? a->allocatedSize > b->allocatedSize
                                                : a->relativePath < b->relativePath;
  });
  largest.resize(std::min(largest.size(), fileLimit));
  for (const CloudItem *item : largest)
    summary.largestFiles.push_back(*item);
  return summary;
}

// The urls come out largest first, as the items are stored. An absent topFolder takes items from
// the whole root, whereas an empty string takes only those lying directly in it.
std::vector<std::string> CloudScan::evictableURLs(const std::optional<std::string> &topFolder,
                                                  std::optional<int> days, double now) const {
  std::vector<std::string> urls;
  for (const CloudItem &item : items) {
    if (item.state != CloudItem::State::evictable || !isConsidered(item, days, now))
      continue;
    if (topFolder && item.topFolder().value_or("") != *topFolder)
      continue;
    urls.push_back(item.url);
  }
  return urls;
}

// Nothing is returned only for a link or a path that cannot be read by lstat. A plain folder
// reports size 0, since its contents are not added up; a package reports their sum.
std::optional<CloudItemStatus> LiveCloudInspector::status(const std::string &path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0 || S_ISLNK(info.st_mode))
    return std::nullopt;
  const bool isDirectory = S_ISDIR(info.st_mode);
  const bool isPackage = isDirectory && source_.isPackage(path);
  const int64_t size = isPackage     ? CloudFiles::packageUsage(path, source_).bytes
                       : isDirectory ? 0
                                     : allocatedBytes(info);
  if (auto status = CloudFiles::ubiquityStatus(source_, path, isDirectory, isPackage, size))
    return status;
  // With no status from the source, the item is described as an ordinary local one: present on
  // disk, and with isUbiquitous left false.
  CloudItemStatus local;
  local.download = CloudItemStatus::Download::current;
  local.isDirectory = isDirectory;
  local.isPackage = isPackage;
  local.allocatedSize = size;
  return local;
}

// Runs a full walk with no progress reports and no way to stop it. The urls keep the order of the
// walk, not that of size.
std::vector<std::string> LiveCloudInspector::evictableItems(const std::string &folder) {
  std::vector<std::string> urls;
  const auto result = CloudFiles::walk(folder, source_, {}, [] { return false; });
  if (!result)
    return urls;
  for (const CloudItem &item : result->items)
    if (item.state == CloudItem::State::evictable)
      urls.push_back(item.url);
  return urls;
}

namespace CloudFiles {

// Takes the latest of the access time, the modification time and the date in the extended
// attribute, each of which may be missing. The attribute is read from a link itself, not from its
// target.
std::optional<double> lastUseDate(const std::string &path, std::optional<double> accessDate,
                                  std::optional<double> modificationDate) {
  std::optional<double> latest;
  keepLatest(latest, accessDate);
  keepLatest(latest, modificationDate);
  unsigned char buffer[16];
  // Only a value of exactly 16 bytes is used. A missing attribute returns -1 and a longer one
  // fails for want of room, and in both cases the file times alone decide.
  if (::lgetxattr(path.c_str(), lastUsedAttribute, buffer, sizeof buffer) == sizeof buffer) {
    const auto littleEndian = [&buffer](int offset) {
      uint64_t value = 0;
      // Starts at the highest byte, so the first byte in the buffer ends up lowest: 01 02 followed
      // by zeros gives 0x0201, or 513. The result does not depend on the machine's byte order.
      for (int i = 7; i >= 0; --i)
        value = (value << 8) | buffer[offset + i];
      return static_cast<int64_t>(value);
    };
    const int64_t secs = littleEndian(0), nanos = littleEndian(8);
    if (secs > 0)
      keepLatest(latest, static_cast<double>(secs) + static_cast<double>(nanos) / 1e9);
  }
  return latest;
}

// Adds up everything below the package, hidden entries included, unlike enumerate. A package that
// is not local or cannot be listed gives zero bytes, which enumerate counts as not downloaded.
// Subfolders that cannot be listed are passed over, so the sum covers what could be read.
PackageUsage packageUsage(const std::string &path, const UbiquitySource &source) {
  PackageUsage usage;
  if (source.isDataless(path))
    return usage;
  auto names = listNames(path, false);
  if (!names)
    return usage;
  forEachEntry(
      path, std::move(*names), false,
      [&](const std::string &entry, bool *descend) {
        struct stat info;
        if (::lstat(entry.c_str(), &info) != 0)
          return true;
        // Folders have no size of their own here: only their contents count.
        if (S_ISDIR(info.st_mode)) {
          *descend = true;
          return true;
        }
        usage.bytes += allocatedBytes(info);
        keepLatest(usage.lastUsed,
                   lastUseDate(entry, seconds(info.st_atim), seconds(info.st_mtim)));
        return true;
      },
      [] {});
  return usage;
}

std::optional<WalkResult> walk(const std::string &folder, const UbiquitySource &source,
                               const OnProgress<CloudScanProgress> &onProgress,
                               const CancelTest &stop) {
  // Linux never fetches cloud contents on a read, and this walk opens no file: there is no
  // materialisation policy to switch off.
  const std::string root = realPath(folder).value_or(folder);
  // The root is resolved first because enumerate does not follow a link at the path it is given.
  // Item urls therefore begin with the resolved path, and relativePath is worked out against that
  // same root.
  auto enumeration = enumerate(root, source, onProgress, stop);
  if (!enumeration || stop())
    return std::nullopt;
  // A last report with the final figures, since small folders never reach the interval used during
  // the walk.
  if (onProgress)
    onProgress({enumeration->itemsSeen, enumeration->bytes});
  std::vector<std::optional<CloudItemStatus>> statuses;
  if (!readStatuses(enumeration->candidates, source, stop, statuses))
    return std::nullopt;

  WalkResult result;
  result.itemsSeen = enumeration->itemsSeen;
  result.notDownloaded = enumeration->notDownloaded;
  result.unreadable = enumeration->unreadable;
  for (size_t i = 0; i < enumeration->candidates.size(); ++i) {
    const Candidate &c = enumeration->candidates[i];
    const std::optional<CloudItemStatus> &status = statuses[i];
    // Slots match candidates by index. No status here means the item is not synced or could not be
    // read, so it is counted but gets no entry.
    if (!status) {
      ++result.localOnly;
      continue;
    }
    if (c.isDirectory && !c.isPackage)
      continue;
    CloudItem::State state;
    // Evictable needs all three: uploaded, no upload running and no conflict. An outdated download
    // still counts as a local copy. A conflict takes precedence over a waiting upload, so an item
    // that is both is reported as a conflict.
    if (status->isUploaded && !status->isUploading && !status->hasUnresolvedConflicts) {
      const bool hasLocalCopy = status->download != CloudItemStatus::Download::notDownloaded &&
                                status->download != CloudItemStatus::Download::unknown;
      if (!hasLocalCopy || c.size < 1)
        continue;
      state = CloudItem::State::evictable;
    } else {
      state = status->hasUnresolvedConflicts ? CloudItem::State::conflict
                                             : CloudItem::State::waitingForUpload;
    }
    result.items.push_back(
        {c.url, relativePath(c.url, root), c.size, c.lastUsed, c.isPackage, state});
  }
  return result;
}

std::optional<CloudScan> scan(const CloudRoot &root, const UbiquitySource &source,
                              const CancelTest &isCancelled,
                              const OnProgress<CloudScanProgress> &onProgress) {
  // A steady clock keeps the duration right if the system time is changed during a scan. It covers
  // the walk, but not the sorting done by the CloudScan constructor.
  const auto start = std::chrono::steady_clock::now();
  auto result =
      walk(root.url, source, onProgress, [&isCancelled] { return cancelRequested(isCancelled); });
  if (!result)
    return std::nullopt;
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return CloudScan(root, std::move(result->items), result->itemsSeen, result->notDownloaded,
                   result->localOnly, result->unreadable, took.count());
}

} // namespace CloudFiles
} // namespace baylark
