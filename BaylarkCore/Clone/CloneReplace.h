#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "CloneCandidates.h"
#include "CloneDedupe.h"
#include "platform/CloneSystem.h"

namespace baylark::CloneDedupe {

// Replaces every duplicate of every group by a clone of its keeper, one after another, and
// reports what happened to each. Never throws. Safe to call from any thread.
DedupeResult replace(const std::vector<DuplicateGroup> &groups, bool checkInUse,
                     CancelTest isCancelled, OnProgress<Progress> progress = {},
                     CloneSystem &system = liveCloneSystem());

struct ReplacementOptions {
  // The settling wait between free-space measurements (tests pass their own).
  std::function<void(double seconds)> sleep;
};

// The body of `replace`, on the calling thread.
DedupeResult runReplacement(CloneSystem &system, const std::vector<DuplicateGroup> &groups,
                            ProgressSink &sink, const CancelTest &isCancelled, bool checkInUse,
                            const ReplacementOptions &options = {});

// Growth of free space since `before`, summed over the volumes (one folder each).
int64_t measureFreedBytes(CloneSystem &system, const std::map<int32_t, std::string> &folders,
                          const std::map<int32_t, int64_t> &before);

} // namespace baylark::CloneDedupe
