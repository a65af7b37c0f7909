#pragma once
#include <QPointF>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace bltest {

// An item by its object name among the items shown below `root`: an item hidden, or inside a
// hidden one, is not found.
inline QQuickItem *findShownItem(QQuickItem *root, const QString &name) {
  if (!root || !root->isVisible())
    return nullptr;
  if (root->objectName() == name)
    return root;
  for (QQuickItem *child : root->childItems())
    if (QQuickItem *found = findShownItem(child, name))
      return found;
  return nullptr;
}

// A left click at the item's centre.
inline void clickCentre(QQuickWindow *window, const QQuickItem &item) {
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                    item.mapToScene(QPointF(item.width() / 2, item.height() / 2)).toPoint());
}

} // namespace bltest
