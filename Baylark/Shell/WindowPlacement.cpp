#include "WindowPlacement.h"

#include <algorithm>

namespace baylark::shell {

namespace {

// Where a span of `length` starting at `start` goes to lie in [low, low + room): moved in as far
// as needed; a span longer than the room starts at `low`, so its start stays reachable.
int keptInside(int start, int length, int low, int room) {
  if (length >= room)
    return low;
  return std::clamp(start, low, low + room - length);
}

int frameWidth(const FrameMargins &frame) { return frame.left + frame.right; }
int frameHeight(const FrameMargins &frame) { return frame.top + frame.bottom; }

// The window of `size` whose frame starts at `outer`, moved into the area.
QRect placedInside(QPoint outer, QSize size, const QRect &area, const FrameMargins &frame) {
  const int x = keptInside(outer.x(), size.width() + frameWidth(frame), area.left(), area.width());
  const int y =
      keptInside(outer.y(), size.height() + frameHeight(frame), area.top(), area.height());
  return {QPoint(x + frame.left, y + frame.top), size};
}

} // namespace

QRect firstWindowGeometry(QSize wanted, QSize minimum, const QRect &area,
                          const FrameMargins &frame) {
  const QSize room(area.width() - frameWidth(frame), area.height() - frameHeight(frame));
  const QSize size(std::max(minimum.width(), std::min(wanted.width(), room.width())),
                   std::max(minimum.height(), std::min(wanted.height(), room.height())));
  const QPoint outer(area.left() + (room.width() - size.width()) / 2,
                     area.top() + (room.height() - size.height()) / 2);
  return placedInside(outer, size, area, frame);
}

QRect centredOn(const QRect &owner, QSize size, const QRect &area, const FrameMargins &frame) {
  const QPoint outer(owner.left() + (owner.width() - size.width() - frameWidth(frame)) / 2,
                     owner.top() + (owner.height() - size.height() - frameHeight(frame)) / 2);
  return placedInside(outer, size, area, frame);
}

QRect keptInArea(const QRect &geometry, const QRect &area, const FrameMargins &frame) {
  return placedInside(geometry.topLeft() - QPoint(frame.left, frame.top), geometry.size(), area,
                      frame);
}

QRect panelAt(QPoint point, QSize size, const QRect &area, int margin) {
  const QRect inner = area.adjusted(margin, margin, -margin, -margin);
  return {QPoint(keptInside(point.x(), size.width(), inner.left(), inner.width()),
                 keptInside(point.y(), size.height(), inner.top(), inner.height())),
          size};
}

} // namespace baylark::shell
