/*
 * Interprets key codes and focus reasons in functions without state: the caller passes a list's
 * cursor in and gets the new row back.
 */
#include "Kit/KeyNavigation.h"

#include <QtCore/qnamespace.h>
#include <algorithm>

namespace baylark {

bool activatesControl(int key) {
  return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
}

bool showsFocusRing(int focusReason) {
  switch (focusReason) {
  case Qt::TabFocusReason:
  case Qt::BacktabFocusReason:
  case Qt::ShortcutFocusReason:
  case Qt::PopupFocusReason:
  case Qt::ActiveWindowFocusReason:
    return true;
  default:
    return false;
  }
}

std::optional<int> listCursorStep(int key, int current, int count, int page) {
  if (count <= 0)
    return std::nullopt;
  const int last = count - 1;
  const int stride = std::max(page, 1);
  // A row past the end, as after the list shrank, counts as no cursor, just like -1.
  const bool none = current < 0 || current > last;
  switch (key) {
  case Qt::Key_Down:
    return none ? 0 : std::min(current + 1, last);
  case Qt::Key_Up:
    return none ? last : std::max(current - 1, 0);
  case Qt::Key_Home:
    return 0;
  case Qt::Key_End:
    return last;
  case Qt::Key_PageDown:
    // With no cursor the step starts above row 0: a page of 10 in 50 rows lands on row 9, while
    // from row 45 it stops at 49.
    return none ? std::min(stride - 1, last) : std::min(current + stride, last);
  case Qt::Key_PageUp:
    return none ? 0 : std::max(current - stride, 0);
  default:
    return std::nullopt;
  }
}

} // namespace baylark
