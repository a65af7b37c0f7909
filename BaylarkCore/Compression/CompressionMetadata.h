#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileCompression.h"

namespace baylark::TransparentCompression {

// What the rewritten copy of a file must carry besides its data. Birth time is read only on
// Linux; btrfs.compression and the compression inode flags are the file's own compression state
// and so are neither captured nor restored.
struct Metadata {
  uint32_t mode = 0;
  uint32_t uid = 0;
  uint32_t gid = 0;
  uint32_t flags = 0; // inode flags (FS_IOC_GETFLAGS) without FS_COMPR_FL and FS_NOCOMP_FL
  FileState::TS mtime, atime, btime;
  std::optional<FileState::TS> added;        // never on Linux
  std::map<std::string, std::string> xattrs; // name -> value bytes
  std::optional<std::string> acl;            // the extended POSIX access ACL as text

  bool operator==(const Metadata &) const = default;
  // Names of the parts that differ, in a fixed order; empty when none does.
  static std::vector<std::string> differences(const Metadata &a, const Metadata &b);
};

// All of it from the path itself (a final link is not followed); nothing when its status or an
// extended attribute cannot be read.
std::optional<Metadata> captureMetadata(const std::string &path);
std::optional<std::map<std::string, std::string>> readXattrs(const std::string &path);
std::optional<std::string> readACL(const std::string &path);
// Applies `metadata` to the regular file at `path` (a final link is not followed) through one
// descriptor of it, in the order owner, extended attributes, permissions, ACL, flags, dates;
// nothing on success, else the first failure's message.
std::optional<std::string> restoreMetadata(const Metadata &metadata, const std::string &path);

} // namespace baylark::TransparentCompression
