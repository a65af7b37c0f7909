#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <sys/stat.h>

#include "platform/FileSystem.h"
#include "platform/ProcessSource.h"

// Looks at the files of a swap, each a name in a folder held open: what stands there, whether it
// is the file recorded, what it holds, and whether some process holds it.
namespace baylark::swapLedger {

// One name in an open folder, as it was when looked at.
struct Seen {
  FileIdentity identity;
  uint32_t mode = 0;
  uint32_t owner = 0;
  uint64_t links = 0;
  int64_t size = 0;
  struct statx_timestamp modified {
  }, changed{};
  FileKey key() const {
    return {static_cast<int64_t>(identity.device), static_cast<uint64_t>(identity.inode)};
  }
  bool isRegular() const { return S_ISREG(mode); }
};

// `name` in `folder` ("": the open file itself), never through a link at its end.
std::optional<Seen> look(int folder, const std::string &name);
// The same file, not written to nor changed in its status since.
bool unchanged(const Seen &a, const Seen &b);
// A file of the swap, known by its identity: a rename moves a change time, never a birth.
bool isFile(const FileIdentity &recorded, const Seen &seen);
// The bytes of `a` are those `b` starts with; with `whole`, all of `b`'s.
bool holdsTheStartOf(int folder, const std::string &a, const std::string &b, bool whole);
bool sameBytes(int folder, const std::string &a, const std::string &b);
// Hex SHA-256 of a regular file's bytes; empty when it cannot be read.
std::string digestAt(int folder, const std::string &name);
// Some process, this one included, holds the file open or mapped.
bool heldByAnyone(const FileKey &key);
// Removes `name` while it still is the file looked at as `seen`; 0 or errno.
int removeIfUnchanged(int folder, const std::string &name, const Seen &seen);

// After an exchange that put an original back at its name, the copy that stood at that name
// meanwhile stands at `name` in `folder`. Why it must stay: it is not the file `copy` any more or
// has another name, it changed since `lastSeen` (the last look before the exchange back), some
// process holds it, or it no longer holds the bytes of digest `sha256` (when known): what was
// written through the file's name meanwhile is in it. Nothing when it may go.
struct Look {
  FileKey key;
  int64_t size = 0;
  int64_t modifiedSeconds = 0;
  int64_t modifiedNanoseconds = 0;
};
std::optional<std::string> whyCopyStays(int folder, const std::string &name, const FileKey &copy,
                                        const std::optional<Look> &lastSeen,
                                        const std::string &sha256);

} // namespace baylark::swapLedger
