/*
 * Answers the treemap view's questions from the model's laid-out cells: which node lies under a
 * point, which cells take part in interaction and which menu entries a node gets. No function
 * keeps state of its own; resizeMap is the one that changes the model, storing the size before it
 * asks for a new layout.
 */
#include "MapQueries.h"

#include <algorithm>
#include <cmath>

#include "AppModel.h"

namespace baylark {

void resizeMap(AppModel &model, QSizeF size) {
  // Negating the whole test also refuses a NaN side, which "10 or less" would let through.
  if (!(size.width() > 10 && size.height() > 10))
    return;
  if (sameValue(size, model.mapSize()))
    return;
  model.setMapSize(size);
  model.relayout(false);
}

std::optional<int> nodeAtPoint(const std::vector<TreemapCell> &cells, QPointF point) {
  // In a pre-order list parents precede their children, so the backward search meets the deeper
  // cell first: a file wins over the folder around it.
  for (auto it = cells.rbegin(); it != cells.rend(); ++it) {
    const TreemapRect &r = it->rect;
    if (point.x() >= r.minX() && point.x() <= r.maxX() && point.y() >= r.minY() &&
        point.y() <= r.maxY())
      return it->node;
  }
  return std::nullopt;
}

std::optional<int> nodeAtPoint(const AppModel &model, QPointF point) {
  return nodeAtPoint(model.cells(), point);
}

std::vector<TreemapCell> interactiveCells(const AppModel &model) {
  const auto &tree = model.tree();
  if (!tree)
    return {};
  std::vector<TreemapCell> cells;
  for (const TreemapCell &cell : model.cells())
    if (cell.depth <= 1 && cell.rect.width >= 4 && cell.rect.height >= 4 &&
        model.isCurrentNode(cell.node))
      cells.push_back(cell);
  // Sorting comes before the cut, so of 200 cells the 50 smallest go; equal sizes keep the
  // layout's order.
  std::stable_sort(cells.begin(), cells.end(), [&](const TreemapCell &a, const TreemapCell &b) {
    return tree->size(a.node) > tree->size(b.node);
  });
  if (cells.size() > std::size_t(interactiveCellLimit))
    cells.resize(interactiveCellLimit);
  return cells;
}

std::optional<int> menuTarget(const AppModel &model) {
  return model.hover() ? model.hover() : model.selection();
}

std::vector<MapMenuItem> contextMenuItems(const AppModel &model, std::optional<int> target) {
  if (!target)
    return {};
  const auto &collector = model.collector();
  const bool collected = std::find(collector.begin(), collector.end(), *target) != collector.end();
  std::vector<MapMenuItem> items{
      {QStringLiteral("Move to Trash…"), MapMenuAction::trash},
      {collected ? QStringLiteral("Remove from Collector") : QStringLiteral("Add to Collector"),
       MapMenuAction::collect},
      {QStringLiteral("Reveal in Files"), MapMenuAction::reveal},
  };
  if (model.isCurrentNode(*target) && model.tree()->isDirectory(*target))
    items.push_back({QStringLiteral("Zoom In"), MapMenuAction::zoomIn});
  return items;
}

} // namespace baylark
