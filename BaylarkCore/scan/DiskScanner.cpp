/*
 * Walks a folder through the bl_scan C interface and turns the outcome into a ScanTree or a
 * ScanError. The constructor makes the context and registers the exclusions before the walk can
 * start; run() then walks on one thread, polls the counters from a second when a callback is
 * given, and waits for both. The context is the scanner's to destroy until a walk returns 0, and
 * the tree's from then on. allocatedBytesAtPath makes and destroys a context of its own.
 */
#include "DiskScanner.h"

#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>

namespace baylark {

// The text is built once here, so what() can return a pointer without allocating. It reads path_,
// not path, which has been moved from by then.
ScanError::ScanError(Kind kind, std::string path, int32_t code)
    : kind_(kind), path_(std::move(path)), code_(code) {
  switch (kind_) {
  case Kind::cannotRead:
    description_ = "Cannot read " + path_ + ": " + std::strerror(code_);
    break;
  case Kind::cancelled:
    description_ = "Scan cancelled";
    break;
  case Kind::tooLarge:
    description_ = "Cannot scan " + path_ + ": it holds more items than one scan can record";
    break;
  case Kind::outOfMemory:
    description_ = "Cannot scan " + path_ + ": not enough memory";
    break;
  }
}

ScanError ScanError::cannotRead(std::string path, int32_t code) {
  return ScanError(Kind::cannotRead, std::move(path), code);
}
ScanError ScanError::cancelled() { return ScanError(Kind::cancelled, {}, 0); }
ScanError ScanError::tooLarge(std::string path) {
  return ScanError(Kind::tooLarge, std::move(path), 0);
}
ScanError ScanError::outOfMemory(std::string path) {
  return ScanError(Kind::outOfMemory, std::move(path), 0);
}

DiskScanner::DiskScanner(std::string path, int threads, const std::vector<std::string> &exclusions)
    : path_(std::move(path)) {
  handle_ = bl_scan_create(path_.c_str(), threads);
  if (!handle_)
    throw std::bad_alloc();
  // By path, and by identity for a folder reached by another path (a bind mount).
  for (const auto &exclusion : exclusions) {
    bl_scan_add_exclusion(handle_, exclusion.c_str());
    bl_scan_add_excluded_folder(handle_, exclusion.c_str());
  }
}

DiskScanner::~DiskScanner() {
  // After a successful run the tree holds this same handle, and destroying it here would free it
  // under the tree.
  if (!ownedByTree_)
    bl_scan_destroy(handle_);
}

void DiskScanner::cancel() { bl_scan_cancel(handle_); }

ScanProgress DiskScanner::progress() const {
  const bl_progress p = bl_scan_progress(handle_);
  return {p.files, p.directories, p.bytes, p.errors};
}

namespace {

void *runWalk(void *context) {
  auto *scan = static_cast<bl_scan *>(context);
  // The int status travels inside the pointer value itself, so there is nothing to allocate or
  // free; runOnOwnThread casts it back.
  return reinterpret_cast<void *>(static_cast<intptr_t>(bl_scan_run(scan)));
}

// The walk gets a thread of its own with a 1 MiB stack; the caller only waits for it.
int runOnOwnThread(bl_scan *scan) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 1 << 20);
  pthread_t thread;
  const bool started = pthread_create(&thread, &attributes, runWalk, scan) == 0;
  pthread_attr_destroy(&attributes);
  // Without a thread the walk still runs, on the caller's own stack, and gives the same status.
  if (!started)
    return bl_scan_run(scan);
  void *result = nullptr;
  pthread_join(thread, &result);
  return static_cast<int>(reinterpret_cast<intptr_t>(result));
}

} // namespace

std::shared_ptr<ScanTree> DiskScanner::run(const OnProgress<ScanProgress> &onProgress) {
  std::mutex lock;
  std::condition_variable wake;
  bool finished = false;
  std::thread poller;
  if (onProgress) {
    poller = std::thread([&] {
      // The first report comes at once, even when the walk ends before this thread runs.
      std::unique_lock guard(lock);
      // The lock is dropped during the callback so a slow one cannot hold up run() when it sets
      // finished. A walk of 250 ms with a quick callback reports at about 0, 100 and 200 ms; its
      // end wakes the wait and brings no further report.
      do {
        guard.unlock();
        onProgress(progress());
        guard.lock();
      } while (!wake.wait_for(guard, std::chrono::milliseconds(100), [&] { return finished; }));
    });
  }
  const int status = runOnOwnThread(handle_);
  {
    // Set under the lock, or the wake-up could fall between the poller's test and its sleep and be
    // missed.
    std::lock_guard guard(lock);
    finished = true;
  }
  wake.notify_all();
  if (poller.joinable())
    poller.join();

  switch (status) {
  case 0:
    ownedByTree_ = true;
    return std::make_shared<ScanTree>(handle_);
  case BL_STATUS_CANCELLED:
    throw ScanError::cancelled();
  case BL_STATUS_TOO_LARGE:
    throw ScanError::tooLarge(path_);
  case BL_STATUS_OUT_OF_MEMORY:
    throw ScanError::outOfMemory(path_);
  default:
    throw ScanError::cannotRead(path_, status);
  }
}

std::shared_ptr<ScanTree> DiskScanner::scan(const std::string &path, int threads,
                                            const std::vector<std::string> &exclusions,
                                            const OnProgress<ScanProgress> &onProgress) {
  DiskScanner scanner(path, threads, exclusions);
  return scanner.run(onProgress);
}

std::optional<uint64_t> allocatedBytesAtPath(const std::string &path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0)
    return std::nullopt;
  // st_blocks counts units of 512 bytes whatever the file system's block size: 8 blocks are 4096
  // bytes. A symbolic link is measured itself, not its target.
  if (!S_ISDIR(st.st_mode))
    return st.st_blocks > 0 ? static_cast<uint64_t>(st.st_blocks) * 512 : 0;
  bl_scan *scan = bl_scan_create(path.c_str(), 2);
  if (!scan)
    return std::nullopt;
  std::optional<uint64_t> result;
  // A folder the walk could not read in full has a size only the parts it read add up to.
  if (bl_scan_run(scan) == 0 && bl_scan_count(scan) > 0 && bl_scan_progress(scan).errors == 0)
    result = bl_scan_nodes(scan)[0].size;
  bl_scan_destroy(scan);
  return result;
}

} // namespace baylark
