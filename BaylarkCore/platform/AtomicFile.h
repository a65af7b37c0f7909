#pragma once
#include <optional>
#include <string>

namespace baylark {

// Writes the whole content to a temp file beside `path`, syncs it and renames it over `path`,
// so readers see the old file or the new one, never a part. Returns 0 or the errno.
int writeFileAtomically(const std::string &path, const std::string &content, int mode = 0600);

// The whole file, or nothing when it cannot be read (errno in *error when given).
std::optional<std::string> readWholeFile(const std::string &path, int *error = nullptr);

} // namespace baylark
