#pragma once
#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "Expected.h"
#include "platform/FileSystem.h"

// The acts on the user's files, each relative to a folder held open (found again along its road,
// ScannedPath), never through a link at the name. They are the only calls in the application that
// move, remove or make the user's files; the engines' swaps are made of them too (a temp file made
// in the held folder, the exchange, the temp removed). Each gives its result or the errno of the
// call that failed.
namespace baylark {

// Why an act did not happen.
struct ActError {
  int error = 0; // the errno
  // strerror's words, as the other failures read after a path and ": ".
  std::string reason() const;
};

// The result of an act that gives back nothing but its success.
struct Done {};

template <class T> using Act = Expected<T, ActError>;

// 0 when the act was done, else its errno: for a caller that reports its failures as errno values.
template <class T> int errnoOf(const Act<T> &act) { return act ? 0 : act.error().error; }

namespace held {

// A single entry's name: not empty, not "." or "..", no "/".
bool isOneName(const std::string &name);
// Opens one entry of `folder` (a single name, never "." or ".."), never through a link.
Act<UniqueFd> openEntry(int folder, const std::string &name, int flags, mode_t mode = 0);
// Moves without ever replacing the destination (RENAME_NOREPLACE; a file system without it gets
// a check just before a plain rename).
Act<Done> moveNoReplace(int fromFolder, const std::string &from, int toFolder,
                        const std::string &to);
// Swaps two entries of one folder (RENAME_EXCHANGE).
Act<Done> exchange(int folder, const std::string &first, const std::string &second);
// Removes a file entry, only while it is still `expected` (a temp file of ours, a Trash record).
Act<Done> removeFile(int folder, const std::string &name,
                     const std::optional<FileIdentity> &expected = std::nullopt);
// Makes a new file (O_CREAT | O_EXCL) and gives its descriptor.
Act<UniqueFd> createFile(int folder, const std::string &name, mode_t mode, int access = O_WRONLY);
// Writes a whole file beside `name`, syncs it and renames it over `name` (a file, never a
// folder): a reader sees the old file or the new one. A temp file left by a failure is removed.
Act<Done> replaceFile(int folder, const std::string &name, std::string_view content, mode_t mode);
// Makes a folder and holds it (O_PATH); EEXIST when something stands there.
Act<UniqueFd> makeFolder(int folder, const std::string &name, mode_t mode);
// Makes a symbolic link `name` to `target` in `folder`, a private folder of the application's.
Act<Done> makeLink(int folder, const std::string &name, const std::string &target);
// Removes the entry `name` of `folder` and, where it is a folder, all it holds, never through a
// link (a link goes, not what it points to): for the application's own private folders only.
Act<Done> removeTree(int folder, const std::string &name);
// The folder at `path` taken as written (the caller's trusted anchor), made with its missing
// parents (mode 0700) when `make` is set, and a real folder owned by `owner` when given.
Act<UniqueFd> holdFolder(const std::string &path, bool make,
                         std::optional<uid_t> owner = std::nullopt);

} // namespace held

} // namespace baylark
