#pragma once
#include <QColor>
#include <QFont>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <vector>

#include "Kit/ChartGeometry.h"
#include "Kit/QuickLookItem.h"

namespace baylark {

// The path of a monotone curve as the painter draws it; the widget's sparkline draws with it too.
QPainterPath curvePainterPath(const std::vector<CurvePoint> &points,
                              const std::vector<CurveSegment> &segments);

// The kit's chart: an area under a monotone line over a fixed scale, a hairline grid at the value
// ticks with their labels on the trailing edge, and date labels below. No interaction. `rise`
// (0…1) lifts the marks from the scale's floor to their values for the appear animation.
class QuickAreaChart : public QuickLookItem {
  Q_OBJECT
  QML_NAMED_ELEMENT(AreaChart)
  Q_PROPERTY(QList<QPointF> points MEMBER points_ NOTIFY lookChanged)
  Q_PROPERTY(qreal xLower MEMBER xLower_ NOTIFY lookChanged)
  Q_PROPERTY(qreal xUpper MEMBER xUpper_ NOTIFY lookChanged)
  Q_PROPERTY(qreal yLower MEMBER yLower_ NOTIFY lookChanged)
  Q_PROPERTY(qreal yUpper MEMBER yUpper_ NOTIFY lookChanged)
  Q_PROPERTY(QList<qreal> valueTicks MEMBER valueTicks_ NOTIFY lookChanged)
  Q_PROPERTY(QStringList valueLabels MEMBER valueLabels_ NOTIFY lookChanged)
  Q_PROPERTY(QList<qreal> dateTicks MEMBER dateTicks_ NOTIFY lookChanged)
  Q_PROPERTY(QStringList dateLabels MEMBER dateLabels_ NOTIFY lookChanged)
  Q_PROPERTY(QColor tint MEMBER tint_ NOTIFY lookChanged)
  Q_PROPERTY(QColor gridColor MEMBER gridColor_ NOTIFY lookChanged)
  Q_PROPERTY(QColor labelColor MEMBER labelColor_ NOTIFY lookChanged)
  Q_PROPERTY(QFont font MEMBER font_ NOTIFY lookChanged)
  Q_PROPERTY(qreal rise MEMBER rise_ NOTIFY lookChanged)

public:
  explicit QuickAreaChart(QQuickItem *parent = nullptr);
  void paint(QPainter *painter) override;

  // Where the plot lies in this item's current size and font.
  PlotArea plotArea() const;
  ChartScale scale() const { return {xLower_, xUpper_, yLower_, yUpper_}; }

private:
  QList<QPointF> points_;
  qreal xLower_ = 0, xUpper_ = 1, yLower_ = 0, yUpper_ = 1;
  QList<qreal> valueTicks_;
  QStringList valueLabels_;
  QList<qreal> dateTicks_;
  QStringList dateLabels_;
  QColor tint_ = Qt::black;
  QColor gridColor_ = QColor(0, 0, 0, 18);
  QColor labelColor_ = Qt::gray;
  QFont font_;
  qreal rise_ = 1;
};

} // namespace baylark
