#include <gtest/gtest.h>

#include <QtCore/qnamespace.h>

#include "Kit/KeyNavigation.h"
#include "Kit/ViewModifiers.h"

using namespace baylark;

TEST(KeyNavigation, ReturnEnterAndSpacePressAControl) {
  for (const int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space})
    EXPECT_TRUE(activatesControl(key)) << key;
  for (const int key : {Qt::Key_Escape, Qt::Key_Tab, Qt::Key_A, Qt::Key_Down})
    EXPECT_FALSE(activatesControl(key)) << key;
}

// The ring shows where the keys came from the keyboard, and where they came back to a control
// as a popup (a sheet, a confirmation) closed or the window came to the front again.
TEST(KeyNavigation, TheRingShowsOnKeysFromTheKeyboardOrGivenBack) {
  for (const int reason : {Qt::TabFocusReason, Qt::BacktabFocusReason, Qt::ShortcutFocusReason,
                           Qt::PopupFocusReason, Qt::ActiveWindowFocusReason})
    EXPECT_TRUE(showsFocusRing(reason)) << reason;
  for (const int reason :
       {Qt::MouseFocusReason, Qt::OtherFocusReason, Qt::MenuBarFocusReason, Qt::NoFocusReason})
    EXPECT_FALSE(showsFocusRing(reason)) << reason;
}

TEST(KeyNavigation, TheListCursorStepsJumpsAndNeverLeavesTheList) {
  const struct {
    int key, current, count, page;
    std::optional<int> next;
  } cases[] = {
      {Qt::Key_Down, 2, 5, 10, 3},
      {Qt::Key_Down, 4, 5, 10, 4}, // stays on the last row
      {Qt::Key_Up, 0, 5, 10, 0},   // and on the first
      {Qt::Key_Up, 3, 5, 10, 2},
      {Qt::Key_Down, -1, 5, 10, 0}, // no row yet: Down takes the first
      {Qt::Key_Up, -1, 5, 10, 4},   // and Up the last
      {Qt::Key_Down, 9, 5, 10, 0},  // a row beyond the list counts as none
      {Qt::Key_Home, 3, 5, 10, 0},
      {Qt::Key_End, 1, 5, 10, 4},
      {Qt::Key_PageDown, 1, 30, 10, 11},
      {Qt::Key_PageDown, 25, 30, 10, 29},
      {Qt::Key_PageUp, 12, 30, 10, 2},
      {Qt::Key_PageUp, 5, 30, 10, 0},
      {Qt::Key_PageDown, 0, 30, 0, 1}, // a page is at least one row
      {Qt::Key_Down, 0, 0, 10, std::nullopt},
      {Qt::Key_Left, 2, 5, 10, std::nullopt},
      {Qt::Key_Return, 2, 5, 10, std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.key << " from " << c.current << " of " << c.count);
    EXPECT_EQ(listCursorStep(c.key, c.current, c.count, c.page), c.next);
  }
}

TEST(KeyNavigation, TheFocusRingIsTwoPointsWideThreeOutsideInEitherAppearance) {
  for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
    const FocusRingLook look = focusRing(appearance);
    EXPECT_FLOAT_EQ(look.width, 2);
    EXPECT_FLOAT_EQ(look.offset, 3);
    EXPECT_EQ(look.color, Palette::focusRing.resolved(appearance));
  }
  EXPECT_NE(focusRing(Appearance::light).color, focusRing(Appearance::dark).color);
}
