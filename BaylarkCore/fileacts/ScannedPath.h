#pragma once
#include <cstdint>
#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "Expected.h"
#include "ScanTree.h"
#include "platform/FileSystem.h"

// The one road for every act on the user's files: whatever looks at a file (the scan, the
// uninstall plan, the Downloads findings, the project list, a journal record) keeps a ScannedPath,
// the road from a trusted anchor to the item with the identity of every step; whatever acts
// (the Trash, a restore and the folders it makes, hibernation, a tool's working folder, the
// engines' swaps) first walks that road again, step by step without following a link, and then
// acts relative to the folder it holds open (HeldActs.h), never by a path resolved again.
namespace baylark {

// Why an item is no longer the one a look saw.
struct ScanDrift {
  enum class Kind {
    vanished,
    linkOnTheWay,    // a folder between the anchor and the item is now a link
    becameLink,      // the item itself is now a link
    mountedOnTheWay, // a volume is now mounted on a folder above the item
    becameMountPoint,
    replaced, // another file or folder stands where the one seen was
    unreadable,
    // A folder of a stored road now belongs to another user than the one recorded.
    ownerChanged,
    // Changed since the look, on a volume that keeps no birth times: nothing shows that it is
    // still the item seen and not one made again under its inode number.
    unprovable,
  };
  Kind kind = Kind::vanished;
  int error = 0; // unreadable: the errno
  // The place that changed, as the road spells it; empty where only the item is meant.
  std::string place{};
  // In words that follow a path and ": ", as the other failures read; they name the place.
  std::string reason() const;
  // The errno that stands for it in a failure.
  int errorCode() const;
};

// The scanned item found again: the folder holding it, open (O_PATH), its name there and what
// it is now. Whatever is done relative to `folder` reaches this very folder, whatever becomes
// of the path above it meanwhile.
struct ReopenedItem {
  UniqueFd folder;
  std::string name;
  FileIdentity identity;
  uint32_t mode = 0;        // st_mode
  std::string folderPath{}; // the folder as the road spells it
};

// A folder found again along its road and held open (O_PATH): the place of a restore, a
// hibernation record, a tool's working folder or an engine's swap.
struct HeldFolder {
  UniqueFd fd;
  std::string path; // as the road spells it: for reports
};

// The road from an anchor down to one item with the identity read at each step. Before anything
// acts on the item, reopen() walks it again (openat2 with RESOLVE_NO_SYMLINKS |
// RESOLVE_NO_MAGICLINKS, or O_NOFOLLOW per step where the kernel lacks it), so nothing is done
// through a folder that became a link, onto a volume mounted since, or to another item that took
// the name, even one that got the freed inode number back (its birth time differs).
struct ScannedPath {
  struct Step {
    std::string name;
    std::optional<FileIdentity> identity; // none where the look read none
    // The folder's owner where the look read it (a road a later run acts on); none in a scan's.
    std::optional<uint32_t> owner{};
    bool operator==(const Step &) const = default;
  };
  std::string root; // the anchor, opened as written
  std::optional<FileIdentity> rootIdentity;
  std::optional<uint32_t> rootOwner{}; // as a step's owner
  std::vector<Step> steps; // the root's child first, the item last; empty for the root itself
  ScanTree::Kind kind = ScanTree::Kind::file;
  bool mountPoint = false; // a volume was mounted on the item when it was seen
  // A stored road kept before owners were: the user who kept it. A step that records no owner
  // passes only while it belongs to that user or to root.
  std::optional<uint32_t> unrecordedOwners{};
  bool operator==(const ScannedPath &) const = default;

  // Reads the tree only: safe on the main thread.
  static ScannedPath of(const ScanTree &tree, int node);
  // The road to `path` as it is now, from `anchor` (a folder holding it, taken as written), with
  // every step's owner: the look of what is not a scan. A link met on the way is taken as it stands
  // now, the road then starting again at its target, so only what changes after this look is
  // refused. Blocking.
  static Expected<ScannedPath, ScanDrift> look(const std::string &anchor, const std::string &path);
  // look() of each of `paths` from its anchorFor(path, home), in the order given: what one look
  // gives, for many paths, with each folder on the way of several (and a path given again)
  // looked at once.
  static std::vector<Expected<ScannedPath, ScanDrift>>
  lookAll(const std::vector<std::string> &paths, const std::string &home);
  // The road of `path` with no identity: for records kept before identities were, so a restore
  // still never follows a link below `anchor`. Nothing when `path` is not inside `anchor`.
  static std::optional<ScannedPath> unrecorded(const std::string &anchor, const std::string &path);
  // The anchor a look starts from: `home` for a place in it, else "/".
  static std::string anchorFor(const std::string &path, const std::string &home);

  std::string path() const;
  // The road to the folder holding the item.
  ScannedPath folder() const;
  // Blocking: a few system calls per step. Where the road holds no identity only links, mounts
  // and a change of kind are caught. A folder item on a volume without birth times must also
  // keep its status-change time: one whose entries changed cannot be told from one made again.
  // `folderRoad`, when given, gets the road to the item's folder as the walk found it: each
  // folder's identity and owner as they are now, what a record keeps for a later run.
  Expected<ReopenedItem, ScanDrift> reopen(ScannedPath *folderRoad = nullptr) const;
  // The road's last step as a folder, held open. With `makeMissing`, folders missing on the road
  // are made (mkdirat, never through a link) and what stands below a made one is taken as found.
  Expected<HeldFolder, ScanDrift> reopenFolder(bool makeMissing = false) const;
};

} // namespace baylark
