#include "MapFigures.h"

#include <algorithm>
#include <utility>

#include "AppModel.h"
#include "Kit/Palette.h"

namespace baylark {

namespace {

using CategoryBytes = std::vector<std::pair<StorageCategory, uint64_t>>;

// Bytes per category of the visible leaves below each container cell, in first-met order. Cells
// come in pre-order, so the containers open above a cell are its ancestors below the focus;
// per-cell vectors rather than maps keyed by node keep a pass within a frame on large maps.
std::vector<CategoryBytes> leafBytesBelow(const std::vector<TreemapCell> &cells,
                                          const std::vector<StorageCategory> &categories,
                                          const ScanTree &tree) {
  std::vector<CategoryBytes> sums(cells.size());
  std::vector<size_t> open; // the container cell of each depth above the current cell
  for (size_t i = 0; i < cells.size(); ++i) {
    const TreemapCell &cell = cells[i];
    open.resize(std::min(open.size(), static_cast<size_t>(cell.depth)));
    if (cell.isContainer) {
      open.push_back(i);
      continue;
    }
    const StorageCategory category = categories[i];
    const uint64_t size = tree.size(cell.node);
    for (const size_t container : open) {
      CategoryBytes &list = sums[container];
      const auto it = std::find_if(list.begin(), list.end(),
                                   [&](const auto &entry) { return entry.first == category; });
      if (it == list.end())
        list.emplace_back(category, size);
      else
        it->second += size;
    }
  }
  return sums;
}

// The category with the most bytes; of equal ones the first met.
StorageCategory largest(const CategoryBytes &bytes) {
  return std::max_element(bytes.begin(), bytes.end(),
                          [](const auto &a, const auto &b) { return a.second < b.second; })
      ->first;
}

} // namespace

bool carriesLabel(const TreemapCell &cell) {
  return cell.isContainer ? cell.header > 0 : cell.rect.width > 54 && cell.rect.height > 32;
}

MapFigures mapFigures(const std::vector<TreemapCell> &cells, const ScanTree &tree,
                      const Categorizer &categorizer) {
  std::vector<StorageCategory> categories(cells.size(), StorageCategory::other);
  for (size_t i = 0; i < cells.size(); ++i)
    if (!cells[i].isContainer)
      categories[i] = categorizer.category(cells[i].node);
  const std::vector<CategoryBytes> sums = leafBytesBelow(cells, categories, tree);

  MapFigures figures;
  figures.renderCells.reserve(cells.size());
  figures.cellColors.reserve(cells.size());
  for (size_t i = 0; i < cells.size(); ++i) {
    const TreemapCell &cell = cells[i];
    StorageCategory category = categories[i];
    if (cell.isContainer)
      category = sums[i].empty() ? categorizer.category(cell.node) : largest(sums[i]);
    const Color3 color = color3(tint(category));
    figures.renderCells.push_back({cell.node, cell.rect, color, cell.isContainer, cell.depth});
    figures.cellColors[cell.node] = color;
    if (carriesLabel(cell))
      figures.labelCells.push_back(cell);
  }
  return figures;
}

MapFigures mapFigures(const AppModel &model) {
  if (!model.tree() || !model.categorizer())
    return {};
  return mapFigures(model.cells(), *model.tree(), *model.categorizer());
}

} // namespace baylark
