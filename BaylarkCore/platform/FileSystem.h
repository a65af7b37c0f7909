#pragma once
#include <cstdint>
#include <dirent.h>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace baylark {

// Owns one file descriptor and closes it when it goes.
struct UniqueFd {
  int fd = -1;
  UniqueFd() = default;
  explicit UniqueFd(int descriptor) : fd(descriptor) {}
  ~UniqueFd() { reset(); }
  UniqueFd(const UniqueFd &) = delete;
  UniqueFd &operator=(const UniqueFd &) = delete;
  UniqueFd(UniqueFd &&other) noexcept : fd(other.fd) { other.fd = -1; }
  UniqueFd &operator=(UniqueFd &&other) noexcept {
    if (this != &other) {
      reset();
      fd = other.fd;
      other.fd = -1;
    }
    return *this;
  }
  int get() const { return fd; }
  // For calls that fill in a descriptor (pipe2 takes two slots of two holders).
  int *slot() { return &fd; }
  void reset();
};

// Owns one open directory stream and closes it when it goes.
struct DirCloser {
  void operator()(DIR *dir) const { ::closedir(dir); }
};
using UniqueDir = std::unique_ptr<DIR, DirCloser>;
// opendir into its owner; empty (errno set) when the folder cannot be opened.
UniqueDir openFolder(const std::string &path);

// What tells one file from another while it is renamed: its (device, inode).
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity &) const = default;
};
// The entry `name` of the open folder `folder` (AT_FDCWD: `name` is a path), never through a
// link at its end; nothing (errno set) when it cannot be read.
std::optional<FileIdentity> identityAt(int folder, const std::string &name);
// When the entry was made (statx's birth time, nanoseconds since 1970), never through a link at
// its end; nothing where the file system keeps none. Unlike an inode number it is not reused.
std::optional<int64_t> birthTimeAt(int folder, const std::string &name);
// When the file was last read or run (statx's access time, seconds since 1970), a link followed;
// nothing when it cannot be examined. Under relatime it lags the last use by at most a day.
std::optional<int64_t> accessTime(const std::string &path);
// A volume is mounted on the entry: statx's mount-root attribute, or a change of device from the
// folder holding it where the kernel does not report the attribute. A link is never followed.
bool isMountPointAt(int folder, const std::string &name);
// Opens the entry `name` of the open folder `folder` (AT_FDCWD: `name` is a path) read-only,
// never through a link at its end, never blocking on a special file, and without changing its
// access time where the process may ask for that (its owner, or with CAP_FOWNER); -1 with errno.
int openForReadingAt(int folder, const std::string &name);
// The path the kernel holds for an open descriptor ("/proc/self/fd/N"), or nothing.
std::optional<std::string> pathOfDescriptor(int fd);

// Writes all of `data`, retrying short writes and EINTR. Returns 0 or the errno.
int writeAll(int fd, std::string_view data);

// Entry names of a folder without "." and ".."; nothing when it cannot be listed.
std::optional<std::vector<std::string>> listFolder(const std::string &folder);
// The path with every link resolved (realpath), or nothing.
std::optional<std::string> realPath(const std::string &path);
// What a path that cannot be examined (a folder above it refuses the search) counts as.
enum class Unexaminable { absent, present };
// Something exists at the path; a final link is not followed. A path that cannot be examined
// counts as absent by default, so a search for a free name ends; a caller that must not drop
// what may still be there asks for `present`.
bool pathExists(const std::string &path, Unexaminable unexaminable = Unexaminable::absent);
// A regular file (a link followed) that this process may execute.
bool isExecutableFile(const std::string &path);
// The path without its last component: "/" for "/x", empty when there is no "/".
std::string parentFolder(const std::string &path);
// The text after the last "/" (the whole path when there is none).
std::string lastPathComponent(const std::string &path);
// The text after the name's last ".", empty when there is no dot or the dot is its first or last
// character (".bashrc" and "x." have none).
std::string pathExtension(const std::string &name);
// The name without the text from its last "." ("a.b.c" gives "a.b"); a leading dot starts no
// extension, so ".bashrc" stays whole.
std::string_view withoutExtension(std::string_view name);

} // namespace baylark
