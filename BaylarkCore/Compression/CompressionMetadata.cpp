/*
 * Reads everything a file carries besides its data, compares two such readings, and puts one onto
 * a rewritten copy. Restoring first captures the copy's present state and then changes just the
 * parts that differ, except for the dates, which are set each time. Capturing works by path
 * without following a final link, whereas restoring makes its changes through a single descriptor.
 * The compression state is masked out on both sides, so a copy keeps the one it was made with.
 */
#include "CompressionMetadata.h"

#include <acl/libacl.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/acl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/FileSystem.h"

namespace baylark::TransparentCompression {

namespace {

// Cleared when flags are captured and taken from the copy itself when they are restored. Both
// places must use the same mask, or a restore would undo the copy's compression setting.
constexpr uint32_t compressionFlags = FS_COMPR_FL | FS_NOCOMP_FL;
constexpr const char *aclAttribute = "system.posix_acl_access";

// The file's own compression state, and the ACLs that travel as the ACL part.
bool isOwnAttribute(const std::string &name) {
  return name == "btrfs.compression" || name == aclAttribute || name == "system.posix_acl_default";
}

// Reads errno, so it must be called directly after the failed call, before anything else can
// change it.
std::string withError(const std::string &phrase) { return phrase + std::strerror(errno); }

// O_NONBLOCK keeps the open from waiting when the path turns out to be a FIFO without a writer;
// O_NOFOLLOW makes it fail on a final symbolic link.
int openNoFollow(const std::string &path) {
  return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}

std::optional<uint32_t> inodeFlags(int fd) {
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0)
    return std::nullopt;
  return static_cast<uint32_t>(flags);
}

struct AclHolder {
  acl_t acl = nullptr;
  ~AclHolder() {
    if (acl)
      acl_free(acl);
  }
};

// When the original had no extended ACL, one is built from its mode, which drops the copy's extra
// entries: mode 0644 gives user rw, group r and other r.
std::optional<std::string> restoreACL(const Metadata &m, const Metadata &current, int fd) {
  if (m.acl == current.acl)
    return std::nullopt;
  AclHolder built;
  built.acl = m.acl ? acl_from_text(m.acl->c_str()) : acl_from_mode(m.mode);
  if (!built.acl)
    return "could not rebuild the ACL";
  if (acl_set_fd(fd, built.acl) != 0)
    return withError("could not set the ACL: ");
  return std::nullopt;
}

std::optional<std::string> restoreXattrs(const Metadata &m, const Metadata &current, int fd) {
  if (m.xattrs == current.xattrs)
    return std::nullopt;
  // Removes names the original lacks, then writes those that are new or have another value. ACL
  // attributes are never in either map, so this loop cannot remove an ACL.
  for (const auto &[name, value] : current.xattrs)
    if (!m.xattrs.count(name) && ::fremovexattr(fd, name.c_str()) != 0)
      return withError("could not remove xattr " + name + ": ");
  for (const auto &[name, value] : m.xattrs) {
    const auto there = current.xattrs.find(name);
    if (there != current.xattrs.end() && there->second == value)
      continue;
    if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0)
      return withError("could not set xattr " + name + ": ");
  }
  return std::nullopt;
}

std::optional<std::string> restoreFlags(const Metadata &m, const Metadata &current, int fd) {
  if (m.flags == current.flags)
    return std::nullopt;
  const auto now = inodeFlags(fd);
  if (!now)
    return withError("could not set flags: ");
  // The copy keeps the compression state it was made with.
  int wanted = static_cast<int>((*now & compressionFlags) | m.flags);
  if (::ioctl(fd, FS_IOC_SETFLAGS, &wanted) != 0)
    return withError("could not set flags: ");
  return std::nullopt;
}

} // namespace

std::optional<std::map<std::string, std::string>> readXattrs(const std::string &path) {
  // Uses the usual two calls, one for the size and one for the data. If the list grows in between,
  // the second call fails and the whole reading is given up rather than returned incomplete.
  const ssize_t listSize = ::llistxattr(path.c_str(), nullptr, 0);
  if (listSize < 0)
    return std::nullopt;
  std::map<std::string, std::string> attributes;
  if (listSize == 0)
    return attributes;
  std::string names(static_cast<size_t>(listSize), '\0');
  const ssize_t got = ::llistxattr(path.c_str(), names.data(), names.size());
  if (got < 0)
    return std::nullopt;
  names.resize(static_cast<size_t>(got));
  size_t start = 0;
  while (start < names.size()) {
    // Names are separated by NUL bytes: in "user.a\0user.b\0" the first ends at 6 and the next
    // starts at 7. Without a final NUL, the end of the buffer closes the last name.
    const size_t end = std::min(names.find('\0', start), names.size());
    const std::string name = names.substr(start, end - start);
    start = end + 1;
    if (name.empty() || isOwnAttribute(name))
      continue;
    const ssize_t size = ::lgetxattr(path.c_str(), name.c_str(), nullptr, 0);
    if (size < 0)
      return std::nullopt;
    std::string value(static_cast<size_t>(size), '\0');
    // Any length other than the one just measured means the value changed meanwhile and fails the
    // reading. An empty value skips the second call and is kept as an empty string.
    if (size > 0 && ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size()) != size)
      return std::nullopt;
    attributes.emplace(name, std::move(value));
  }
  return attributes;
}

