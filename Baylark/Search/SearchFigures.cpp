/*
 * Builds the search screen's texts and rows afresh from the model's current hits, keeping the
 * order in which the model lists them.
 */
#include "SearchFigures.h"

#include <algorithm>

#include "AppModel.h"
#include "Kit/PathDisplay.h"

namespace baylark {

// Position 3 gives 3; positions 14, 15 and 40 all give 14.
int searchStagger(size_t position) { return static_cast<int>(std::min<size_t>(position, 14)); }

SearchScreen searchScreen(const AppModel &model, const TextContext &text) {
  SearchScreen screen;
  screen.caption = text.text("Largest first");
  const std::shared_ptr<ScanTree> &tree = model.tree();
  if (tree) {
    const std::string home = model.env().user->homeFolder();
    const Categorizer *categorizer = model.categorizer().get();
    // The limit is compared with the rows already accepted, so skipped hits of an older tree do
    // not use it up.
    for (const int node : model.searchResults()) {
      // A hit of an older tree is never drawn.
      if (!model.isCurrentNode(node) ||
          screen.rows.size() >= static_cast<size_t>(AppModel::searchLimit))
        continue;
      SearchRow row;
      row.node = node;
      row.name = singleLine(model.displayName(node).toStdString());
      row.path = singleLine(displayPath(tree->path(node), home));
      row.size = text.bytes(tree->size(node));
      row.icon = nodeIcon(categorizer, node, tree->isDirectory(node));
      // Taken before the row is added, so it is the place among drawn rows: if the first hit is
      // skipped, the second gets 0.
      row.stagger = searchStagger(screen.rows.size());
      screen.rows.push_back(std::move(row));
    }
  }
  // Counts the rows shown, so it cannot exceed the search limit.
  const size_t count = screen.rows.size();
  screen.count = count == 0 ? text.text("No results")
                            : text.format(countedKey("%lld result", "%lld results", count),
                                          {groupedCount(count)});
  return screen;
}

} // namespace baylark
