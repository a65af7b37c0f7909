#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CloneCandidates.h"
#include "CloneDedupe.h"
#include "CloneMetadata.h"
#include "Expected.h"
#include "SwapNames.h"
#include "platform/CloneSystem.h"

namespace baylark::CloneDedupe {

inline constexpr const char *cloneTemporaryPrefix = swapLedger::clonePrefix;

// The checks every replacement starts with: the keeper and the duplicate are still the files
// that were examined, on one volume, the duplicate has one name, no locking or nodatacow flag
// and is no attached disk image. Returns the duplicate as it is now, or why not.
Expected<ReferenceState, Abort>
checkBeforeReplacing(CloneSystem &system, const DuplicateFile &keeper,
                     const DuplicateFile &duplicate,
                     const std::optional<std::set<FileKey>> &attachedImages);
// Its two halves, for a caller that checks one keeper for many duplicates: the keeper's status
// now, or why not; the duplicate's checks against it, its inode flags read by `readFlags` (false
// where there are none, or why the duplicate cannot be replaced) once its status, given, is found
// unchanged.
using FlagsReader = std::function<Expected<bool, Abort>(const FileStatus &, uint32_t &flags)>;
Expected<FileStatus, Abort> checkKeeper(CloneSystem &system, const DuplicateFile &keeper);
Expected<ReferenceState, Abort>
checkDuplicate(CloneSystem &system, const FileStatus &keeperStatus, const DuplicateFile &duplicate,
               const std::optional<std::set<FileKey>> &attachedImages,
               const FlagsReader &readFlags);

// The keeper saved since it was checked (its name gone, another file there, or written to): the
// skip that says so, else nothing. Nothing of the user's is lost then, and nothing is shared.
std::optional<Abort> keeperSavedMeanwhile(CloneSystem &system, const DuplicateFile &keeper);

// The Abort for a call on `keeper` and `duplicate` that failed with `error`: the reason the files
// now give (gone, another file or a link at a name, locked), else a failure with `call`'s name.
Abort abortForFailedCall(CloneSystem &system, const DuplicateFile &keeper,
                         const DuplicateFile &duplicate, const std::string &call, int error);

// Replaces `duplicate` by a reflink clone of `keeper` that carries the duplicate's metadata, so
// that both share their storage. Returns the bytes it frees, or why not. The duplicate's
// path always names a complete file; the temporary clone beside it is gone when the call
// returns, except after the failures whose message ends with its path. The swap is recorded in
// the run state (swapLedger) before the temporary clone is made, with the clone's identity once it
// is; whatever stays at the temporary name keeps its record. The swap acts in the duplicate's
// folder as it held it: where that folder moved (or became a link) after the exchange,
// `replacedAt` gets the duplicate's path there, and the messages name the files there.
Expected<uint64_t, Abort> cloneAndSwap(CloneSystem &system, const DuplicateFile &keeper,
                                       const DuplicateFile &duplicate, const std::string &sha256,
                                       bool checkInUse,
                                       const std::optional<std::set<FileKey>> &attachedImages,
                                       const CancelTest &isCancelled,
                                       std::string *replacedAt = nullptr);

// The names of this engine's temporary clones, in the exact form it makes them.
bool isCloneTemporaryName(const std::string &name);
// Some process other than this one has the file open.
bool isInUse(CloneSystem &system, const std::string &path);

} // namespace baylark::CloneDedupe