std::optional<std::string> readACL(const std::string &path) {
  UniqueFd fd(openNoFollow(path));
  // A file with nothing beyond its permission bits gives no text, and neither does an error. An
  // absent ACL therefore means that the mode is all there is to go by.
  if (fd.get() < 0 || acl_extended_fd(fd.get()) != 1)
    return std::nullopt;
  AclHolder acl;
  acl.acl = acl_get_fd(fd.get());
  if (!acl.acl)
    return std::nullopt;
  char *text = acl_to_text(acl.acl, nullptr);
  if (!text)
    return std::nullopt;
  std::string result = text;
  acl_free(text);
  return result;
}

std::optional<Metadata> captureMetadata(const std::string &path) {
  const auto state = FileState::read(path);
  if (!state)
    return std::nullopt;
  Metadata m;
  m.mode = state->mode;
  m.uid = state->uid;
  m.gid = state->gid;
  m.mtime = state->mtime;
  m.atime = state->atime;
  m.btime = state->btime;
  if (state->isRegular()) {
    UniqueFd fd(openNoFollow(path));
    // A file system without inode flags, or a file that cannot be opened, counts as having none,
    // so it does not fail the capture.
    if (fd.get() >= 0)
      m.flags = inodeFlags(fd.get()).value_or(0) & ~compressionFlags;
  }
  auto xattrs = readXattrs(path);
  if (!xattrs)
    return std::nullopt;
  m.xattrs = std::move(*xattrs);
  m.acl = readACL(path);
  return m;
}

std::vector<std::string> Metadata::differences(const Metadata &a, const Metadata &b) {
  std::vector<std::string> names;
  if (a.mode != b.mode)
    names.push_back("permissions");
  if (a.uid != b.uid || a.gid != b.gid)
    names.push_back("owner");
  if (a.flags != b.flags)
    names.push_back("flags");
  if (a.mtime != b.mtime)
    names.push_back("modification date");
  if (a.atime != b.atime)
    names.push_back("access date");
  if (a.btime != b.btime)
    names.push_back("creation date");
  // Compared only when both sides know it, so a missing value does not count as a difference.
  if (a.added && b.added && *a.added != *b.added)
    names.push_back("date added");
  if (a.xattrs != b.xattrs)
    names.push_back("extended attributes");
  if (a.acl != b.acl)
    names.push_back("ACL");
  return names;
}

std::optional<std::string> restoreMetadata(const Metadata &m, const std::string &path) {
  const auto current = captureMetadata(path);
  if (!current)
    return "copy metadata unreadable";
  // Every change goes through one descriptor of the copy, opened without following a link: a
  // rename at its path meanwhile cannot share them out between two files.
  UniqueFd copy(openNoFollow(path));
  struct stat opened {};
  if (copy.get() < 0 || ::fstat(copy.get(), &opened) != 0)
    return withError("could not open the copy: ");
  if (!S_ISREG(opened.st_mode))
    return "could not open the copy: not a regular file";
  const int fd = copy.get();
  if ((current->uid != m.uid || current->gid != m.gid) && ::fchown(fd, m.uid, m.gid) != 0)
    return withError("could not set owner: ");
  // User attributes need write permission: they go on while the copy is still writable, before a
  // read-only mode is set.
  if (auto message = restoreXattrs(m, *current, fd))
    return message;
  // 07777 covers the permission bits with setuid, setgid and sticky; the file type bits in `mode`
  // are left out of the comparison and the call.
  if ((current->mode & 07777) != (m.mode & 07777) && ::fchmod(fd, m.mode & 07777) != 0)
    return withError("could not set permissions: ");
  // Must follow fchmod: on a file with an extended ACL, fchmod rewrites the mask entry and so
  // would alter an ACL set earlier.
  if (auto message = restoreACL(m, *current, fd))
    return message;
  if (auto message = restoreFlags(m, *current, fd))
    return message;
  // Birth time cannot be set on Linux; the access and modification times always are.
  const timespec times[2] = {{m.atime.sec, m.atime.nsec}, {m.mtime.sec, m.mtime.nsec}};
  if (::futimens(fd, times) != 0)
    return withError("could not set dates: ");
  return std::nullopt;
}

} // namespace baylark::TransparentCompression
