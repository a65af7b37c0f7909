#pragma once
#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQuickItem;

namespace baylark {

// The kit's keyboard rules for QML (Keys): which keys press a control, where a list's cursor
// goes, and bringing the focused control into view inside its scrolling area.
class QuickKeys : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(Keyboard)
  QML_SINGLETON

public:
  using QObject::QObject;

  Q_INVOKABLE bool activates(int key) const;
  // Whether a control that has the keys (or not: false) draws the ring, by its focus reason.
  Q_INVOKABLE bool ringShown(bool activeFocus, int focusReason) const;
  // The row the cursor moves to, or -1 when the key does not move it.
  Q_INVOKABLE int listStep(int key, int current, int count, int page = 10) const;
  // Scrolls the nearest Flickable around `item` just enough that the item (with `margin` points
  // around it) shows; nothing when it shows already or has no such ancestor.
  Q_INVOKABLE void reveal(QQuickItem *item, double margin = 12) const;
  // Whether a view that shows may take the keys: nothing in its window has them, or only a
  // scope around the view; not a control elsewhere (the sidebar row that opened it).
  Q_INVOKABLE bool keysFree(QQuickItem *item) const;
};

} // namespace baylark
