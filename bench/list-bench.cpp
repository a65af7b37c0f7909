// The list presentation's cost on one folder of ROWS children (default 1,000,000): the time to
// build its rows, to prepare the name order (off the main thread in the window), and from a
// header click to re-sorted rows for every column and direction; the longest of the main
// thread's steps. Goals: build under 200 ms, every re-sort under 300 ms, no step over 50 ms
// beyond those.
//   list-bench [ROWS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ListFigures.h"
#include "support/TreeBuilder.h"

using namespace baylark;
using Clock = std::chrono::steady_clock;

namespace {

double milliseconds(Clock::time_point from) {
  return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

const char *columnName(ListColumn column) {
  switch (column) {
  case ListColumn::name:
    return "Name";
  case ListColumn::size:
    return "Size";
  case ListColumn::items:
    return "Files";
  case ListColumn::modified:
    return "Modified";
  }
  return "?";
}

} // namespace

int main(int argc, char **argv) {
  const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000000;
  std::vector<bltest::TreeNode> nodes;
  nodes.reserve(size_t(count));
  for (int i = 0; i < count; ++i) {
    // Names of mixed case with numbers, sizes and dates in no particular order.
    const std::string name =
        (i % 3 ? "file " : "Photo ") + std::to_string((int64_t(i) * 7919) % count);
    nodes.push_back(bltest::file(name, 4096 * uint64_t(1 + (int64_t(i) * 104729) % 50000),
                                 1700000000 + (int64_t(i) * 15485863) % 100000000));
  }
  const auto tree = bltest::buildTree("/bench", nodes);
  tree->sortedChildren(0); // the map's layout has sorted them before the list opens

  double longest = 0;
  auto start = Clock::now();
  ListRows rows(tree, 0);
  ListOrder order;
  rows.sort(order);
  const double build = milliseconds(start);
  longest = std::max(longest, build);
  std::printf("rows: %d built in %.1f ms (goal: under 200 ms)\n", rows.count(), build);

  start = Clock::now();
  rows.setNameRanks(nameRanks(*tree, rows.children()));
  std::printf("name order prepared in %.1f ms (off the main thread)\n", milliseconds(start));

  for (ListColumn column :
       {ListColumn::name, ListColumn::size, ListColumn::items, ListColumn::modified}) {
    for (int click = 0; click < 2; ++click) {
      start = Clock::now();
      order.click(column);
      rows.sort(order);
      const double sort = milliseconds(start);
      longest = std::max(longest, sort);
      std::printf("%-8s %-10s re-sorted in %.1f ms (goal: under 300 ms)\n", columnName(column),
                  order.primary().ascending ? "ascending" : "descending", sort);
    }
  }
  std::printf("longest main-thread step: %.1f ms\n", longest);
  return 0;
}
