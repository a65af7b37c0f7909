#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ScanTree.h"

namespace bltest {

// One node of a test tree, by its path relative to the root ("a/b/c.bin"). Folders above it
// that are not listed are added as folders of size 0. A listed node that has children is a
// folder whatever its kind says.
struct TreeNode {
  std::string path;
  uint64_t size = 0; // allocated bytes of the node itself; a folder's own bytes
  baylark::ScanTree::Kind kind = baylark::ScanTree::Kind::file;
  uint32_t flags = 0;   // BL_FLAG_*
  int64_t modified = 0; // seconds since 1970
  int64_t accessed = 0; // seconds since 1970
  int64_t logical = -1; // logical bytes of the node itself; -1 means equal to size
};

inline TreeNode file(std::string path, uint64_t size, int64_t modified = 0) {
  return {std::move(path), size, baylark::ScanTree::Kind::file, 0, modified, 0, -1};
}
inline TreeNode folder(std::string path, uint64_t ownSize = 0) {
  return {std::move(path), ownSize, baylark::ScanTree::Kind::directory, 0, 0, 0, -1};
}

// A finished ScanTree rooted at `root` (an absolute path) with exactly these nodes and sizes,
// laid out as a walk leaves it: node 0 is the root, every folder's children are contiguous
// and in the order they were first named, folders hold the totals of their subtrees (size,
// logical size, items, newest modification). No file system is touched. Fails the test (and
// gives nothing) for an empty or absolute node path or a path with "." or ".." components.
std::shared_ptr<baylark::ScanTree> buildTree(const std::string &root,
                                             const std::vector<TreeNode> &nodes);

} // namespace bltest
