#pragma once
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "Kit/QuickLookItem.h"

namespace baylark::widget {

// The 30-day free-space chart: a monotone curve over a gradient area, with the newest sample
// marked. Draws nothing without points.
class FreeSpaceSparkline : public QuickLookItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QVariantList points MEMBER points_ NOTIFY lookChanged)
  Q_PROPERTY(QVariantList segments MEMBER segments_ NOTIFY lookChanged)
  Q_PROPERTY(bool fullColor MEMBER fullColor_ NOTIFY lookChanged)
  Q_PROPERTY(QColor primary MEMBER primary_ NOTIFY lookChanged)

public:
  explicit FreeSpaceSparkline(QQuickItem *parent = nullptr);
  void paint(QPainter *painter) override;

private:
  QVariantList points_;
  QVariantList segments_;
  bool fullColor_ = true;
  QColor primary_ = Qt::black;
};

} // namespace baylark::widget
