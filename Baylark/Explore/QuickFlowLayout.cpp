/*
 * Places the visible children in wrapping lines during Qt's polish phase. Changes to the spacing,
 * the children or the width only request a polish, so several in one frame cost a single layout.
 * The layout then sets each child's position and size and reports the item's own implicit size.
 */
#include "QuickFlowLayout.h"

#include "HeaderFigures.h"
#include "Kit/QuickBinding.h"

namespace baylark {

QuickFlowLayout::QuickFlowLayout(QQuickItem *parent) : QQuickItem(parent) {}

void QuickFlowLayout::setSpacing(double value) {
  if (assignProperty(this, spacing_, value, &QuickFlowLayout::spacingChanged))
    polish();
}

void QuickFlowLayout::setLineSpacing(double value) {
  if (assignProperty(this, lineSpacing_, value, &QuickFlowLayout::lineSpacingChanged))
    polish();
}

void QuickFlowLayout::itemChange(ItemChange change, const ItemChangeData &data) {
  if (change == ItemChildAddedChange && data.item) {
    // Watches implicit sizes, not actual ones: updatePolish sets the actual sizes itself and would
    // otherwise ask for another pass.
    connect(data.item, &QQuickItem::implicitWidthChanged, this, &QQuickItem::polish);
    connect(data.item, &QQuickItem::implicitHeightChanged, this, &QQuickItem::polish);
    connect(data.item, &QQuickItem::visibleChanged, this, &QQuickItem::polish);
  }
  if (change == ItemChildAddedChange || change == ItemChildRemovedChange)
    polish();
  QQuickItem::itemChange(change, data);
}

void QuickFlowLayout::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) {
  QQuickItem::geometryChange(newGeometry, oldGeometry);
  // Height has no part in the wrapping, and it often follows the implicit height set below.
  if (newGeometry.width() != oldGeometry.width())
    polish();
}

void QuickFlowLayout::updatePolish() {
  std::vector<QQuickItem *> items;
  std::vector<FlowLayout::Size> sizes;
  for (QQuickItem *child : childItems()) {
    if (!child->isVisible())
      continue;
    items.push_back(child);
    sizes.push_back({child->implicitWidth(), child->implicitHeight()});
  }
  const FlowLayout flow{spacing_, lineSpacing_};
  const std::vector<FlowLayout::Point> points = flow.place(0, 0, width(), sizes);
  // Hidden children are in neither list, so the index matches item, size and point.
  for (size_t i = 0; i < items.size(); ++i) {
    items[i]->setPosition({points[i].x, points[i].y});
    items[i]->setSize({sizes[i].width, sizes[i].height});
  }
  // Without a width yet, the size is asked for with no limit and also becomes the implicit width.
  const FlowLayout::Size size =
      flow.sizeThatFits(width() > 0 ? std::optional(width()) : std::nullopt, sizes);
  setImplicitHeight(size.height);
  if (width() <= 0)
    setImplicitWidth(size.width);
}

} // namespace baylark
