/*
 * Fills the item's rectangle, or the ellipse inscribed in it, with a two-colour gradient.
 */
#include "DiagonalFill.h"

#include <QLinearGradient>
#include <QPainter>

namespace baylark::widget {

DiagonalFill::DiagonalFill(QQuickItem *parent) : QuickLookItem(parent) {}

void DiagonalFill::paint(QPainter *painter) {
  // On a 100 by 60 item a reach of 0.5 ends the gradient at (50, 30); QGradient's default pad
  // spread continues the second colour beyond.
  QLinearGradient gradient(0, 0, width() * reach_, height() * reach_);
  gradient.setColorAt(0, from_);
  gradient.setColorAt(1, to_);
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setPen(Qt::NoPen);
  painter->setBrush(gradient);
  if (circle_)
    painter->drawEllipse(QRectF(0, 0, width(), height()));
  else
    painter->drawRect(QRectF(0, 0, width(), height()));
}

} // namespace baylark::widget
