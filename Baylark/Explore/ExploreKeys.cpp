#include "ExploreKeys.h"

namespace baylark {

ExploreKeyAction exploreKeyAction(ExploreKey key, bool hasSelection) {
  using Kind = ExploreKeyAction::Kind;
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
  case ExploreKey::other:
    break;
  }
  return {Kind::notHandled};
}

} // namespace baylark
