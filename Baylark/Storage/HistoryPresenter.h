#pragma once
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>

#include "AppModel.h"
#include "HistoryListModel.h"
#include "Kit/QuickPlaceholder.h"

namespace baylark {

// The History screen for QML: one row per journal batch, newest first. The order is read off the
// main thread once the journal is open and again whenever the model's journal generation or its
// set of restoring batches moves, so a restore shows while the screen stays; each row is made
// from its batch only when the list shows it. Restore is the model's.
class HistoryPresenter : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The window makes one History presenter over its model")
  Q_PROPERTY(bool empty READ empty NOTIFY changed)
  Q_PROPERTY(baylark::Placeholder placeholder READ placeholder CONSTANT)
  Q_PROPERTY(QString restoreLabel READ restoreLabel CONSTANT)
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
  Q_PROPERTY(QString symbol READ symbol CONSTANT)
  Q_PROPERTY(QColor tint READ tint CONSTANT)
  Q_PROPERTY(QAbstractItemModel *rows READ rowModel CONSTANT)

public:
  explicit HistoryPresenter(AppModel &model, QObject *parent = nullptr);
  ~HistoryPresenter() override;

  // Once the order was read: a History with no batch.
  bool empty() const { return read_ && rows_.count() == 0; }
  Placeholder placeholder() const;
  QString restoreLabel() const;
  QString title() const;
  QString subtitle() const;
  QString symbol() const;
  QColor tint() const;
  HistoryListModel *rowModel() { return &rows_; }

  // Each time the screen is shown: the journal is read afresh.
  Q_INVOKABLE void appeared();
  Q_INVOKABLE void restore(const QString &batchID);

signals:
  void changed();

private:
  // Reads the order again off the main thread, while a view shows the rows.
  void reload();
  std::optional<HistoryRow> row(const std::string &id) const;
  TextContext text() const;

  QPointer<AppModel> model_;
  HistoryListModel rows_;
  bool read_ = false; // an order was read
  // The order asked for last: an older one that comes back later is dropped.
  std::shared_ptr<int> asked_ = std::make_shared<int>(0);
};

} // namespace baylark
