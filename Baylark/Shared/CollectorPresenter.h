#pragma once
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "AppModel.h"
#include "Kit/QuickRows.h"

namespace baylark {

// What the Collector bar, the review sheet and the flight layer show wherever a screen offers
// the Collector (explore, the category screens, Downloads Cleanup), read from the one AppModel
// through the pure figures; and every action they take, handed to the model. The window makes
// one for its model and hands it to each of those views. It holds no state of its own except the
// collected count it last saw (for the bump). The rows a view repeats are list models
// (collectorIcons, reviewRows, flights); the same rows as plain values come from the methods of
// those names.
class CollectorPresenter : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The window makes one Collector presenter over its model")

  Q_PROPERTY(int collectedCount READ collectedCount NOTIFY collectorChanged)
  Q_PROPERTY(QString collectedCountText READ collectedCountText NOTIFY collectorChanged)
  Q_PROPERTY(QString collectedBytesText READ collectedBytesText NOTIFY collectorChanged)
  Q_PROPERTY(QAbstractItemModel *collectorIcons READ collectorIconRows CONSTANT)
  Q_PROPERTY(bool showReview READ showReview NOTIFY collectorChanged)
  Q_PROPERTY(QString reviewTitle READ reviewTitle NOTIFY collectorChanged)
  Q_PROPERTY(QString freeButtonText READ freeButtonText NOTIFY collectorChanged)
  Q_PROPERTY(QString permanentWarning READ permanentWarning NOTIFY collectorChanged)
  Q_PROPERTY(QString goalNote READ goalNote NOTIFY collectorChanged)
  Q_PROPERTY(bool hasTree READ hasTree NOTIFY collectorChanged)
  // Where the Collector bar stands in the window; empty while it does not.
  Q_PROPERTY(QRectF collectorFrame READ collectorFrame NOTIFY flightsChanged)
  Q_PROPERTY(QAbstractItemModel *reviewRows READ reviewRowModel CONSTANT)
  Q_PROPERTY(bool canFreeUp READ canFreeUp NOTIFY collectorChanged)
  // Why nothing can be freed now, said beside the free-up buttons; empty while removals run.
  Q_PROPERTY(QString refusedReason READ refusedReason NOTIFY collectorChanged)

  Q_PROPERTY(QAbstractItemModel *flights READ flightRows CONSTANT)

public:
  explicit CollectorPresenter(AppModel &model, QObject *parent = nullptr);

  int collectedCount() const;
  QString collectedCountText() const;
  QString collectedBytesText() const;
  QVariantList collectorIcons() const;
  RowListModel *collectorIconRows() { return &collectorIconRows_; }
  bool showReview() const;
  QString reviewTitle() const;
  QString freeButtonText() const;
  QString permanentWarning() const;
  QString goalNote() const;
  bool hasTree() const;
  QVariantList reviewRows() const;
  RowListModel *reviewRowModel() { return &reviewRows_; }
  bool canFreeUp() const;
  QString refusedReason() const;
  // The settings window, where the notice of why nothing can be removed stands.
  Q_INVOKABLE void openSettings() { emit settingsRequested(); }

  QVariantList flights() const;
  RowListModel *flightRows() { return &flightRows_; }
  // The flight paths in a layer whose frame in the window is `layer`.
  Q_INVOKABLE QVariantMap flightPath(const QVariant &flight, const QRectF &layer) const;
  Q_INVOKABLE QPointF flightPosition(const QVariantMap &path, double t) const;
  Q_INVOKABLE double flightScale(double t) const;
  Q_INVOKABLE double flightOpacity(double t) const;
  Q_INVOKABLE double flightProgress(double seconds) const;

  // Adds or takes out; the model refuses to add an item a keep rule claims.
  Q_INVOKABLE void collect(int node);
  Q_INVOKABLE void openReview();
  Q_INVOKABLE void closeReview();
  // The review sheet's button and Return: the model frees the Collector, only when freeing is
  // possible (something of the current tree collected, no removal running).
  Q_INVOKABLE bool freeUp();
  QRectF collectorFrame() const;
  Q_INVOKABLE void setCollectorFrame(const QRectF &frame);
  Q_INVOKABLE void clearCollectorFrame();

signals:
  void collectorChanged();
  void flightsChanged();
  // The Collector grew: the bar enlarges for a moment (once per change).
  void bumped();
  // The settings window is asked for (the window opens it).
  void settingsRequested();

private:
  void watchCollector();
  QString pathText(int node) const;
  std::vector<int> currentCollector() const;

  QPointer<AppModel> model_;
  size_t lastCount_ = 0;
  RowListModel collectorIconRows_;
  RowListModel reviewRows_;
  RowListModel flightRows_;
};

} // namespace baylark
