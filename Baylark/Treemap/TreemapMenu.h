#pragma once
#include <QString>
#include <optional>
#include <vector>

namespace baylark {

class AppModel;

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
