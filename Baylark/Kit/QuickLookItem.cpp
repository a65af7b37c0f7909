/*
 * Turns antialiasing on and schedules a repaint each time a subclass property reports lookChanged.
 */
#include "Kit/QuickLookItem.h"

namespace baylark {

QuickLookItem::QuickLookItem(QQuickItem *parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  connect(this, &QuickLookItem::lookChanged, this, [this] { update(); });
}

} // namespace baylark
