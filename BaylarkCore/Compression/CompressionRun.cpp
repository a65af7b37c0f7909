/*
 * Compresses or decompresses a list of files on several threads and gathers one result per item,
 * in the order of the list. Workers draw indices from a shared counter, run the rewrite step, and
 * finish a swapped file themselves before taking the next. One lock covers the shared counters and
 * results, a second lets one swap proceed at a time, and a shared snapshot tells which files are
 * open elsewhere. The public entry points differ in how they build the items and in their age
 * limit, and all go through `run`, which supplies the real system services to `performRun`.
 */
#include "CompressionRun.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "CompressionAnalysis.h"
#include "SwapSettle.h"
#include "Uptime.h"
#include "Uuid.h"

namespace baylark::TransparentCompression {

namespace {

FileResult cancelledResult(const Item &item) {
  FileResult result;
  result.path = item.path;
  result.outcome = Outcome::skipped;
  result.reason = SkipReason::cancelled;
  return result;
}

// The run's open-file snapshot, shared by its workers and retaken when too old.
class OpenFiles {
public:
  explicit OpenFiles(const RunServices &services) : services_(services) {}

  // A snapshot at most a second old, for the checks before a file is copied.
  std::set<FileKey> recent() {
    std::lock_guard guard(lock_);
    // Read with the lock held. A time taken before waiting could be smaller than a `takenAt_` set
    // meanwhile, and the unsigned difference would wrap to a huge age.
    const uint64_t now = services_.uptime();
    if (takenAt_ == 0 || now - takenAt_ > snapshotMaximumAge)
      retake(now);
    return keys_;
  }
  // A snapshot that started after the uptime `t`.
  std::set<FileKey> current(uint64_t notOlderThan) {
    std::lock_guard guard(lock_);
    // Equality also forces a new snapshot: for a swap at 500, one begun at 500 is retaken and one
    // begun at 501 is reused. Workers waiting on the lock can then share the snapshot just taken.
    if (takenAt_ == 0 || notOlderThan >= takenAt_)
      retake(services_.uptime());
    return keys_;
  }

private:
  // `startedAt` is read before the scan begins, so the recorded time is never later than what the
  // scan saw. Stamping it afterwards could pass off a scan that began before a swap as newer than
  // it.
  void retake(uint64_t startedAt) {
    keys_ = services_.openFileKeys();
    takenAt_ = startedAt;
  }
  const RunServices &services_;
  std::mutex lock_;
  std::set<FileKey> keys_;
  // 0 stands for no snapshot yet.
  uint64_t takenAt_ = 0;
};

// `lock` guards all fields except `swapLock`, which guards no data and only orders the swaps.
// After the threads are joined, `performRun` reads the fields without it.
struct RunState {
  std::mutex lock;
  // Held by one worker from just before its exchange to the swap's final check.
  std::mutex swapLock;
  size_t next = 0;
  int64_t completed = 0;
  int64_t saved = 0;
  std::vector<std::optional<FileResult>> results;
  bool cancelled = false;
};

class Worker {
public:
  Worker(RunState &state, const std::vector<Item> &items, const OnProgress<Progress> &onProgress,
         const Hooks &hooks, OpenFiles &openFiles, Mode mode, const CancelTest &stop,
         std::optional<int64_t> minimumAgeDays, const std::set<std::string> &running,
         VolumeCache &volumes, const RunServices &services)
      : state_(state), items_(items), onProgress_(onProgress), hooks_(hooks), openFiles_(openFiles),
        mode_(mode), stop_(stop), minimumAgeDays_(minimumAgeDays), running_(running),
        volumes_(volumes), services_(services) {}

