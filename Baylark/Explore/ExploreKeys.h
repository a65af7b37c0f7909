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
    step, // the list's next (1) or previous (-1) row in the shown order
  } kind = Kind::notHandled;
  MoveDirection direction = MoveDirection::left; // for move
  int step = 0;                                  // for step
  bool operator==(const ExploreKeyAction &) const = default;
};
// In list mode Up and Down step through the rows as in any table, and Left and Right are left
// to the table.
ExploreKeyAction exploreKeyAction(ExploreKey key, bool hasSelection, ViewMode mode = ViewMode::map);

} // namespace baylark
