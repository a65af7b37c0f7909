#pragma once
#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QVariantList>
#include <QVariantMap>
#include <functional>

namespace baylark {

// The rows a view repeats, for QML: each row a QVariantMap whose keys are the roles a delegate
// takes as required properties (every row carries every role). A presenter gives the function
// that computes its rows as plain values and calls refresh() when they may have changed. While
// a view shows the model, refresh() reads the rows at once and tells the view only what
// changed, so the delegates of rows that stay keep their own state (hover, a running
// animation); while none does, the rows are read when next asked for. Rows are told apart by the
// value of `keyRole` when given (a node, an id), else by position. Main thread.
class RowListModel final : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
  RowListModel(QList<QByteArray> roles, QByteArray keyRole, std::function<QVariantList()> source,
               QObject *parent = nullptr);

  void refresh();
  int count() const;
  // One row as a map; empty out of range.
  Q_INVOKABLE QVariantMap get(int row) const;

  int rowCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

signals:
  void countChanged();

private:
  bool isWatched() const;
  void readIfStale() const;
  // Replaces the rows: rows gone are removed, new ones inserted, changed ones updated in place;
  // a new order of the rows that stay resets the model.
  void setRows(const QVariantList &rows);
  QVariant keyOf(const QVariant &row, int position) const;

  QList<QByteArray> roles_;
  QByteArray keyRole_;
  std::function<QVariantList()> source_;
  mutable QVariantList rows_;
  mutable bool stale_ = true;
};

} // namespace baylark