  void loop() {
    for (;;) {
      size_t index = 0;
      bool cancelled = false;
      {
        std::lock_guard guard(state_.lock);
        // Once seen, a cancellation sticks and `stop_` is not asked again. The test runs under the
        // lock, so the workers' calls to it do not overlap, and a slow one holds up every worker.
        if (!state_.cancelled && stop_())
          state_.cancelled = true;
        cancelled = state_.cancelled;
        // Each index goes to one worker. The counter runs past the end, once for each worker that
        // stops: 3 items and 2 workers leave it at 5.
        index = state_.next++;
      }
      if (index >= items_.size())
        break;
      // Remaining items are still drawn and recorded as cancelled, so progress reaches the full
      // count.
      if (cancelled) {
        record(index, cancelledResult(items_[index]));
        continue;
      }
      // One swap of the run at a time, from its exchange to its final check: a kill leaves at
      // most one original away from its name.
      std::unique_lock<std::mutex> swapping;
      Hooks stepHooks = hooks_;
      stepHooks.beforeSwap = [this, &swapping](const std::string &path) {
        // The step may call this hook at most once per item, because locking a std::mutex again on
        // the same thread is not allowed. The caller's own hook runs with the lock held.
        swapping = std::unique_lock(state_.swapLock);
        if (hooks_.beforeSwap)
          hooks_.beforeSwap(path);
      };
      StepResult step = services_.compressOne(items_[index], static_cast<int64_t>(index), mode_,
                                              contextFor(), volumes_, stepHooks);
      // A step ends either with a final result or with a swap that still needs its last check.
      if (auto *done = std::get_if<FileResult>(&step))
        record(index, std::move(*done));
      else
        finalize(std::get<Pending>(step));
    }
  }

private:
  // Built anew for each item, so the time and the open files stay fresh during a long run, while
  // the running applications are those seen at its start. `excluded` stays empty, so no exclusions
  // from an analysis apply here.
  Context contextFor() {
    Context context;
    context.now = services_.now();
    if (minimumAgeDays_)
      context.minimumAge = static_cast<double>(std::max<int64_t>(*minimumAgeDays_, 0)) * 86400.0;
    context.uid = ::getuid();
    context.openFiles = openFiles_.recent();
    context.runningContainers = running_;
    return context;
  }

  // Judged at once, against a snapshot of open files taken after the exchange.
  void finalize(const Pending &pending) {
    if (hooks_.beforeFinalize)
      hooks_.beforeFinalize(pending.path);
    const std::set<FileKey> keys = openFiles_.current(pending.swappedAt);
    record(static_cast<size_t>(pending.index), services_.finalizeSwap(pending, mode_, keys));
  }

  void record(size_t index, FileResult result) {
    Progress progress;
    {
      std::lock_guard guard(state_.lock);
      state_.completed += 1;
      state_.saved += result.savedBytes();
      // The saving and the path are taken before `result` is moved into its slot below, which
      // would leave them empty or unspecified.
      progress = Progress{state_.completed, static_cast<int64_t>(items_.size()), state_.saved,
                          result.path};
      state_.results[index] = std::move(result);
    }
    // Called after the lock is released, so a slow callback does not stop the others. Calls from
    // different workers can overlap or arrive out of order, for example 5 completed before 4.
    if (onProgress_)
      onProgress_(progress);
  }

