#include "CloneReplace.h"
#include "Uuid.h"

#include "CloneDetection.h"
#include "CloneInspector.h"
#include "CloneShare.h"
#include "CloneSwap.h"
#include "platform/FileSystem.h"

#include <chrono>
#include <cmath>
#include <exception>
#include <set>
#include <thread>

namespace baylark::CloneDedupe {
namespace {

constexpr int settleRetries = 10;
// Duplicates whose open state one walk of /proc answers.
constexpr size_t inUseBlock = 64;
constexpr double settleInterval = 0.1;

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

FileKey keyOf(const DuplicateFile &file) {
  return {static_cast<int64_t>(file.stamp.device), file.stamp.inode};
}

// In place where the volume allows it; the swap through a temporary clone where it refuses.
uint64_t replaceOne(CloneSystem &system, const DuplicateGroup &group,
                    const DuplicateFile &duplicate, bool checkInUse,
                    const std::optional<std::set<FileKey>> &attached,
                    const CancelTest &isCancelled) {
  if (const auto freed = shareInPlace(system, group.keeper, duplicate, attached))
    return *freed;
  return cloneAndSwap(system, group.keeper, duplicate, group.sha256, checkInUse, attached,
                      isCancelled);
}

} // namespace

int64_t measureFreedBytes(CloneSystem &system, const std::map<int32_t, std::string> &folders,
                          const std::map<int32_t, int64_t> &before) {
  int64_t sum = 0;
  for (const auto &[device, folder] : folders) {
    const auto it = before.find(device);
    sum += freeBytesOf(system, folder) - (it == before.end() ? 0 : it->second);
  }
  return sum;
}

DedupeResult runReplacement(CloneSystem &system, const std::vector<DuplicateGroup> &groups,
                            ProgressSink &sink, const CancelTest &isCancelled, bool checkInUse,
                            const ReplacementOptions &options) {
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
  for (const auto &group : groups)
    folders[group.keeper.stamp.device] = parentFolder(group.keeper.path);
  std::map<int32_t, int64_t> before;
  for (const auto &[device, folder] : folders)
    before[device] = freeBytesOf(system, folder);
  const auto attached = attachedDiskImages(system);

  DedupeResult result;
  result.leftovers = settleLeftovers(groups, startDate);
  std::vector<FileKey> order;
  for (const auto &group : groups)
    for (const auto &duplicate : group.duplicates)
      order.push_back(keyOf(duplicate));
  InUseSnapshot inUse(system);
  size_t position = 0;
  auto upcoming = [&] {
    const size_t end = std::min(order.size(), position + inUseBlock);
    return std::set<FileKey>(order.begin() + static_cast<std::ptrdiff_t>(position),
                             order.begin() + static_cast<std::ptrdiff_t>(end));
  };

  std::vector<HistoryRecord::Entry> entries;
  bool cancelled = false;
  for (const auto &group : groups) {
    for (const auto &duplicate : group.duplicates) {
      FileOutcome outcome = outcomeFor(group, duplicate, FileOutcome::Status::skipped);
      if (cancelled || (isCancelled && isCancelled())) {
        cancelled = true;
        outcome.reason = SkipReason::cancelled;
      } else if (checkInUse && inUse.isOpen(keyOf(duplicate), upcoming())) {
        outcome.reason = SkipReason::inUse;
      } else {
        try {
          const uint64_t freed =
              replaceOne(system, group, duplicate, checkInUse, attached, isCancelled);
          outcome.status = FileOutcome::Status::replaced;
          outcome.freedBytes = freed;
          entries.push_back(
              {duplicate.path, group.keeper.path, duplicate.stamp.size, freed, group.sha256});
        } catch (const Abort &abort) {
          outcome.status = abort.kind == Abort::Kind::skip ? FileOutcome::Status::skipped
                                                           : FileOutcome::Status::failed;
          outcome.reason = abort.reason;
          outcome.message = abort.message;
        } catch (const std::exception &error) {
          outcome.status = FileOutcome::Status::failed;
          outcome.message = error.what();
        }
      }
      result.outcomes.push_back(std::move(outcome));
      ++position;
      sink.advance([&](Progress &p) {
        ++p.filesDone;
        p.bytesDone += duplicate.stamp.size;
      });
    }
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

DedupeResult replace(const std::vector<DuplicateGroup> &groups, bool checkInUse,
                     CancelTest isCancelled, ProgressCallback progress, CloneSystem &system) {
  ProgressSink sink(std::move(progress));
  return runDetached([&] { return runReplacement(system, groups, sink, isCancelled, checkInUse); });
}

} // namespace baylark::CloneDedupe
