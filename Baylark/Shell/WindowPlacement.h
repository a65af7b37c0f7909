#pragma once
#include <QPoint>
#include <QRect>
#include <QSize>

namespace baylark::shell {

// Where the shell's windows open on a screen, as rectangles of the screen's coordinates. The
// area is the screen's available geometry (without the desktop's panels); `frame` is what the
// window manager adds around a window (title bar and borders), empty before it is known.

struct FrameMargins {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// The main window's first geometry: the wanted size where it fits the area with its frame, else
// as much of the area as there is, never below `minimum`; centred in the area.
QRect firstWindowGeometry(QSize wanted, QSize minimum, const QRect &area,
                          const FrameMargins &frame = {});

// A window of `size` centred on the frame of `owner`, then moved (not resized) so that it lies in
// the area as far as it can: a window larger than the area keeps its top-left corner inside.
QRect centredOn(const QRect &owner, QSize size, const QRect &area, const FrameMargins &frame = {});

// The window moved (not resized) so that it lies in the area with its frame as far as it can.
QRect keptInArea(const QRect &geometry, const QRect &area, const FrameMargins &frame = {});

// A panel of `size` opened at `point` (the pointer), kept in the area and `margin` points clear
// of its edges, as a desktop's own tray panels stand off the screen's edge.
inline constexpr int panelMargin = 8;
QRect panelAt(QPoint point, QSize size, const QRect &area, int margin = panelMargin);

} // namespace baylark::shell
