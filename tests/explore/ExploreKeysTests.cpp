/*
 * Checks as a table which action a key leads to, with and without a selection. The selection
 * changes the outcome for Escape, which deselects or zooms out, and for Enter, which zooms in or
 * is merely consumed; Space gives quickLook either way.
 */
#include <gtest/gtest.h>

#include "ExploreKeys.h"

using namespace baylark;
using Kind = ExploreKeyAction::Kind;

TEST(ExploreKeys, EveryKeyWithAndWithoutASelection) {
  struct Case {
    ExploreKey key;
    bool selected;
    ExploreKeyAction action;
  };
  const std::vector<Case> cases = {
      {ExploreKey::escape, true, {Kind::deselect}},
      {ExploreKey::escape, false, {Kind::zoomOut}},
      {ExploreKey::space, true, {Kind::quickLook}},
      {ExploreKey::space, false, {Kind::quickLook}},
      {ExploreKey::enter, true, {Kind::zoomIn}},
      {ExploreKey::enter, false, {Kind::consumed}},
      {ExploreKey::left, false, {Kind::move, MoveDirection::left}},
      {ExploreKey::right, true, {Kind::move, MoveDirection::right}},
      {ExploreKey::up, true, {Kind::move, MoveDirection::up}},
      {ExploreKey::down, false, {Kind::move, MoveDirection::down}},
      {ExploreKey::other, true, {Kind::notHandled}},
  };
  // A failed row prints the key's number and the selection flag, which identify it in the table.
  for (const Case &c : cases)
    EXPECT_EQ(exploreKeyAction(c.key, c.selected), c.action)
        << static_cast<int>(c.key) << " " << c.selected;
}
