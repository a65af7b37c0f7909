#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "Kit/NodeIcon.h"
#include "Kit/Wording.h"

namespace baylark {

class AppModel;

// One hit of the name search as its row shows it.
struct SearchRow {
  int node = -1;
  std::string name;
  std::string path; // the home folder as "~", one line
  std::string size;
  ItemIcon icon;
  int stagger = 0; // the row's place in the staggered entrance
  bool operator==(const SearchRow &) const = default;
};

// The results: the header's count ("No results", "1 result", "12 results"), its caption and the
// rows, largest first. Without a tree only the header shows.
struct SearchScreen {
  std::string count;
  std::string caption;
  std::vector<SearchRow> rows;
};

// Rows past the fifteenth enter with it, so none waits longer.
int searchStagger(size_t position);

SearchScreen searchScreen(const AppModel &model, const TextContext &text);

} // namespace baylark
