#pragma once
#include <memory>
#include <string>
#include <vector>

#include "ScanTree.h"
#include "support/TreeBuilder.h"

// `files` files in 1,000 folders under "/bench", built in memory, of sizes from 4 KiB to about
// 20 MB spread evenly over them.
inline std::shared_ptr<baylark::ScanTree> syntheticTree(int files) {
  std::vector<bltest::TreeNode> nodes;
  nodes.reserve(static_cast<size_t>(files));
  for (int i = 0; i < files; ++i)
    nodes.push_back(bltest::file("d" + std::to_string(i % 1000) + "/f" + std::to_string(i),
                                 4096 * (1 + (i * 7919) % 5000)));
  return bltest::buildTree("/bench", nodes);
}
