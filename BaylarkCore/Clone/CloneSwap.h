#pragma once
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "CloneCandidates.h"
#include "CloneDedupe.h"
#include "CloneMetadata.h"
#include "platform/CloneSystem.h"

namespace baylark::CloneDedupe {

inline constexpr const char *cloneTemporaryPrefix = ".baylark-clone-";

// The checks every replacement starts with: the keeper and the duplicate are still the files
// that were examined, on one volume, the duplicate has one name, no locking or nodatacow flag
// and is no attached disk image. Returns the duplicate as it is now, or throws Abort.
ReferenceState checkBeforeReplacing(CloneSystem &system, const DuplicateFile &keeper,
                                    const DuplicateFile &duplicate,
                                    const std::optional<std::set<FileKey>> &attachedImages);

// Replaces `duplicate` by a reflink clone of `keeper` that carries the duplicate's metadata, so
// that both share their storage. Returns the bytes it frees, or throws Abort. The duplicate's
// path always names a complete file; the temporary clone beside it is gone when the call
// returns, except after the failures whose message ends with its path.
uint64_t cloneAndSwap(CloneSystem &system, const DuplicateFile &keeper,
                      const DuplicateFile &duplicate, const std::string &sha256, bool checkInUse,
                      const std::optional<std::set<FileKey>> &attachedImages,
                      const CancelTest &isCancelled);

// The names of this engine's temporary clones.
bool isCloneTemporaryName(const std::string &name);
// Removes what killed runs left in `folders`: temporary clones that are regular files of mode
// 0600 with one name, owned by this user. Nothing else is touched. Returns how many went.
int removeOrphanClones(CloneSystem &system, const std::set<std::string> &folders);

// Some process other than this one has the file open.
bool isInUse(CloneSystem &system, const std::string &path);

} // namespace baylark::CloneDedupe
