#pragma once
#include <QColor>
#include <QtQml/qqmlregistration.h>

#include "Kit/QuickLookItem.h"

namespace baylark::widget {

// A linear gradient from the top-leading corner towards the bottom-trailing one, reaching
// `to` at `reach` of the way (1 = the far corner, 0.5 = the centre); in a circle or the item's
// whole rectangle. Qt Quick's own gradients run only vertically or horizontally.
class DiagonalFill : public QuickLookItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QColor from MEMBER from_ NOTIFY lookChanged)
  Q_PROPERTY(QColor to MEMBER to_ NOTIFY lookChanged)
  Q_PROPERTY(double reach MEMBER reach_ NOTIFY lookChanged)
  Q_PROPERTY(bool circle MEMBER circle_ NOTIFY lookChanged)

public:
  explicit DiagonalFill(QQuickItem *parent = nullptr);
  void paint(QPainter *painter) override;

private:
  QColor from_ = Qt::transparent;
  QColor to_ = Qt::transparent;
  double reach_ = 1;
  bool circle_ = false;
};

} // namespace baylark::widget
