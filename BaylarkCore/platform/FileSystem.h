#pragma once
#include <cstdint>
#include <dirent.h>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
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

// What tells one file from another while it is renamed: its (device, inode), and when it was made,
// since a file system may give a freed inode number to the next file at once.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  // Nanoseconds since 1970: the birth time, or where the file system keeps none the last status
  // change (`bornIsChange`); nothing where it was not read (records written before it was kept).
  std::optional<int64_t> born{};
  bool bornIsChange = false;
  bool operator==(const FileIdentity &) const = default;
  // Whether `now` is still this file: the same (device, inode) and, where both looks read it of
  // the same kind, the same birth. A status-change stamp is compared only when
  // `statusMayChange` is false: a folder's moves with every entry made or removed in it, and a
  // rename moves a file's own.
  bool matches(const FileIdentity &now, bool statusMayChange) const;
};
// The identity in one statx that asked for STATX_INO | STATX_BTIME | STATX_CTIME.
FileIdentity identityOf(const struct statx &facts);
inline constexpr unsigned identityMask = STATX_TYPE | STATX_INO | STATX_BTIME | STATX_CTIME;
// The entry `name` of the open folder `folder` (AT_FDCWD: `name` is a path; "" with an open
// descriptor: that file), never through a link at its end; nothing (errno set) when it cannot be
// read.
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
// The mount point holding a real folder path ("/" at the end).
std::string mountRootOf(std::string folder);
// Opens the entry `name` of the open folder `folder` (AT_FDCWD: `name` is a path) read-only,
// never through a link at its end, never blocking on a special file, and without changing its
// access time where the process may ask for that (its owner, or with CAP_FOWNER); -1 with errno.
int openForReadingAt(int folder, const std::string &name);
// The path the kernel holds for an open descriptor ("/proc/self/fd/N"), or nothing.
std::optional<std::string> pathOfDescriptor(int fd);
// A path to the file open at `fd` itself, for this process and the others of its user while it
// stays open: the kernel's link of this process's descriptor ("/proc/PID/fd/N"), through which
// the file is never looked up again by its name.
std::string descriptorPath(int fd);

// Writes all of `data`, retrying short writes and EINTR. Returns 0 or the errno.
int writeAll(int fd, std::string_view data);

// Entry names of a folder without "." and ".."; nothing when it cannot be listed.
std::optional<std::vector<std::string>> listFolder(const std::string &folder);
// The same for a folder held open (an O_PATH descriptor will do).
std::optional<std::vector<std::string>> listFolder(int folder);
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
