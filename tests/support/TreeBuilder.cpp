/*
 * Builds the flat node array of a scan from a list of paths, in memory, and loads it into a scan
 * handle. Paths are first expanded into a pending list, whose positions follow the order of first
 * mention. A breadth-first pass then gives each entry its final index, and the records are written
 * in that order with their names packed in one buffer. Totals are added up last, because they rely
 * on parents standing before their children.
 */
#include "support/TreeBuilder.h"

#include <cstring>
#include <gtest/gtest.h>
#include <map>

#include "walker_internal.h"

namespace bltest {

namespace {

struct Pending {
  std::string name;
  TreeNode spec;
  std::vector<int> children; // positions in the pending list
  // Position in the pending list, not the final index; -1 marks the root alone.
  int parent = -1;
};

// Splits at every slash and keeps empty parts, so the caller can reject them: "a//b" gives "a",
// "", "b", and "a/" gives "a", "".
std::vector<std::string> components(const std::string &path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    const size_t slash = path.find('/', start);
    const size_t end = slash == std::string::npos ? path.size() : slash;
    parts.push_back(path.substr(start, end - start));
    if (slash == std::string::npos)
      break;
    start = slash + 1;
  }
  return parts;
}

} // namespace

std::shared_ptr<baylark::ScanTree> buildTree(const std::string &root,
                                             const std::vector<TreeNode> &nodes) {
  using Kind = baylark::ScanTree::Kind;
  std::vector<Pending> pending(1);
  const size_t slash = root.rfind('/');
  // "/home/x" is named "x"; "/" or a root ending in a slash keeps its whole text.
  pending[0].name =
      slash != std::string::npos && slash + 1 < root.size() ? root.substr(slash + 1) : root;
  pending[0].spec.kind = Kind::directory;
  std::map<std::string, int> byPath{{"", 0}};

  for (const TreeNode &node : nodes) {
    if (node.path.empty() || node.path.front() == '/') {
      ADD_FAILURE() << "tree node path must be relative: \"" << node.path << "\"";
      return nullptr;
    }
    std::string prefix;
    int parent = 0;
    const auto parts = components(node.path);
    for (size_t i = 0; i < parts.size(); ++i) {
      const std::string &part = parts[i];
      if (part.empty() || part == "." || part == "..") {
        ADD_FAILURE() << "bad tree node path: \"" << node.path << "\"";
        return nullptr;
      }
      prefix += (prefix.empty() ? "" : "/") + part;
      auto found = byPath.find(prefix);
      if (found == byPath.end()) {
        Pending added;
        added.name = part;
        added.spec.path = prefix;
        added.spec.kind = Kind::directory;
        added.parent = parent;
        pending.push_back(added);
        const int position = static_cast<int>(pending.size()) - 1;
        // Reached by position, since the push_back above may have moved the whole list.
        pending[parent].children.push_back(position);
        found = byPath.emplace(prefix, position).first;
      }
      parent = found->second;
    }
    // Only the spec is replaced, so a folder first added for a deeper path keeps its children when
    // listed later, and a path listed twice takes its last spec.
    pending[parent].spec = node;
  }

  // Breadth-first, so each folder's children take one contiguous block, as in a walk.
  std::vector<int> order{0};
  std::vector<uint32_t> indexOf(pending.size(), 0);
  // The order grows while it is read. For "a/x" then "b", the pending positions are root 0, a 1, x
  // 2, b 3; the order becomes 0, 1, 3, 2, so b gets index 2 and x index 3.
  for (size_t i = 0; i < order.size(); ++i)
    for (int child : pending[order[i]].children) {
      indexOf[child] = static_cast<uint32_t>(order.size());
      order.push_back(child);
    }

  std::vector<bl_node> raw(order.size());
  std::string names;
  for (size_t i = 0; i < order.size(); ++i) {
    const Pending &p = pending[order[i]];
    const bool isFolder = p.spec.kind == Kind::directory || !p.children.empty();
    bl_node &n = raw[i];
    std::memset(&n, 0, sizeof n);
    n.parent = p.parent < 0 ? BL_NO_PARENT : indexOf[p.parent];
    n.child_count = static_cast<uint32_t>(p.children.size());
    n.child_start = p.children.empty() ? 0 : indexOf[p.children.front()];
    n.name_off = static_cast<uint32_t>(names.size());
    n.name_len = static_cast<uint16_t>(p.name.size());
    names += p.name;
    names.push_back('\0');
    n.kind = static_cast<uint8_t>(isFolder ? Kind::directory : p.spec.kind);
    n.flags = p.spec.flags;
    // Folders count nothing themselves, so a folder's total is the number of non-folder nodes
    // below it.
    n.items = isFolder ? 0 : 1;
    n.size = p.spec.size;
    n.logical = p.spec.logical < 0 ? p.spec.size : static_cast<uint64_t>(p.spec.logical);
    n.mtime = p.spec.modified;
    n.atime = p.spec.accessed;
  }
  // Roll up from the deepest nodes, as the walker does.
  for (size_t i = raw.size(); i-- > 1;) {
    // A parent's index is lower than its children's, so going backwards each node is complete
    // before it is added to its parent. The root is left out, having no parent.
    bl_node &parent = raw[raw[i].parent];
    parent.size += raw[i].size;
    parent.logical += raw[i].logical;
    parent.items += raw[i].items;
    if (raw[i].mtime > parent.mtime)
      parent.mtime = raw[i].mtime;
  }

  bl_scan *scan = bl_scan_create(root.c_str(), 1);
  if (!scan || bl_scan_load(scan, raw.data(), static_cast<uint32_t>(raw.size()), names.data(),
                            names.size()) != 0) {
    bl_scan_destroy(scan);
    ADD_FAILURE() << "cannot build the test tree";
    return nullptr;
  }
  return std::make_shared<baylark::ScanTree>(scan);
}

} // namespace bltest
