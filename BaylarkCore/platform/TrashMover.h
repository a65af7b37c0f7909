#pragma once
#include <string>
#include <sys/types.h>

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
  bool ok() const { return error == 0; }
};

// Moves items to the Trash and back. The journal needs the trashed path, so the mover returns
// it; neither operation ever copies, deletes or replaces anything.
class TrashMover {
public:
  virtual ~TrashMover() = default;
  virtual TrashResult moveToTrash(const std::string &path) = 0;
  // Moves a trashed item to `destination`, refusing when anything exists there.
  virtual TrashResult restore(const std::string &trashedPath, const std::string &destination) = 0;
};

// The freedesktop.org Trash: the home trash for items on its device, else the volume's
// $topdir/.Trash/$uid (when .Trash is a sticky folder, not a link) or $topdir/.Trash-$uid.
class FreedesktopTrash : public TrashMover {
public:
  // `homeTrash` is normally $XDG_DATA_HOME/Trash.
  explicit FreedesktopTrash(std::string homeTrash, uid_t uid);
  FreedesktopTrash();

  TrashResult moveToTrash(const std::string &path) override;
  TrashResult restore(const std::string &trashedPath, const std::string &destination) override;

  // "Path=" values are percent-encoded like URLs, "/" kept bare.
  static std::string encodeInfoPath(const std::string &path);

private:
  // The trash folder an item at this real path goes to (created when missing), or an error.
  // `topdir` is left empty for the home trash.
  TrashResult trashFolderFor(const std::string &realPath, dev_t device, bool volumeOnly,
                             std::string *topdir);
  struct Attempt {
    TrashResult result;
    // The home trash lies on the item's device but the rename crossed a mount.
    bool crossedMount = false;
  };
  Attempt moveInto(const std::string &givenPath, const std::string &realItem, dev_t device,
                   bool volumeOnly);

  std::string homeTrash_;
  uid_t uid_;
};

} // namespace baylark
