#pragma once
#include <QtQml/qqmlregistration.h>

#include "Kit/QuickLookItem.h"

namespace baylark::widget {

// The ring of the share in use: a track, and a clockwise arc from the top with its dots.
class UsageRing : public QuickLookItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(double fraction MEMBER fraction_ NOTIFY lookChanged)
  Q_PROPERTY(double lineWidth MEMBER lineWidth_ NOTIFY lookChanged)
  Q_PROPERTY(bool dark MEMBER dark_ NOTIFY lookChanged)
  Q_PROPERTY(bool fullColor MEMBER fullColor_ NOTIFY lookChanged)
  Q_PROPERTY(QColor primary MEMBER primary_ NOTIFY lookChanged)

public:
  explicit UsageRing(QQuickItem *parent = nullptr);
  void paint(QPainter *painter) override;

private:
  double fraction_ = 0;
  double lineWidth_ = 11;
  bool dark_ = false;
  bool fullColor_ = true;
  QColor primary_ = Qt::black;
};

} // namespace baylark::widget
