#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Expected.h"
#include "ScanTree.h"
#include "platform/FileSystem.h"

namespace baylark {

// Why an item is no longer the one a scan saw.
struct ScanDrift {
  enum class Kind {
    vanished,
    linkOnTheWay,    // a folder between the scan root and the item is now a link
    becameLink,      // the item itself is now a link
    mountedOnTheWay, // a volume is now mounted on a folder above the item
    becameMountPoint,
    replaced, // another file or folder stands where the scanned one was
    unreadable,
  };
  Kind kind = Kind::vanished;
  int error = 0; // unreadable: the errno
  // In words that follow a path and ": ", as the other failures read.
  std::string reason() const;
};

// The scanned item found again: the folder holding it, open (O_PATH), its name there and what
// it is now. Whatever is done relative to `folder` reaches this very folder, whatever becomes
// of the path above it meanwhile.
struct ReopenedItem {
  UniqueFd folder;
  std::string name;
  FileIdentity identity;
  uint32_t mode = 0; // st_mode
};

// The road from a scan's root down to one of its items with the (device, inode) the walk read at
// each step. Before anything acts on the item (a move to the Trash, a tool, a hibernation),
// reopen() walks it again with O_NOFOLLOW, so nothing is done through a folder that became a
// link, onto a volume mounted since, or to another item that took the name.
struct ScannedPath {
  struct Step {
    std::string name;
    std::optional<FileIdentity> identity; // none where the tree holds none (a tree not walked)
  };
  std::string root;
  std::optional<FileIdentity> rootIdentity;
  std::vector<Step> steps; // the root's child first, the item last; empty for the root itself
  ScanTree::Kind kind = ScanTree::Kind::file;
  bool mountPoint = false; // a volume was mounted on the item when it was scanned

  // Reads the tree only: safe on the main thread.
  static ScannedPath of(const ScanTree &tree, int node);
  std::string path() const;
  // Blocking: a few system calls per step. Where the tree holds no identity only links, mounts
  // and a change of kind are caught.
  Expected<ReopenedItem, ScanDrift> reopen() const;
};

} // namespace baylark
