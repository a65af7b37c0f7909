/*
 * Answers QML's keyboard questions: the key and focus ring rules come from plain functions, while
 * the item tree decides who holds the focus and how far a scrolling area must move.
 */
#include "Kit/QuickKeys.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <algorithm>

#include "Kit/KeyNavigation.h"

namespace baylark {

bool QuickKeys::activates(int key) const { return activatesControl(key); }

bool QuickKeys::ringShown(bool activeFocus, int focusReason) const {
  return activeFocus && showsFocusRing(focusReason);
}

int QuickKeys::listStep(int key, int current, int count, int page) const {
  return listCursorStep(key, current, count, page).value_or(-1);
}

bool QuickKeys::keysFree(QQuickItem *item) const {
  if (!item || !item->window())
    return false;
  const QQuickItem *holder = item->window()->activeFocusItem();
  return !holder || holder == item->window()->contentItem() || holder->isAncestorOf(item) ||
         item->isAncestorOf(holder);
}

void QuickKeys::reveal(QQuickItem *item, double margin) const {
  if (!item)
    return;
  QQuickItem *flickable = item->parentItem();
  while (flickable && !flickable->inherits("QQuickFlickable"))
    flickable = flickable->parentItem();
  if (!flickable)
    return;
  auto *content = flickable->property("contentItem").value<QQuickItem *>();
  if (!content)
    return;
  const QRectF box = item->mapRectToItem(content, QRectF(0, 0, item->width(), item->height()))
                         .adjusted(-margin, -margin, margin, margin);
  const double view = flickable->height();
  const double top = flickable->property("contentY").toDouble();
  // Content shorter than the view gives 0 here, which keeps the clamp's upper bound from falling
  // below its lower one.
  const double most = std::max(0.0, flickable->property("contentHeight").toDouble() - view);
  double wanted = top;
  // With a view 300 high at contentY 0, a box from 480 to 530 moves it to 230. A box taller than
  // the view, say 400 to 800, stops at 400 so that its start shows.
  if (box.top() < top)
    wanted = box.top();
  else if (box.bottom() > top + view)
    wanted = std::min(box.top(), box.bottom() - view);
  wanted = std::clamp(wanted, 0.0, most);
  if (wanted != top)
    flickable->setProperty("contentY", wanted);
}

} // namespace baylark