  RunState &state_;
  const std::vector<Item> &items_;
  const OnProgress<Progress> &onProgress_;
  const Hooks &hooks_;
  OpenFiles &openFiles_;
  const Mode mode_;
  const CancelTest &stop_;
  const std::optional<int64_t> minimumAgeDays_;
  const std::set<std::string> &running_;
  VolumeCache &volumes_;
  const RunServices &services_;
};

// These items carry no expected identity or size, unlike those made from candidates.
std::vector<Item> itemsFor(const std::vector<std::string> &paths) {
  std::vector<Item> items;
  for (const std::string &path : paths)
    items.push_back(Item{standardizedPath(path), std::nullopt});
  return items;
}

Date wallClockNow() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

} // namespace

RunServices RunServices::system() {
  RunServices services;
  services.compressOne = [](const Item &item, int64_t index, Mode mode, const Context &context,
                            VolumeCache &volumes, const Hooks &hooks) {
    // The namespace must be spelled out in these lambdas where a member has the same name: inside
    // this function a bare `openFileKeys` means the data member.
    return TransparentCompression::rewriteInPlaceOrSwap(item, index, mode, context, volumes, hooks);
  };
  services.finalizeSwap = [](const Pending &pending, Mode mode, const std::set<FileKey> &keys) {
    return TransparentCompression::finalizeSwap(pending, mode, keys);
  };
  services.openFileKeys = [] { return TransparentCompression::openFileKeys(); };
  services.runningBundleIdentifiers = [] {
    return TransparentCompression::runningBundleIdentifiers();
  };
  services.uptime = uptimeNanoseconds;
  services.now = wallClockNow;
  services.settleLeftovers = [](const std::vector<Item> &items, Date runStart) {
    std::vector<std::string> files;
    for (const Item &item : items)
      files.push_back(item.path);
    return swapLedger::settleKilledRuns(swapLedger::Engine::compression, files, runStart);
  };
  return services;
}

CompressionResult performRun(Mode mode, const std::vector<Item> &items,
                             std::optional<int64_t> minimumAgeDays, const CancelTest &stop,
                             const OnProgress<Progress> &onProgress, const Hooks &hooks,
                             const RunServices &services) {
  const Date start = services.now();
  const auto started = std::chrono::steady_clock::now();
  std::vector<SwapLeftover> leftovers;
  // Leftovers of earlier runs are settled before any worker starts, and a set of services without
  // this function skips the step.
  if (services.settleLeftovers)
    leftovers = services.settleLeftovers(items, start);
  OpenFiles openFiles(services);
  const std::set<std::string> running = services.runningBundleIdentifiers();
  RunState state;
  // Sized in advance so that each worker fills its own slot and results keep the order of the
  // items, whichever finishes first.
  state.results.resize(items.size());
  VolumeCache volumes;

  // No more threads than items, and at least one: 3 items with 8 workers give 3 threads, and an
  // empty list gives one that ends at once.
  const int width = std::max<int>(
      std::min<int64_t>(static_cast<int64_t>(items.size()), hooks.workers.value_or(defaultWorkers)),
      1);
  std::vector<std::thread> threads;
  for (int i = 0; i < width; ++i)
    threads.emplace_back([&] {
      Worker(state, items, onProgress, hooks, openFiles, mode, stop, minimumAgeDays, running,
             volumes, services)
          .loop();
    });
  // The threads hold references to this function's locals, so all must end before the results are
  // read or the function returns.
  for (std::thread &thread : threads)
    thread.join();

  CompressionResult result;
  for (size_t i = 0; i < items.size(); ++i)
    result.files.push_back(state.results[i] ? std::move(*state.results[i])
                                            : cancelledResult(items[i]));
  result.record.id = uuid::make();
  result.record.date = start;
  // Only files that were really compressed enter the record, as it is what `revertRecord` later
  // decompresses. A decompression gets an id and a date but no entries.
  if (mode == Mode::compress)
    for (const FileResult &file : result.files)
      if (file.outcome == Outcome::compressed)
        result.record.entries.push_back({file.path, file.logicalBytes, file.allocatedBefore,
                                         file.allocatedAfter, file.modified, file.savingEstimated});
  // Measured with the steady clock, so a change of the system time does not distort it; settling
  // leftovers is included.
  result.duration =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  result.wasCancelled = state.cancelled;
  result.leftovers = std::move(leftovers);
  return result;
}

CompressionResult run(Mode mode, const std::vector<Item> &items,
                      std::optional<int64_t> minimumAgeDays, const CancelTest &isCancelled,
                      const OnProgress<Progress> &onProgress, const Hooks &hooks,
                      CancelFlag *flag) {
  CancelFlag ownFlag;
  // A local flag stands in when the caller gives none. The test refers to it and to `isCancelled`,
  // which is sound because `performRun` returns only after its threads have ended.
  CancelFlag &cancel = flag ? *flag : ownFlag;
  const CancelTest stop = [&cancel, &isCancelled] { return cancel.isSetOrCancelled(isCancelled); };
  return performRun(mode, items, minimumAgeDays, stop, onProgress, hooks, RunServices::system());
}

CompressionResult runOnCandidates(const std::vector<Candidate> &candidates,
                                  const CancelTest &isCancelled,
                                  const OnProgress<Progress> &onProgress, CancelFlag *flag) {
  // Passes no age limit; each item instead carries the device, inode, size and modification time
  // its candidate was listed with.
  std::vector<Item> items;
  for (const Candidate &c : candidates)
    items.push_back(
        Item{c.path, Expected{c.device, c.inode, c.logicalBytes, c.modified}, c.folderRoad});
  return run(Mode::compress, items, std::nullopt, isCancelled, onProgress, {}, flag);
}

CompressionResult runOnPaths(const std::vector<std::string> &paths, int64_t minimumAgeDays,
                             const CancelTest &isCancelled, const OnProgress<Progress> &onProgress,
                             CancelFlag *flag) {
  return run(Mode::compress, itemsFor(paths), minimumAgeDays, isCancelled, onProgress, {}, flag);
}

CompressionResult decompressOnPaths(const std::vector<std::string> &paths,
                                    const CancelTest &isCancelled,
                                    const OnProgress<Progress> &onProgress, CancelFlag *flag) {
  return run(Mode::decompress, itemsFor(paths), std::nullopt, isCancelled, onProgress, {}, flag);
}

CompressionResult revertRecord(const CompressionRecord &record, const CancelTest &isCancelled,
                               const OnProgress<Progress> &onProgress, CancelFlag *flag) {
  return decompressOnPaths(record.paths(), isCancelled, onProgress, flag);
}

} // namespace baylark::TransparentCompression
