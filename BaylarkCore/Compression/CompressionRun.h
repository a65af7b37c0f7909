#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CompressOne.h"
#include "CompressionSwap.h"
#include "TransparentCompression.h"

namespace baylark::TransparentCompression {

// The four runs. Each blocks its thread until every file is handled (run it off the main
// thread); `isCancelled` and `onProgress` are called from worker threads. Setting `flag` from any
// thread cancels as `isCancelled` would: files not yet started are skipped as cancelled. A run
// never fails as a whole.
CompressionResult runOnCandidates(const std::vector<Candidate> &candidates,
                                  const CancelTest &isCancelled,
                                  const OnProgress<Progress> &onProgress,
                                  CancelFlag *flag = nullptr);
CompressionResult runOnPaths(const std::vector<std::string> &paths, int64_t minimumAgeDays,
                             const CancelTest &isCancelled, const OnProgress<Progress> &onProgress,
                             CancelFlag *flag = nullptr);
CompressionResult decompressOnPaths(const std::vector<std::string> &paths,
                                    const CancelTest &isCancelled,
                                    const OnProgress<Progress> &onProgress,
                                    CancelFlag *flag = nullptr);
// Decompresses what the record's run compressed.
CompressionResult revertRecord(const CompressionRecord &record, const CancelTest &isCancelled,
                               const OnProgress<Progress> &onProgress, CancelFlag *flag = nullptr);

// What a run calls outside itself; tests replace pieces.
struct RunServices {
  std::function<StepResult(const Item &, int64_t, Mode, const Context &, VolumeCache &,
                           const Hooks &)>
      compressOne;
  std::function<FileResult(const Pending &, Mode, const std::set<FileKey> &)> finalizeSwap;
  std::function<std::set<FileKey>()> openFileKeys;
  std::function<std::set<std::string>()> runningBundleIdentifiers;
  std::function<uint64_t()> uptime; // monotonic nanoseconds
  std::function<Date()> now;
  // Settles what killed runs left; none in tests that don't ask for it.
  std::function<std::vector<SwapLeftover>(const std::vector<Item> &, Date runStart)>
      settleLeftovers;
  static RunServices system();
};

inline constexpr int defaultWorkers = 4;
inline constexpr uint64_t snapshotMaximumAge = 1'000'000'000; // ns

CompressionResult run(Mode mode, const std::vector<Item> &items,
                      std::optional<int64_t> minimumAgeDays, const CancelTest &isCancelled,
                      const OnProgress<Progress> &onProgress, const Hooks &hooks,
                      CancelFlag *flag = nullptr);
CompressionResult performRun(Mode mode, const std::vector<Item> &items,
                             std::optional<int64_t> minimumAgeDays, const CancelTest &stop,
                             const OnProgress<Progress> &onProgress, const Hooks &hooks,
                             const RunServices &services);

} // namespace baylark::TransparentCompression
