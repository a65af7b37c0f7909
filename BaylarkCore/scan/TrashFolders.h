#pragma once
#include <optional>
#include <string>
#include <vector>

#include "ScanTree.h"

namespace baylark {

// The freedesktop.org Trash folders of one scan tree: the home trash ($XDG_DATA_HOME/Trash, also
// spelled ~/.local/share/Trash, and the older ~/.Trash), and ".Trash" and ".Trash-<uid>" at the
// top of the scan root or of a mount point the walk reached (".Trash/<uid>" lies in the first).
// What lies in them was thrown away already: emptying the Trash frees it, never a second move.
// Only reads the tree (the home trash is looked up once, by path); safe from any thread.
class TrashFolders {
public:
  TrashFolders(const ScanTree &tree, const std::string &home);

  // The node is a Trash folder itself.
  bool isTrash(int node) const;
  // The Trash folder that is the node or holds it, walking up (the root when the scanned folder
  // lies in a Trash); nothing outside every Trash.
  std::optional<int> holding(int node) const;
  // The node is a folder above the home trash (~/.local/share, ~/.local): moving it would move
  // the Trash with it.
  bool holdsHomeTrash(int node) const;
  // Every Trash folder of the tree, the home trash first (the root when the whole scan lies in a
  // Trash); looks at every mount point once.
  std::vector<int> all() const;

private:
  const ScanTree &tree_;
  std::vector<int> home_;
  bool rootInTrash_ = false; // the whole scan lies in a Trash
};

} // namespace baylark
