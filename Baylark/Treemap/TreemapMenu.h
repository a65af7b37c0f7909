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
  bool enabled = true;
  QString tooltip; // why it is disabled; empty otherwise
  bool operator==(const MapMenuItem &) const = default;
};
std::optional<int> menuTarget(const AppModel &model);
// The items for `target`, empty without one: the list's menu (the removal verdict decides what
// can go, as in the inspector), then Zoom In for a folder of the current tree.
std::vector<MapMenuItem> contextMenuItems(const AppModel &model, std::optional<int> target);

} // namespace baylark
