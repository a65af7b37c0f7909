#pragma once
#include <QColor>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "StorageProvider.h"
#include "StorageWidgetFigures.h"

namespace baylark::widget {

// One entry as the views show it: every text, colour and figure, computed in C++.
class StorageWidgetModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the widget's window")
  Q_PROPERTY(Shown layout READ layout NOTIFY changed)
  Q_PROPERTY(bool dark READ dark NOTIFY changed)
  Q_PROPERTY(bool fullColor READ fullColor NOTIFY changed)
  Q_PROPERTY(double usedFraction READ usedFraction NOTIFY changed)
  Q_PROPERTY(QString percentText READ percentText NOTIFY changed)
  Q_PROPERTY(QString freeText READ freeText NOTIFY changed)
  Q_PROPERTY(QString trendText READ trendText NOTIFY changed)
  Q_PROPERTY(QString trendSymbol READ trendSymbol NOTIFY changed)
  Q_PROPERTY(QColor trendColor READ trendColor NOTIFY changed)
  Q_PROPERTY(bool reclaimableShown READ reclaimableShown NOTIFY changed)
  Q_PROPERTY(QString reclaimableText READ reclaimableText NOTIFY changed)
  Q_PROPERTY(bool growerShown READ growerShown NOTIFY changed)
  Q_PROPERTY(QString growerName READ growerName NOTIFY changed)
  Q_PROPERTY(QString growerWeekText READ growerWeekText NOTIFY changed)
  Q_PROPERTY(QString growerShortText READ growerShortText NOTIFY changed)
  // Flattened unit coordinates: points as x, y pairs; segments as c1x, c1y, c2x, c2y, x, y.
  Q_PROPERTY(QVariantList sparkPoints READ sparkPoints NOTIFY changed)
  Q_PROPERTY(QVariantList sparkSegments READ sparkSegments NOTIFY changed)
  Q_PROPERTY(QColor blue READ blue CONSTANT)
  Q_PROPERTY(QColor violet READ violet CONSTANT)
  Q_PROPERTY(QColor green READ green NOTIFY changed)
  Q_PROPERTY(QColor amber READ amber NOTIFY changed)
  Q_PROPERTY(QColor primary READ primary NOTIFY changed)
  Q_PROPERTY(QColor secondary READ secondary NOTIFY changed)
  Q_PROPERTY(QColor background READ background NOTIFY changed)
  Q_PROPERTY(QColor backgroundTint READ backgroundTint NOTIFY changed)

public:
  // The view the entry takes: small or medium with a snapshot, else the empty one, narrow or wide.
  enum class Shown { Small, Medium, EmptyNarrow, EmptyWide };
  Q_ENUM(Shown)

  explicit StorageWidgetModel(Family family, QObject *parent = nullptr);

  void setEntry(const StorageEntry &entry);
  void setDark(bool dark);
  const StorageEntry &entry() const { return entry_; }

  // The short form of the grower row is used unless the full one fits whole.
  Q_INVOKABLE bool growerFits(double fullWidth, double availableWidth) const;
  // The tap on the widget.
  Q_INVOKABLE void activate();

  Shown layout() const;
  bool dark() const { return dark_; }
  bool fullColor() const { return true; } // no desktop tints the widget
  double usedFraction() const;
  QString percentText() const;
  QString freeText() const;
  QString trendText() const;
  QString trendSymbol() const;
  QColor trendColor() const;
  bool reclaimableShown() const;
  QString reclaimableText() const;
  bool growerShown() const;
  QString growerName() const;
  QString growerWeekText() const;
  QString growerShortText() const;
  QVariantList sparkPoints() const;
  QVariantList sparkSegments() const;
  QColor blue() const;
  QColor violet() const;
  QColor green() const;
  QColor amber() const;
  QColor primary() const;
  QColor secondary() const;
  QColor background() const;
  QColor backgroundTint() const;

  static QColor color(const Rgb &rgb, double opacity = 1);

signals:
  void changed();
  void activated();

private:
  // The 30-day chart of the snapshot; nothing without one.
  std::optional<SparklinePlot> sparkline() const;

  Family family_;
  bool dark_ = false;
  StorageEntry entry_;
};

} // namespace baylark::widget
