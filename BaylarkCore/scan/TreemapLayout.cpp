/*
 * Turns a folder of the scan tree into nested rectangles whose areas follow the sizes. Each level
 * takes the children largest first, splits the rectangle among them, shrinks every part by the gap
 * and emits it as a cell; a folder with enough room is then filled the same way inside its
 * margins. Cells go into one shared list, parents before children, until the cell limit is
 * reached. The hash beside it covers every field that cell equality compares.
 */
#include "TreemapLayout.h"

#include <algorithm>
#include <functional>

namespace baylark {
namespace {

// The result depends on the order of the calls, so swapping width and height usually gives another
// hash.
size_t combine(size_t seed, size_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// Negative zero hashes as zero, so equal rectangles hash alike.
size_t hashNumber(double value) { return std::hash<double>()(value == 0 ? 0.0 : value); }

} // namespace

size_t TreemapCellHash::operator()(const TreemapCell &cell) const {
  size_t seed = std::hash<int>()(cell.node);
  for (double number : {cell.rect.x, cell.rect.y, cell.rect.width, cell.rect.height})
    seed = combine(seed, hashNumber(number));
  seed = combine(seed, std::hash<int>()(cell.depth));
  seed = combine(seed, std::hash<bool>()(cell.isContainer));
  return combine(seed, hashNumber(cell.header));
}

std::vector<TreemapCell> TreemapLayout::layout(const ScanTree &tree, int node,
                                               TreemapRect rect) const {
  std::vector<TreemapCell> cells;
  cells.reserve(4096);
  if (node < 0 || node >= tree.count())
    return cells;
  // A node that is not a folder is laid out as a list of one and fills the rectangle.
  const std::vector<int> items =
      tree.isDirectory(node) ? tree.sortedChildren(node) : std::vector<int>{node};
  // One buffer pair per depth, because place() is still going through its own level while it
  // recurses. A `maxDepth` of 3 needs four, for depths 0 to 3. The vector must not grow later, as
  // references into it are held.
  std::vector<Scratch> scratch(static_cast<size_t>(std::max(0, maxDepth)) + 1);
  place(tree, items, 0, rect, cells, scratch);
  return cells;
}

void TreemapLayout::place(const ScanTree &tree, const std::vector<int> &items, int depth,
                          TreemapRect rect, std::vector<TreemapCell> &cells,
                          std::vector<Scratch> &scratch) const {
  Scratch &level = scratch[static_cast<size_t>(depth)];
  level.weighted.clear();
  // Items come largest first: the first empty one ends the list.
  for (int item : items) {
    const uint64_t size = tree.size(item);
    if (size == 0)
      break;
    level.weighted.emplace_back(item, static_cast<double>(size));
  }
  squarifyInto(level.weighted, rect, level.placed);

  for (const auto &[node, r] : level.placed) {
    // Tested before each cell, so once the limit is hit the callers up the recursion stop as well.
    if (cells.size() >= static_cast<size_t>(maxCells))
      return;
    // Half the gap on each side: with a gap of 3, two neighbours give up 1.5 each.
    const TreemapRect c = r.insetBy(gap / 2, gap / 2);
    // Written so that a NaN from degenerate arithmetic is skipped too.
    if (!(c.width > 0 && c.height > 0) || !(c.width * c.height >= minArea))
      continue;
    // The depth test also keeps the recursion within the scratch buffers. A folder that fails a
    // test is drawn as a plain cell.
    const bool container = depth < maxDepth && tree.isDirectory(node) &&
                           tree.raw(node).child_count > 0 && c.width >= minContainer.width &&
                           c.height >= minContainer.height;
    if (!container) {
      cells.push_back({node, c, depth, false, 0});
      continue;
    }
    const double header =
        c.width >= minHeader.width && c.height >= minHeader.height ? headerHeight : 0;
    cells.push_back({node, c, depth, true, header});
    // The title strip takes the place of the margin on its edge.
    const TreemapRect inner = header > 0
                                  ? TreemapRect{c.x + padding, c.y + header, c.width - 2 * padding,
                                                c.height - header - padding}
                                  : TreemapRect{c.x + padding, c.y + padding, c.width - 2 * padding,
                                                c.height - 2 * padding};
    // With the default sizes the smallest container, 44 by 38, leaves 36 by 30 inside. Other
    // settings may leave too little, and the container then stays without children.
    if (inner.width > 2 && inner.height > 2)
      place(tree, tree.sortedChildren(node), depth + 1, inner, cells, scratch);
  }
}

} // namespace baylark
