#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace baylark {

// Writes the whole content to a temp file beside `path`, syncs it and renames it over `path`,
// so readers see the old file or the new one, never a part. Returns 0 or the errno.
int writeFileAtomically(const std::string &path, const std::string &content, int mode = 0600);
// The same for files that belong together: every content is written and synced beside its path
// before any is renamed into place, and a rename that fails puts the ones before it back, so a
// full disk or a failed write leaves all the old files as they were. Returns 0 or the errno.
int writeFilesAtomically(const std::vector<std::pair<std::string, std::string>> &files,
                         int mode = 0600);

enum class FinalLink { refuse, follow };
inline constexpr size_t defaultReadLimit = size_t(16) << 20;

// The whole file, or nothing when it cannot be read (errno in *error when given). Only a regular
// file is read, opened without blocking (a FIFO never hangs the caller) and, unless `link` says
// follow, not through a link at its last component. Errors beyond the system's own: ELOOP for
// a link, EISDIR for a folder, EINVAL for any other file that is not regular, EFBIG for a file
// above `maxBytes` (checked while reading: /proc files report no size).
std::optional<std::string> readWholeFile(const std::string &path, int *error = nullptr,
                                         size_t maxBytes = defaultReadLimit,
                                         FinalLink link = FinalLink::refuse);
// The reason of a failed readWholeFile in words, its own cases included.
std::string readFailureText(int error);

} // namespace baylark
