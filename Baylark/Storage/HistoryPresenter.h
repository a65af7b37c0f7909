#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "AppModel.h"
#include "Kit/QuickPlaceholder.h"
#include "Kit/QuickRows.h"

namespace baylark {

// The History screen for QML: one row per journal batch, newest first, read again from the
// journal's locked copy whenever the model's journal generation or its set of restoring batches
// moves, so a restore shows while the screen stays. Restore is the model's.
class HistoryPresenter : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The window makes one History presenter over its model")
  Q_PROPERTY(bool empty READ empty NOTIFY changed)
  Q_PROPERTY(baylark::Placeholder placeholder READ placeholder CONSTANT)
  Q_PROPERTY(QString restoreLabel READ restoreLabel CONSTANT)
  Q_PROPERTY(QAbstractItemModel *rows READ rowModel CONSTANT)

public:
  explicit HistoryPresenter(AppModel &model, QObject *parent = nullptr);

  bool empty() const { return rows_.count() == 0; }
  Placeholder placeholder() const;
  QString restoreLabel() const;
  RowListModel *rowModel() { return &rows_; }

  // Each time the screen is shown: the journal is read afresh.
  Q_INVOKABLE void appeared();
  Q_INVOKABLE void restore(const QString &batchID);

signals:
  void changed();

private:
  void reload();
  QVariantList rows() const;
  TextContext text() const;

  QPointer<AppModel> model_;
  RowListModel rows_;
};

} // namespace baylark
