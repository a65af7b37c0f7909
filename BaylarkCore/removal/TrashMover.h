#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "RemovalGuard.h"
#include "ScannedPath.h"
#include "platform/FileSystem.h"

namespace baylark {

// The outcome of one Trash operation: the item's new path, or the errno with a readable reason;
// `message` is the path concerned followed by ": " and the reason.
struct TrashResult {
  std::string path;
  int error = 0;
  std::string message;
  std::string reason;
  // A restore that brought the item back but could not remove its Trash record: that record's
  // path and the errno of the failed removal.
  std::string leftoverInfoFile;
  int leftoverError = 0;
  // A refusal because the item is no longer the one recorded (another took its place).
  bool changed = false;
  // A move: the identity of what went, read in the Trash folder the move held, so the record
  // never takes what stands there a moment later for it.
  std::optional<FileIdentity> identity{};
  // A move whose Trash record names another place than the path given: the folder holding the
  // item was renamed while it moved, and the record names where the folder went.
  std::string movedFrom{};
  // A move the removal guard refused, and why.
  std::optional<RemovalGuard::Refusal> refusal{};
  bool ok() const { return error == 0; }
};

// What the journal knows of an item it moved, for the checks of its restore.
struct TrashedItem {
  std::string trashed;
  std::string original;
  // None in records written before they were kept.
  std::optional<FileIdentity> identity;
  std::optional<int64_t> birthTime;
};

// A move that a run announced before making it and may not have finished (it was killed): the
// item as it was looked at.
struct AnnouncedMove {
  std::string original;
  FileIdentity identity;
};

// Moves items to the Trash and back. The journal needs the trashed path, so the mover returns
// it; neither operation ever copies, deletes or replaces anything. A mover holds no guard of its
// own: each move is handed the removal's, and asks it about the place it holds, just before the
// move, the one ask of the act.
class TrashMover {
public:
  virtual ~TrashMover() = default;
  // By path: the folder holding the item taken as written, the item itself never followed.
  virtual TrashResult moveToTrash(const std::string &path, const RemovalGuard &guard) = 0;
  // Moves an item found again along its road, relative to the folder it holds open, never by a
  // path resolved again; `path` names it in the result. A mover that moves only by path (a
  // test's) gets `path` once `guard` lets the held place go and the path still leads to it.
  virtual TrashResult moveReopenedToTrash(const ReopenedItem &item, const std::string &path,
                                          const RemovalGuard &guard);
  // Moves a trashed item to `destination`, refusing when anything exists there.
  virtual TrashResult restore(const std::string &trashedPath, const std::string &destination) = 0;
  // Whether what the journal recorded may be restored; a refusal or "gone" as a failure. A mover
  // with a Trash of its own checks that the item is still there and still the one moved; this
  // default checks nothing.
  virtual TrashResult checkRecord(const TrashedItem &item) {
    TrashResult fine;
    fine.path = item.trashed;
    return fine;
  }
  // Restores what the journal recorded, with the same checks just before the move.
  virtual TrashResult restoreRecord(const TrashedItem &item, const std::string &destination) {
    return restore(item.trashed, destination);
  }
  // The same into a folder found again along its road and held open, as `name` there. A mover
  // that restores only by path (a test's) gets the folder's path.
  virtual TrashResult restoreRecordInto(const TrashedItem &item, const HeldFolder &folder,
                                        const std::string &name);
  // Where each announced move ended: the item in the Trash (its path and identity there), the
  // very one announced, or nothing. A Trash record reserved since `since` (seconds since 1970)
  // for one of them whose item never arrived is removed. This default finds nothing.
  virtual std::vector<std::optional<TrashResult>>
  settleAnnounced(const std::vector<AnnouncedMove> &moves, int64_t since) {
    (void)since;
    return std::vector<std::optional<TrashResult>>(moves.size());
  }

protected:
  // The guard's refusal of the held item, as a move's failure; nothing when it may go.
  static std::optional<TrashResult> refusalOf(const ReopenedItem &item, const std::string &path,
                                              const RemovalGuard &guard);
};

// The freedesktop.org Trash: the home trash for items on its device, else the volume's
// $topdir/.Trash/$uid (when .Trash is a sticky folder, not a link) or $topdir/.Trash-$uid. A home
// trash that is a link is decided on once, at the first move: one of the user's own to a folder on
// the volume of the folder holding it is used; any other refuses every item, naming the link.
class FreedesktopTrash : public TrashMover {
public:
  // `homeTrash` is normally $XDG_DATA_HOME/Trash; the guard its moves are handed knows it
  // (RemovalGuard::knowTrash with the same folder and user).
  FreedesktopTrash(std::string homeTrash, uid_t uid);

