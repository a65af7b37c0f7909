/*
 * Carries out a replacement run and reports on each duplicate. runReplacement notes the free
 * space, settles what killed runs left behind, then hands the groups to replaceGroup, several at a
 * time. Each group first sets aside cancelled and open duplicates, has the rest shared in place,
 * and turns to cloneAndSwap for those the volume refuses. The groups work on one Run, whose cancel
 * flag is atomic and whose in-use snapshot locks itself. The free space has to be read before the
 * first change, since the measured result is the growth since then.
 */
#include "CloneReplace.h"
#include "Uuid.h"

#include "CloneDetection.h"
#include "CloneInspector.h"
#include "CloneShare.h"
#include "CloneSwap.h"
#include "SwapSettle.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <set>
#include <thread>

namespace baylark::CloneDedupe {
namespace {

// Together they bound the wait for the free count to about one second: ten rounds of 0.1 s.
constexpr int settleRetries = 10;
constexpr double settleInterval = 0.1;

// Groups replaced at once: one a core, at most four. Sharing is mostly the file system's own
// bookkeeping under its locks (an allocation group's header on XFS, the extent tree on btrfs):
// more groups at once only queue there, and the waits cost more than they overlap.
int replaceWidth() {
  // hardware_concurrency may answer 0 when the number is unknown; the clamp makes that 1. Two
  // cores give 2, sixteen give 4.
  return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
}

// Signed, because measureFreedBytes subtracts two of these and other programs may have filled the
// volume in between.
int64_t freeBytesOf(CloneSystem &system, const std::string &folder) {
  const auto free = system.freeBytes(folder);
  return free ? static_cast<int64_t>(*free) : 0;
}

FileOutcome outcomeFor(const DuplicateGroup &group, const DuplicateFile &duplicate,
                       FileOutcome::Status status) {
  FileOutcome outcome;
  outcome.path = duplicate.path;
  outcome.keeperPath = group.keeper.path;
  outcome.size = duplicate.stamp.size;
  outcome.status = status;
  return outcome;
}

// Built from the identity recorded in the stamp, without asking the file system again.
FileKey keyOf(const DuplicateFile &file) {
  return {static_cast<int64_t>(file.stamp.device), file.stamp.inode};
}

// What the replacement of one group came to, its duplicates in order.
struct GroupResult {
  std::vector<FileOutcome> outcomes;
  // Holds replaced duplicates only, so it can be shorter than outcomes, which has one element for
  // each duplicate.
  std::vector<HistoryRecord::Entry> entries;
};

// The run's facts that every group's replacement reads.
struct Run {
  // The members are mostly references to the caller's variables, so a Run must not outlive the
  // call that built it.
  CloneSystem &system;
  bool checkInUse;
  const std::optional<std::set<FileKey>> &attached;
  const CancelTest &isCancelled;
  ProgressSink &sink;
  InUseSnapshot &inUse;
  const std::set<FileKey> &allKeys;
  std::atomic<bool> &cancelled;
};

// Counts a duplicate as done whatever became of it. replaceGroup calls it once for each, which is
// what brings filesDone up to filesTotal.
void advance(ProgressSink &sink, const DuplicateFile &duplicate) {
  sink.advance([&](Progress &p) {
    ++p.filesDone;
    p.bytesDone += duplicate.stamp.size;
  });
}

// The group's duplicates, shared in place with its keeper in one go while their pages are read
// ahead and cached; through the swap where the volume refuses that.
GroupResult replaceGroup(const Run &run, const DuplicateGroup &group) {
  GroupResult result;
  std::vector<const DuplicateFile *> toShare;
  std::vector<size_t> positions;
  for (const auto &duplicate : group.duplicates) {
    FileOutcome outcome = outcomeFor(group, duplicate, FileOutcome::Status::skipped);
    // The shared flag is tested first: once one group has seen the cancellation, the others stop
    // taking on duplicates without asking the callback, which may be empty.
    if (run.cancelled || (run.isCancelled && run.isCancelled())) {
      run.cancelled = true;
      outcome.reason = SkipReason::cancelled;
    } else if (run.checkInUse && run.inUse.isOpen(keyOf(duplicate), run.allKeys)) {
      outcome.reason = SkipReason::inUse;
    } else {
      toShare.push_back(&duplicate);
      // Remembers where the outcome lies, since toShare skips the ones set aside. With the second
      // of three duplicates in use, toShare holds the first and third and positions holds 0 and 2.
      positions.push_back(result.outcomes.size());
    }
    if (outcome.reason)
      advance(run.sink, duplicate);
    result.outcomes.push_back(std::move(outcome));
  }
  const auto sharing = shareInPlace(run.system, group.keeper, toShare, run.attached);
  for (size_t k = 0; k < toShare.size(); ++k) {
    const DuplicateFile &duplicate = *toShare[k];
    FileOutcome &outcome = result.outcomes[positions[k]];
    // Where the duplicate's folder moved during its swap: the outcome names the file there.
    std::string replacedAt;
    // Each answer is an abort, a refusal or a byte count, so freed is only dereferenced once the
    // other two are ruled out. Only a refusal leads to the swap; an abort is final for this
    // duplicate.
    const Expected<uint64_t, Abort> freed =
        sharing[k].abort ? Expected<uint64_t, Abort>(*sharing[k].abort)
        : sharing[k].refused
            ? cloneAndSwap(run.system, group.keeper, duplicate, group.sha256, run.checkInUse,
                           run.attached, run.isCancelled, &replacedAt)
            : Expected<uint64_t, Abort>(*sharing[k].freed);
    if (freed) {
      outcome.status = FileOutcome::Status::replaced;
      outcome.freedBytes = *freed;
      result.entries.push_back({replacedAt.empty() ? duplicate.path : replacedAt, group.keeper.path,
                                duplicate.stamp.size, *freed, group.sha256});
    } else {
      const Abort &abort = freed.error();
      outcome.status = abort.kind == Abort::Kind::skip ? FileOutcome::Status::skipped
                                                       : FileOutcome::Status::failed;
      outcome.reason = abort.reason;
      outcome.message = abort.message;
    }
    // Applies to failed and skipped outcomes as well, wherever the swap reported a new place.
    if (!replacedAt.empty())
      outcome.path = replacedAt;
    advance(run.sink, duplicate);
  }
  return result;
}

} // namespace

int64_t measureFreedBytes(CloneSystem &system, const std::map<int32_t, std::string> &folders,
                          const std::map<int32_t, int64_t> &before) {
  int64_t sum = 0;
  for (const auto &[device, folder] : folders) {
    const auto it = before.find(device);
    // The sum can be negative. Volumes going from 100 to 140 and from 50 to 45 free bytes give 40
    // - 5 = 35.
    sum += freeBytesOf(system, folder) - (it == before.end() ? 0 : it->second);
  }
  return sum;
}

DedupeResult runReplacement(CloneSystem &system, const std::vector<DuplicateGroup> &groups,
                            ProgressSink &sink, const CancelTest &isCancelled, bool checkInUse,
                            const ReplacementOptions &options) {
  // The steady clock times the run, as the wall clock may be set while it lasts; startDate is kept
  // for the record and for settling.
  const auto started = std::chrono::steady_clock::now();
  const double startDate = now();
  int64_t filesTotal = 0;
  uint64_t bytesTotal = 0;
  for (const auto &group : groups) {
    filesTotal += static_cast<int64_t>(group.duplicates.size());
    bytesTotal += group.size * group.duplicates.size();
  }
  sink.enter([&](Progress &p) {
    p.phase = Progress::Phase::replacing;
    p.filesTotal = filesTotal;
    p.bytesTotal = bytesTotal;
  });

  std::map<int32_t, std::string> folders;
  // One folder per device is enough to ask for its free space. Later groups overwrite earlier
  // ones, so no volume is counted twice.
  for (const auto &group : groups)
    folders[group.keeper.stamp.device] = parentFolder(group.keeper.path);
  std::map<int32_t, int64_t> before;
  for (const auto &[device, folder] : folders)
    before[device] = freeBytesOf(system, folder);
  const auto attached = attachedDiskImages(system);

  DedupeResult result;
  std::vector<std::string> files;
  for (const auto &group : groups) {
    const auto paths = group.allPaths();
    files.insert(files.end(), paths.begin(), paths.end());
  }
  result.leftovers = swapLedger::settleKilledRuns(swapLedger::Engine::clone, files, startDate);
  // Passed to the in-use test as the files still to come: one walk over the open files then
  // answers for the duplicates of all groups until the snapshot is too old.
  std::set<FileKey> allKeys;
  for (const auto &group : groups)
    for (const auto &duplicate : group.duplicates)
      allKeys.insert(keyOf(duplicate));
  InUseSnapshot inUse(system);
  std::atomic<bool> cancelled{false};
  const Run run{system, checkInUse, attached, isCancelled, sink, inUse, allKeys, cancelled};
  // Several groups in flight: from the disk their reads overlap, from the cache the kernel's
  // comparisons run side by side.
  std::vector<size_t> order(groups.size());
  for (size_t g = 0; g < groups.size(); ++g)
    order[g] = g;
  auto done =
      parallelMap(order, replaceWidth(), [&](size_t g) { return replaceGroup(run, groups[g]); });
  std::vector<HistoryRecord::Entry> entries;
  result.outcomes.reserve(static_cast<size_t>(filesTotal));
  entries.reserve(static_cast<size_t>(filesTotal));
  for (auto &group : done) {
    for (auto &outcome : group.outcomes)
      result.outcomes.push_back(std::move(outcome));
    for (auto &entry : group.entries)
      entries.push_back(std::move(entry));
  }

  uint64_t estimate = 0;
  for (const auto &entry : entries)
    estimate += entry.freedBytes;
  int64_t measured = measureFreedBytes(system, folders, before);
  if (estimate > 0) {
    // Freed extents may be returned to the free count a little after the unlink.
    const int64_t threshold = static_cast<int64_t>(estimate * 9 / 10);
    for (int retry = 0; retry < settleRetries && measured < threshold; ++retry) {
      if (options.sleep)
        options.sleep(settleInterval);
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      measured = measureFreedBytes(system, folders, before);
    }
  }
  // Includes the settling wait above.
  const double duration =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  sink.enter([](Progress &p) { p.phase = Progress::Phase::finished; });

  result.record.id = uuid::make();
  result.record.date = std::floor(startDate);
  result.record.entries = std::move(entries);
  result.record.estimatedFreedBytes = estimate;
  result.record.measuredFreedBytes = measured;
  result.record.duration = duration;
  result.estimatedFreedBytes = estimate;
  result.measuredFreedBytes = measured;
  result.duration = duration;
  result.wasCancelled = cancelled;
  return result;
}

// Leaves the options at their default, so the settling wait here really sleeps.
DedupeResult replace(const std::vector<DuplicateGroup> &groups, bool checkInUse,
                     CancelTest isCancelled, OnProgress<Progress> progress, CloneSystem &system) {
  ProgressSink sink(std::move(progress));
  return runDetached([&] { return runReplacement(system, groups, sink, isCancelled, checkInUse); });
}

} // namespace baylark::CloneDedupe
