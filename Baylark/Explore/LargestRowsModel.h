#pragma once
#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <vector>

#include "AppModel.h"
#include "RingsFigures.h"

namespace baylark {

// The list beside the rings: the focus's largest items (at most nine) with their header, read
// from largestRows whenever the tree, the focus or the categorizer changes. A row's click
// selects its node.
class LargestRowsModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(baylark::AppModel *model READ model WRITE setModel NOTIFY modelChanged)
  Q_PROPERTY(QString header READ header NOTIFY rowsChanged)

public:
  enum Role {
    NodeRole = Qt::UserRole + 1,
    NameRole,
    SizeRole,
    SymbolRole,
    CategoryRole,
    ShareRole
  };

  explicit LargestRowsModel(QObject *parent = nullptr);
  AppModel *model() const { return model_; }
  void setModel(AppModel *model);
  QString header() const { return header_; }

  int rowCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  Q_INVOKABLE void select(int row);

signals:
  void modelChanged();
  void rowsChanged();

private:
  void refresh();

  QPointer<AppModel> model_;
  std::vector<LargestRow> rows_;
  QString header_;
  std::vector<QMetaObject::Connection> connections_;
};

} // namespace baylark
