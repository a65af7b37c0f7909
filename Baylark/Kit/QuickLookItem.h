#pragma once
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace baylark {

// A painted item whose properties are all its look: each notifies lookChanged, which repaints
// it, antialiased.
class QuickLookItem : public QQuickPaintedItem {
  Q_OBJECT
  QML_ANONYMOUS

public:
  explicit QuickLookItem(QQuickItem *parent = nullptr);

signals:
  void lookChanged();
};

} // namespace baylark
