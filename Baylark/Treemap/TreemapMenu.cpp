#include "TreemapMenu.h"

#include <algorithm>

#include "AppModel.h"

namespace baylark {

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
