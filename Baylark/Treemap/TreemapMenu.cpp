/*
 * Builds the map's context menu from the shared list menu: the model's removal verdict, the safety
 * claim and the collector state go into listMenu, and its entries come back translated into map
 * actions, with Zoom In added for folders. Nothing is cached, so each call reflects the model at
 * that moment.
 */
#include "TreemapMenu.h"

#include <algorithm>

#include "AppModel.h"
#include "Kit/Wording.h"
#include "ListFigures.h"

namespace baylark {

std::optional<int> menuTarget(const AppModel &model) {
  return model.hover() ? model.hover() : model.selection();
}

std::vector<MapMenuItem> contextMenuItems(const AppModel &model, std::optional<int> target) {
  if (!target)
    return {};
  const auto &collector = model.collector();
  const bool collected = std::find(collector.begin(), collector.end(), *target) != collector.end();
  // For a node outside the current tree the categoriser is not asked, and the menu is built
  // without a safety claim.
  const std::optional<Safety> safety =
      model.isCurrentNode(*target) ? claimSafety(model.categorizer().get(), *target) : std::nullopt;
  std::vector<MapMenuItem> items;
  for (const ListMenuItem &item : listMenu(target, model.removalVerdict(*target), safety, collected,
                                           model.mayCollect(*target))) {
    // Any list action other than trash and collect becomes reveal, so a new kind of action needs
    // its own case here.
    const MapMenuAction action = item.action == ListMenuAction::trash     ? MapMenuAction::trash
                                 : item.action == ListMenuAction::collect ? MapMenuAction::collect
                                                                          : MapMenuAction::reveal;
    items.push_back({QString::fromStdString(item.title), action, item.enabled,
                     QString::fromStdString(item.tooltip)});
  }
  if (model.isCurrentNode(*target) && model.tree()->isDirectory(*target))
    items.push_back(
        {QString::fromStdString(localized("Zoom In")), MapMenuAction::zoomIn, true, {}});
  return items;
}

} // namespace baylark
