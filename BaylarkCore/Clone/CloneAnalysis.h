#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "CloneCandidates.h"
#include "CloneDedupe.h"
#include "platform/CloneSystem.h"

namespace baylark {
class ScanTree;
}

namespace baylark::CloneDedupe {

// Walks the roots (files or folders; a final symbolic link is never followed) and reports the
// duplicate groups among their files. Never throws; cancellation gives a report marked so.
// Safe to call from any thread; the work runs on threads of its own.
DedupeReport scan(const std::vector<std::string> &roots,
                  uint64_t minimumBytes = defaultMinimumBytes,
                  const std::vector<std::string> &excluding = {}, CancelTest isCancelled = {},
                  OnProgress<Progress> progress = {}, CloneSystem &system = liveCloneSystem());

// The same over a finished scan tree, from `node` (0 for the whole tree); the tree is only read.
DedupeReport analyze(const ScanTree &tree, int node, uint64_t minimumBytes = defaultMinimumBytes,
                     const std::vector<std::string> &excluding = {}, CancelTest isCancelled = {},
                     OnProgress<Progress> progress = {}, CloneSystem &system = liveCloneSystem());

} // namespace baylark::CloneDedupe
