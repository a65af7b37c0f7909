#pragma once
#include <QPointF>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace bltest {

// Which items a search by object name may return: any, one that is itself visible (its parents
// not asked), or one shown (neither it nor a parent hidden).
enum class Seen { any, itself, shown };

// The first item of that name below `root`, delegates included.
inline QQuickItem *findItemSeen(QQuickItem *root, const QString &name, Seen seen) {
  if (!root || (seen == Seen::shown && !root->isVisible()))
    return nullptr;
  if (root->objectName() == name && (seen == Seen::any || root->isVisible()))
    return root;
  for (QQuickItem *child : root->childItems())
    if (QQuickItem *found = findItemSeen(child, name, seen))
      return found;
  return nullptr;
}

inline QQuickItem *findItem(QQuickItem *root, const QString &name) {
  return findItemSeen(root, name, Seen::any);
}
inline QQuickItem *findVisibleItem(QQuickItem *root, const QString &name) {
  return findItemSeen(root, name, Seen::itself);
}
inline QQuickItem *findShownItem(QQuickItem *root, const QString &name) {
  return findItemSeen(root, name, Seen::shown);
}

// The title of the window's menu bar that reads `text` ("&File"), below `root`.
inline QQuickItem *findMenuBarItem(QQuickItem *root, const QString &text) {
  if (QByteArray(root->metaObject()->className()).contains("MenuBarItem") &&
      root->property("text").toString() == text)
    return root;
  for (QQuickItem *child : root->childItems())
    if (QQuickItem *found = findMenuBarItem(child, text))
      return found;
  return nullptr;
}

// Where the item stands in its window.
inline QRectF sceneRect(const QQuickItem *item) {
  return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// A left click at the item's centre.
inline void clickCentre(QQuickWindow *window, const QQuickItem &item) {
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                    item.mapToScene(QPointF(item.width() / 2, item.height() / 2)).toPoint());
}

} // namespace bltest
