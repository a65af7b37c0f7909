#pragma once
#include <string>
#include <sys/types.h>

namespace baylark {

// The outcome of one Trash operation: the item's new path, or the errno with a readable reason
// that names the path concerned.
struct TrashResult {
  std::string path;
  int error = 0;
  std::string message;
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
  TrashResult moveInto(const std::string &givenPath, const std::string &realItem, dev_t device,
                       bool volumeOnly);

  std::string homeTrash_;
  uid_t uid_;
};

} // namespace baylark
