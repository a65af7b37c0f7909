/*
 * Reads the metadata of a file and writes it onto the clone that is to take its place. The read
 * functions collect dates, extended attributes and the access ACL; applyMetadata then puts them on
 * the clone together with the owner, mode and flags of the reference. The ACL is kept out of the
 * attribute list and handled as a value of its own, so both sides must filter names alike, which
 * listNames does for them. The steps of applyMetadata depend on their order, and the first one
 * that fails ends the transfer.
 */
#include "CloneMetadata.h"

#include "Text.h"

#include <array>
#include <cerrno>
#include <cstring>

namespace baylark::CloneDedupe {
namespace {

// Reads errno, so it has to run before another call can overwrite the failed call's code.
std::string errorText() { return std::strerror(errno); }

// Names in the order the file system lists them, the ACL and the file system's own left out.
Expected<std::vector<std::string>, Abort> listNames(CloneSystem &system, const std::string &path) {
  // Asked twice: an empty buffer first to learn the length, then one of that length for the names
  // themselves.
  const ssize_t size = system.listXattrs(path, nullptr, 0);
  if (size < 0)
    return Abort::fail("listxattr: " + errorText());
  if (size == 0)
    return std::vector<std::string>{};
  std::string buffer(static_cast<size_t>(size), '\0');
  const ssize_t got = system.listXattrs(path, buffer.data(), buffer.size());
  if (got < 0)
    return Abort::fail("listxattr: " + errorText());
  std::vector<std::string> names;
  size_t start = 0;
  // The names lie end to end, each closed by a NUL: for "user.a" and "user.b" got is 14, the ends
  // are found at 6 and 13, and start moves 0, 7, 14. The second answer may be shorter than the
  // first, so the walk stops at got and not at the buffer's end.
  while (start < static_cast<size_t>(got)) {
    size_t end = buffer.find('\0', start);
    if (end == std::string::npos || end > static_cast<size_t>(got))
      end = static_cast<size_t>(got);
    std::string name = buffer.substr(start, end - start);
    if (!name.empty() && name != accessAclName && !isFileSystemState(name))
      names.push_back(std::move(name));
    start = end + 1;
  }
  return names;
}

// Nothing means absent or unreadable alike; an attribute with an empty value comes back as an
// empty string.
std::optional<std::string> readValue(CloneSystem &system, const std::string &path,
                                     const std::string &name) {
  const ssize_t size = system.getXattr(path, name, nullptr, 0);
  if (size < 0)
    return std::nullopt;
  std::string value(static_cast<size_t>(size), '\0');
  const ssize_t got = system.getXattr(path, name, value.data(), value.size());
  if (got < 0)
    return std::nullopt;
  value.resize(static_cast<size_t>(got));
  return value;
}

} // namespace

bool isFileSystemState(const std::string &name) {
  // btrfs keeps its compression choice there; "system.posix_acl_default" only exists on folders.
  return text::startsWith(name, "btrfs.") || name == "system.posix_acl_default";
}

bool isProtectedName(const std::string &name) {
  static const std::array<const char *, 6> names = {
      "com.apple.provenance",      "com.apple.macl",  "com.apple.rootless", "com.apple.decmpfs",
      "com.apple.system.Security", "security.selinux"};
  for (const char *protectedName : names)
    if (name == protectedName)
      return true;
  return false;
}

std::optional<CapturedDates> readDates(CloneSystem &system, const std::string &path) {
  FileStatus status;
  if (system.status(path, status) != 0)
    return std::nullopt;
  return CapturedDates{status.accessed, status.modified, status.born};
}

Expected<ExtendedAttributes, Abort> readExtendedAttributes(CloneSystem &system,
                                                           const std::string &path) {
  auto names = listNames(system, path);
  if (!names)
    return names.error();
  ExtendedAttributes attributes;
  for (auto &name : std::move(names).value()) {
    auto value = readValue(system, path, name);
    // A name that was listed but can't be read ends the whole read, so that no caller takes a
    // partial list for the full one.
    if (!value)
      return Abort::fail("getxattr " + name + ": " + errorText());
    attributes.emplace_back(std::move(name), std::move(*value));
  }
  return attributes;
}

std::optional<std::string> readAccessAcl(CloneSystem &system, const std::string &path) {
  return readValue(system, path, accessAclName);
}

std::optional<Abort> applyMetadata(CloneSystem &system, const std::string &clonePath,
                                   const ReferenceState &reference, const CapturedDates &dates,
                                   const ExtendedAttributes &attributes,
                                   const std::optional<std::string> &acl) {
  // The owner first: the kernel drops security.capability (and set-id bits) on a change of
  // owner, so everything written before it could be lost.
  FileStatus clone;
  if (system.status(clonePath, clone) != 0)
    return Abort::fail("lstat clone: " + errorText());
  const FileStatus &wanted = reference.status;
  // A clone that already has both IDs needs no call, and so no right to change owners. A refusal
  // here makes the file skipped rather than failed.
  if ((clone.uid != wanted.uid || clone.gid != wanted.gid) &&
      system.changeOwner(clonePath, wanted.uid, wanted.gid) != 0)
    return Abort::skip(SkipReason::notOwned, errorText());

  const auto names = listNames(system, clonePath);
  if (!names)
    return names.error();
  // Clears the names the clone already carries, so that it ends up with those of the duplicate and
  // no others. Only protected names may stay behind.
  for (const auto &name : *names)
    if (system.removeXattr(clonePath, name) != 0 && !isProtectedName(name))
      return Abort::fail("removexattr " + name + ": " + errorText());
  for (const auto &[name, value] : attributes)
    if (system.setXattr(clonePath, name, value.data(), value.size()) != 0 && !isProtectedName(name))
      return Abort::fail("setxattr " + name + ": " + errorText());

  // A new file in a folder with a default ACL gets an access ACL of its own.
  if (acl) {
    if (system.setXattr(clonePath, accessAclName, acl->data(), acl->size()) != 0)
      return Abort::fail("acl: " + errorText());
  } else if (readAccessAcl(system, clonePath) &&
             system.removeXattr(clonePath, accessAclName) != 0) {
    return Abort::fail("acl: " + errorText());
  }

  // Comes after the owner and the ACL because both can alter the mode: a change of owner may clear
  // the set-id bits, and an access ACL rewrites the group bits. The mask drops the file type and
  // keeps permissions, set-id and sticky bits: 0100644 becomes 0644.
  if (system.changeMode(clonePath, wanted.mode & 07777) != 0)
    return Abort::fail("chmod: " + errorText());
  if (system.setTimes(clonePath, dates.accessed, dates.modified) != 0)
    return Abort::fail("dates: " + errorText());
  if (system.status(clonePath, clone) != 0)
    return Abort::fail("lstat clone: " + errorText());

  // The compression bits describe the clone's own storage and stay the clone's.
  constexpr uint32_t ownStorage = inodeCompressFlag | inodeNoCompressFlag;
  uint32_t current = 0;
  const bool haveFlags = system.getFlags(clonePath, current) == 0;
  // Takes the two compression bits from the clone and every other bit from the duplicate.
  const uint32_t flags = (reference.flags & ~ownStorage) | (current & ownStorage);
  // With flags unreadable on the clone but wanted by the duplicate, the call is still made, so
  // that the loss shows as a failure instead of passing silently.
  if ((haveFlags || reference.flags != 0) && flags != current &&
      system.setFlags(clonePath, flags) != 0)
    return Abort::fail("chflags: " + errorText());

  // Whatever a later step dropped again is caught here, before the clone takes the name.
  for (const auto &[name, value] : attributes) {
    // Writing these was allowed to fail above, so a missing or different value proves nothing.
    if (isProtectedName(name))
      continue;
    const auto now = readValue(system, clonePath, name);
    if (!now || *now != value)
      return Abort::fail("could not preserve " + name);
  }
  return std::nullopt;
}

} // namespace baylark::CloneDedupe
