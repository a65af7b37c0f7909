#pragma once
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

#include "ScanTree.h"

namespace baylark {

// An axis-aligned rectangle; y grows downwards, so (x, y) is the top-left corner.
struct TreemapRect {
  double x = 0, y = 0, width = 0, height = 0;

  double minX() const { return x; }
  double minY() const { return y; }
  double maxX() const { return x + width; }
  double maxY() const { return y + height; }
  TreemapRect insetBy(double dx, double dy) const {
    return {x + dx, y + dy, width - 2 * dx, height - 2 * dy};
  }
  bool operator==(const TreemapRect &) const = default;
};

struct TreemapSize {
  double width = 0, height = 0;
};

// One laid-out rectangle of a node, as the renderer draws it.
struct TreemapCell {
  int node = 0;
  TreemapRect rect; // after the gap inset
  int depth = 0;    // 0 for the focused folder's children
  bool isContainer = false;
  double header = 0; // title strip height; 0 for plain cells and small containers

  bool operator==(const TreemapCell &) const = default;
};

struct TreemapCellHash {
  size_t operator()(const TreemapCell &cell) const;
};

// The nested squarified treemap of a focused folder: pure computation over a ScanTree.
struct TreemapLayout {
  int maxDepth = 3;
  double gap = 3;
  double padding = 4;
  double headerHeight = 20;
  double minArea = 6;
  TreemapSize minContainer{44, 38};
  TreemapSize minHeader{80, 60};
  int maxCells = 25000;

  // The cells of `node`'s children (or of the node itself when it is not a folder) in `rect`,
  // in pre-order: a container before its children's cells. Safe from any thread.
  std::vector<TreemapCell> layout(const ScanTree &tree, int node, TreemapRect rect) const;

  // The single-level squarified split: areas proportional to the weights, rows as close to
  // square as the order allows. Results in input order; none for no items, a total weight not
  // above 0 or an empty rectangle.
  template <typename Item>
  static std::vector<std::pair<Item, TreemapRect>>
  squarify(const std::vector<std::pair<Item, double>> &items, TreemapRect rect) {
    std::vector<std::pair<Item, TreemapRect>> placed;
    squarifyInto(items, rect, placed);
    return placed;
  }
  // The same into a buffer the caller reuses (cleared first), so a layout allocates per level
  // of depth rather than per folder.
  template <typename Item>
  static void squarifyInto(const std::vector<std::pair<Item, double>> &items, TreemapRect rect,
                           std::vector<std::pair<Item, TreemapRect>> &placed);

private:
  struct Scratch {
    std::vector<std::pair<int, double>> weighted;
    std::vector<std::pair<int, TreemapRect>> placed;
  };
  void place(const ScanTree &tree, const std::vector<int> &items, int depth, TreemapRect rect,
             std::vector<TreemapCell> &cells, std::vector<Scratch> &scratch) const;
};

namespace treemap_detail {
// How far a row of areas along a side of length `side` is from square; infinite when the row's
// sum or smallest area is not positive.
inline double worstRatio(double sum, double smallest, double largest, double side) {
  if (!(sum > 0) || !(smallest > 0))
    return std::numeric_limits<double>::infinity();
  const double side2 = side * side, sum2 = sum * sum;
  return std::max(side2 * largest / sum2, sum2 / (side2 * smallest));
}
} // namespace treemap_detail

template <typename Item>
void TreemapLayout::squarifyInto(const std::vector<std::pair<Item, double>> &items,
                                 TreemapRect rect,
                                 std::vector<std::pair<Item, TreemapRect>> &placed) {
  placed.clear();
  double total = 0;
  for (const auto &item : items)
    total += item.second;
  if (items.empty() || !(total > 0) || !(rect.width > 0 && rect.height > 0))
    return;
  const double scale = rect.width * rect.height / total;
  placed.reserve(items.size());

  TreemapRect remaining = rect;
  size_t first = 0;
  while (first < items.size()) {
    const double side = std::min(remaining.width, remaining.height);
    double sum = items[first].second * scale;
    double smallest = sum, largest = sum;
    double current = treemap_detail::worstRatio(sum, smallest, largest, side);
    size_t end = first + 1;
    for (; end < items.size(); ++end) {
      const double area = items[end].second * scale;
      const double nextSum = sum + area;
      const double nextSmallest = std::min(smallest, area), nextLargest = std::max(largest, area);
      const double next = treemap_detail::worstRatio(nextSum, nextSmallest, nextLargest, side);
      const bool infinitelyBad = std::isinf(current);
      if (infinitelyBad ? !std::isinf(next) : next > current)
        break;
      sum = nextSum;
      smallest = nextSmallest;
      largest = nextLargest;
      current = next;
    }
    if (remaining.height <= remaining.width) {
      // A column along the left edge.
      const double width = sum / remaining.height;
      double y = remaining.minY();
      for (size_t i = first; i < end; ++i) {
        const double height = items[i].second * scale / width;
        placed.emplace_back(items[i].first, TreemapRect{remaining.minX(), y, width, height});
        y += height;
      }
      remaining.x += width;
      remaining.width = std::max(0.0, remaining.width - width);
    } else {
      // A row along the top edge.
      const double height = sum / remaining.width;
      double x = remaining.minX();
      for (size_t i = first; i < end; ++i) {
        const double width = items[i].second * scale / height;
        placed.emplace_back(items[i].first, TreemapRect{x, remaining.minY(), width, height});
        x += width;
      }
      remaining.y += height;
      remaining.height = std::max(0.0, remaining.height - height);
    }
    first = end;
  }
}

} // namespace baylark
