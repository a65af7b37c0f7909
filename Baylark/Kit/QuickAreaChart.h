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

// What the kit's chart shows, handed from a presenter to the chart as one value: the points (x
// ascending) on a fixed scale, the value ticks with their labels and the dates with theirs.
struct AreaChartValues {
  Q_GADGET
  QML_VALUE_TYPE(areaChartValues)

public:
  QList<QPointF> points;
  ChartScale scale;
  QList<qreal> valueTicks;
  QStringList valueLabels;
  QList<qreal> dateTicks;
  QStringList dateLabels;
  bool operator==(const AreaChartValues &) const = default;
};

// The kit's chart: an area under a monotone line over a fixed scale, a hairline grid at the value
// ticks with their labels on the trailing edge, and date labels below. No interaction. `rise`
// (0…1) lifts the marks from the scale's floor to their values for the appear animation.
class QuickAreaChart : public QuickLookItem {
  Q_OBJECT
  QML_NAMED_ELEMENT(AreaChart)
  Q_PROPERTY(baylark::AreaChartValues values MEMBER values_ NOTIFY lookChanged)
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
  ChartScale scale() const { return values_.scale; }

private:
  AreaChartValues values_;
  QColor tint_ = Qt::black;
  QColor gridColor_ = QColor(0, 0, 0, 18);
  QColor labelColor_ = Qt::gray;
  QFont font_;
  qreal rise_ = 1;
};

} // namespace baylark
