/*
 * Maps a key press in the explore view to the action it stands for, without touching any state.
 * List mode is settled first, because there the arrows and paging keys drive table rows; whatever
 * that block leaves falls to the switch, so Escape, Space and Return act the same in each mode.
 */
#include "ExploreKeys.h"

namespace baylark {

ExploreKeyAction exploreKeyAction(ExploreKey key, bool hasSelection, ViewMode mode) {
  using Kind = ExploreKeyAction::Kind;
  if (mode == ViewMode::list) {
    // The sign carries the way: Up gives -1 and Down 1. The direction is only a filler here, since
    // step, page and jump do not use it.
    if (key == ExploreKey::up || key == ExploreKey::down)
      return {Kind::step, MoveDirection::left, key == ExploreKey::up ? -1 : 1};
    if (key == ExploreKey::pageUp || key == ExploreKey::pageDown)
      return {Kind::page, MoveDirection::left, key == ExploreKey::pageUp ? -1 : 1};
    if (key == ExploreKey::home || key == ExploreKey::end)
      return {Kind::jump, MoveDirection::left, key == ExploreKey::home ? -1 : 1};
    if (key == ExploreKey::left || key == ExploreKey::right)
      return {Kind::notHandled};
  }
  switch (key) {
  case ExploreKey::escape:
    return {hasSelection ? Kind::deselect : Kind::zoomOut};
  case ExploreKey::space:
    return {Kind::quickLook};
  case ExploreKey::enter:
    return {hasSelection ? Kind::zoomIn : Kind::consumed};
  case ExploreKey::left:
    return {Kind::move, MoveDirection::left};
  case ExploreKey::right:
    return {Kind::move, MoveDirection::right};
  case ExploreKey::up:
    return {Kind::move, MoveDirection::up};
  case ExploreKey::down:
    return {Kind::move, MoveDirection::down};
  case ExploreKey::pageUp:
  case ExploreKey::pageDown:
  case ExploreKey::home:
  case ExploreKey::end:
  case ExploreKey::other:
    break;
  }
  return {Kind::notHandled};
}

} // namespace baylark