  const std::string &homeTrashPath() const { return homeTrash_; }
  TrashResult moveToTrash(const std::string &path, const RemovalGuard &guard) override;
  TrashResult moveReopenedToTrash(const ReopenedItem &item, const std::string &path,
                                  const RemovalGuard &guard) override;
  TrashResult restore(const std::string &trashedPath, const std::string &destination) override;
  // Only an item in the files folder of one of our Trashes, whose Trash record's "Path" is the
  // record's original and, when the record knows it, whose (device, inode) is the one moved.
  TrashResult checkRecord(const TrashedItem &item) override;
  TrashResult restoreRecord(const TrashedItem &item, const std::string &destination) override;
  TrashResult restoreRecordInto(const TrashedItem &item, const HeldFolder &folder,
                                const std::string &name) override;
  // Looks in the home Trash and in the Trashes of the volume each item lay on.
  std::vector<std::optional<TrashResult>> settleAnnounced(const std::vector<AnnouncedMove> &moves,
                                                          int64_t since) override;

  // The Trash record of an item at `trashedPath` ("<trash>/files/<name>"):
  // "<trash>/info/<name>.trashinfo".
  static std::string recordPathOf(const std::string &trashedPath);
  // "Path=" values are percent-encoded like URLs, "/" kept bare.
  static std::string encodeInfoPath(const std::string &path);
  // The reverse; nothing for a broken escape.
  static std::optional<std::string> decodeInfoPath(const std::string &text);
  // The name an item gets in the Trash: its own, numbered from the second try ("a.txt.2"), and
  // cut short (at a character, keeping a short extension) where its record's name
  // "<name>.trashinfo" would pass the file system's 255 bytes. The record keeps the real name.
  static std::string nameInTrash(const std::string &name, int attempt);

protected:
  // The steps of one move, where a test stops a process as a crash would: the item's Trash
  // record reserved and written, then the item renamed into the Trash.
  enum class MoveStep { reserved, renamed };
  virtual void reached(MoveStep step) { (void)step; }

private:
  // The home trash as decided once: the folder to use, or why none is.
  struct HomeTrash {
    std::string path;
    std::string refusal;
  };
  const HomeTrash &homeTrash() const;
  HomeTrash decideHomeTrash() const;
  // The trash folder an item at this real path goes to (created when missing), or an error.
  // `topdir` is left empty for the home trash.
  TrashResult trashFolderFor(const std::string &realPath, dev_t device, bool volumeOnly,
                             std::string *topdir);
  struct Attempt {
    TrashResult result;
    // The home trash lies on the item's device but the rename crossed a mount.
    bool crossedMount = false;
  };
  Attempt moveInto(const ReopenedItem &item, const std::string &givenPath,
                   const std::string &realItem, bool volumeOnly);
  // The Trash whose files folder is `files` (a real path), or nothing when it is none of ours.
  std::optional<std::string> trashOfFilesFolder(const std::string &files) const;
  // A journal record's item, checked and held by its Trash folders' descriptors.
  struct OpenRecord {
    UniqueFd files;
    UniqueFd infos;
    std::string name;
  };
  Expected<OpenRecord, TrashResult> openRecord(const TrashedItem &item) const;
  TrashResult restoreOpened(const TrashedItem &item, int folder, const std::string &name,
                            const std::string &destination);
  // settleAnnounced in one Trash.
  void settleIn(const std::string &trash, const std::vector<AnnouncedMove> &moves, int64_t since,
                std::vector<std::optional<TrashResult>> &found);

  std::string homeTrash_;
  uid_t uid_;
  mutable std::once_flag homeTrashDecided_;
  mutable HomeTrash decidedHomeTrash_;
};

} // namespace baylark
