#pragma once
#include <QMouseEvent>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <functional>

#include "Kit/TapPair.h"

namespace baylark {

// The left button's clicks on a drawn view, through TapPair: a release becomes a tap once the
// double-click interval passed without a second click, and a double click wins. Every event
// handed in is accepted.
class QuickTaps {
public:
  // A release: `tap` runs later with its point, unless a double click comes first or the item
  // is gone. Nothing without a scheduler.
  void release(QQuickItem *item, QMouseEvent *event, const TapPair::Scheduler &scheduler,
               double interval, std::function<void(QPointF)> tap) {
    event->accept();
    if (event->button() != Qt::LeftButton)
      return;
    QPointer<QQuickItem> guard(item);
    const QPointF point = event->position();
    pair_.release(scheduler, interval, [guard, point, tap = std::move(tap)] {
      if (guard)
        tap(point);
    });
  }
  // A double click: true for the left button, once the waiting tap was dropped.
  bool doubleClick(QMouseEvent *event) {
    event->accept();
    if (event->button() != Qt::LeftButton)
      return false;
    pair_.doubleClick();
    return true;
  }

private:
  TapPair pair_;
};

} // namespace baylark
