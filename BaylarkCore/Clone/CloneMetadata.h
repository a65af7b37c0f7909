#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CloneDedupe.h"
#include "Expected.h"
#include "platform/CloneSystem.h"

namespace baylark::CloneDedupe {

// The dates a clone takes over. Birth time is read but can't be set on Linux.
struct CapturedDates {
  FileTime accessed;
  FileTime modified;
  std::optional<FileTime> born;
};

using ExtendedAttributes = std::vector<std::pair<std::string, std::string>>;

// The duplicate as step 2 of a replacement saw it, with its inode flags (0 where the file
// system has none).
struct ReferenceState {
  FileStatus status;
  uint32_t flags = 0;
};

// The POSIX access ACL travels as its own xattr; the file system's own state
// (btrfs.compression and the like) is never read or written.
inline constexpr const char *accessAclName = "system.posix_acl_access";
bool isFileSystemState(const std::string &name);
// Names whose removal or writing may fail without failing the transfer.
bool isProtectedName(const std::string &name);

std::optional<CapturedDates> readDates(CloneSystem &system, const std::string &path);
// Abort::fail "listxattr: ..." or "getxattr NAME: ..." where they cannot be read. Leaves out the
// ACL and the file system's own names.
Expected<ExtendedAttributes, Abort> readExtendedAttributes(CloneSystem &system,
                                                           const std::string &path);
// The access ACL's value, or nothing when the file has none (or it can't be read).
std::optional<std::string> readAccessAcl(CloneSystem &system, const std::string &path);

// Gives the clone the duplicate's owner, xattrs, ACL, mode, dates and flags, in this order, and
// checks the xattrs once more at the end; the Abort of the step that failed.
std::optional<Abort> applyMetadata(CloneSystem &system, const std::string &clonePath,
                                   const ReferenceState &reference, const CapturedDates &dates,
                                   const ExtendedAttributes &attributes,
                                   const std::optional<std::string> &acl);

} // namespace baylark::CloneDedupe
