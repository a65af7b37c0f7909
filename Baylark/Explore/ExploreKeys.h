#pragma once
#include <optional>

#include "ModelTypes.h"

namespace baylark {

// The keys the explore view answers.
enum class ExploreKey { escape, space, enter, left, right, up, down, other };

// What a key press does there.
struct ExploreKeyAction {
  enum class Kind {
    notHandled,
    consumed, // taken, nothing happens (Return without a selection)
    deselect,
    zoomOut,
    quickLook,
    zoomIn,
    move,
  } kind = Kind::notHandled;
  MoveDirection direction = MoveDirection::left; // for move
  bool operator==(const ExploreKeyAction &) const = default;
};
ExploreKeyAction exploreKeyAction(ExploreKey key, bool hasSelection);

} // namespace baylark
