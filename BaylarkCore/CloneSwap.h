#pragma once
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "CloneCandidates.h"
#include "CloneDedupe.h"
#include "platform/CloneSystem.h"

namespace baylark::CloneDedupe {

inline constexpr const char *cloneTemporaryPrefix = ".baylark-clone-";

// Replaces `duplicate` by a reflink clone of `keeper` that carries the duplicate's metadata, so
// that both share their storage. Returns the bytes it frees, or throws Abort. The duplicate's
// path always names a complete file; the temporary clone beside it is gone when the call
// returns, except after the failures whose message ends with its path.
uint64_t cloneAndSwap(CloneSystem &system, const DuplicateFile &keeper,
                      const DuplicateFile &duplicate, const std::string &sha256, bool checkInUse,
                      const std::optional<std::set<FileKey>> &attachedImages,
                      const CancelTest &isCancelled);

// Some process other than this one has the file open.
bool isInUse(CloneSystem &system, const std::string &path);

} // namespace baylark::CloneDedupe
