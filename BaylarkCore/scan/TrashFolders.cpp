#include "TrashFolders.h"

#include <algorithm>

#include "Text.h"
#include "TextSplit.h"
#include "platform/Paths.h"

namespace baylark {

namespace {

// ".Trash" (shared, one folder per user inside) or ".Trash-<uid>".
bool isVolumeTrashName(std::string_view name) {
  if (name == ".Trash")
    return true;
  return name.size() > 7 && name.starts_with(".Trash-") &&
         std::all_of(name.begin() + 7, name.end(), [](char c) { return text::isAsciiDigit(c); });
}

} // namespace

TrashFolders::TrashFolders(const ScanTree &tree, const std::string &home) : tree_(tree) {
  const std::string root = tree.rootPath();
  for (const std::string &path :
       {paths::xdgDataHome() + "/Trash", home + "/.local/share/Trash", home + "/.Trash"}) {
    if (paths::isInside(root, path))
      rootInTrash_ = true;
    if (const auto node = tree.find(path);
        node && std::find(home_.begin(), home_.end(), *node) == home_.end())
      home_.push_back(*node);
  }
  // A scan of a folder inside a volume's trash: its top is not in the tree to be recognised.
  for (const std::string &component : splitDroppingEmpty(root, '/'))
    if (isVolumeTrashName(component))
      rootInTrash_ = true;
}

bool TrashFolders::isTrash(int node) const {
  if (std::find(home_.begin(), home_.end(), node) != home_.end())
    return true;
  if (!tree_.isDirectory(node) || !isVolumeTrashName(tree_.nameBytes(node)))
    return false;
  // Volume trashes sit at the top of a volume: the scan root (a volume scanned whole) or a mount
  // point the walk reached. A ".Trash-5" in a project is the project's own folder.
  const auto parent = tree_.parent(node);
  return parent && (*parent == 0 || (tree_.raw(*parent).flags & BL_FLAG_MOUNT_POINT));
}

std::optional<int> TrashFolders::holding(int node) const {
  if (rootInTrash_)
    return 0;
  for (std::optional<int> at = node; at; at = tree_.parent(*at))
    if (isTrash(*at))
      return at;
  return std::nullopt;
}

bool TrashFolders::holdsHomeTrash(int node) const {
  for (const int trash : home_)
    for (auto up = tree_.parent(trash); up; up = tree_.parent(*up))
      if (*up == node)
        return true;
  return false;
}

std::vector<int> TrashFolders::all() const {
  std::vector<int> folders = home_;
  if (rootInTrash_ && std::find(folders.begin(), folders.end(), 0) == folders.end())
    folders.push_back(0);
  const auto addTrashesIn = [&](int folder) {
    for (int child : tree_.childRange(folder))
      if (isTrash(child) && std::find(folders.begin(), folders.end(), child) == folders.end())
        folders.push_back(child);
  };
  addTrashesIn(0);
  for (int n = 1; n < tree_.count(); ++n)
    if (tree_.raw(n).flags & BL_FLAG_MOUNT_POINT)
      addTrashesIn(n);
  return folders;
}

} // namespace baylark
