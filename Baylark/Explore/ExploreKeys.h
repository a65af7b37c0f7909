#pragma once
#include <optional>

#include "ModelTypes.h"

namespace baylark {

// The keys the explore view answers.
enum class ExploreKey {
  escape,
  space,
  enter,
  left,
  right,
  up,
  down,
  pageUp,
  pageDown,
  home,
  end,
  other
};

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
    page, // the list's row a page further (1) or back (-1)
    jump, // the list's last (1) or first (-1) row
  } kind = Kind::notHandled;
  MoveDirection direction = MoveDirection::left; // for move
  int step = 0;                                  // for step, page and jump
  bool operator==(const ExploreKeyAction &) const = default;
};
// In list mode Up and Down step through the rows as in any table, Page Up and Page Down move a
// page, Home and End go to the ends, and Left and Right are left to the table. The map and the
// rings have no pages.
ExploreKeyAction exploreKeyAction(ExploreKey key, bool hasSelection, ViewMode mode = ViewMode::map);

} // namespace baylark
