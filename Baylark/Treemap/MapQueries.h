#pragma once
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <optional>
#include <vector>

#include "TreemapLayout.h"

namespace baylark {

class AppModel;

// The model's map operations the treemap view needs, as free functions over its public state.

// Stores a usable new map size (both sides over 10 points, different from the stored one) and
// lays the map out again without animation; anything else is ignored.
void resizeMap(AppModel &model, QSizeF size);
// The node of the last laid-out cell containing `point` (map coordinates), searching from the
// end of the list; none over a gap or outside.
std::optional<int> nodeAtPoint(const std::vector<TreemapCell> &cells, QPointF point);
std::optional<int> nodeAtPoint(const AppModel &model, QPointF point);
// The laid-out cells of depth 0 or 1 that are at least 4 × 4 points, largest nodes first, at
// most 150; empty without a tree.
std::vector<TreemapCell> interactiveCells(const AppModel &model);
inline constexpr int interactiveCellLimit = 150;

// The map's context menu: its target is the hovered node, else the selected one.
enum class MapMenuAction { trash, collect, reveal, zoomIn };
struct MapMenuItem {
  QString title;
  MapMenuAction action;
  bool operator==(const MapMenuItem &) const = default;
};
std::optional<int> menuTarget(const AppModel &model);
// The items for `target`, empty without one.
std::vector<MapMenuItem> contextMenuItems(const AppModel &model, std::optional<int> target);

} // namespace baylark
