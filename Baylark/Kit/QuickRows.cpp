/*
 * Keeps a list of row maps in step with what `source_` computes and tells attached views the
 * difference. refresh() either marks the rows stale, when nobody listens, or diffs a new reading
 * into `rows_` through setRows(). The reading methods go through count(), which fills stale rows
 * first, so `rows_` is current before it is indexed.
 */
#include "Kit/QuickRows.h"

#include <QMetaMethod>
#include <QSet>

namespace baylark {

RowListModel::RowListModel(QList<QByteArray> roles, QByteArray keyRole,
                           std::function<QVariantList()> source, QObject *parent)
    : QAbstractListModel(parent), roles_(std::move(roles)), keyRole_(std::move(keyRole)),
      source_(std::move(source)) {}

bool RowListModel::isWatched() const {
  return isSignalConnected(QMetaMethod::fromSignal(&QAbstractItemModel::rowsInserted)) ||
         isSignalConnected(QMetaMethod::fromSignal(&QAbstractItemModel::modelReset)) ||
         isSignalConnected(QMetaMethod::fromSignal(&RowListModel::countChanged));
}

void RowListModel::readIfStale() const {
  if (!stale_)
    return;
  // Cleared before the call, so a `source_` that asks this model for its count gets the old rows
  // instead of recursing.
  stale_ = false;
  rows_ = source_();
}

void RowListModel::refresh() {
  if (!isWatched()) {
    stale_ = true;
    return;
  }
  readIfStale();
  setRows(source_());
}

QVariant RowListModel::keyOf(const QVariant &row, int position) const {
  if (keyRole_.isEmpty())
    return position;
  return row.toMap().value(QString::fromUtf8(keyRole_));
}

// Keys must be unique within a list. From a, b, c to a, c, d: b is removed at 1, c then matches at
// 1, and d is inserted at 2. Without a key role the keys are positions, so a shorter list only
// trims the tail.
void RowListModel::setRows(const QVariantList &rows) {
  const int before = count();
  // Rows whose key is gone leave first, from the end so the positions stay right.
  QSet<QString> kept;
  for (int i = 0; i < rows.size(); ++i)
    kept.insert(keyOf(rows[i], i).toString());
  for (int i = count() - 1; i >= 0; --i) {
    if (kept.contains(keyOf(rows_[i], i).toString()))
      continue;
    beginRemoveRows({}, i, i);
    rows_.removeAt(i);
    endRemoveRows();
  }
  // The rows that stay keep their order; new ones go in where the new list has them.
  for (int i = 0; i < rows.size(); ++i) {
    const QVariant key = keyOf(rows[i], i);
    if (i < count() && keyOf(rows_[i], i) == key) {
      if (rows_[i] != rows[i]) {
        rows_[i] = rows[i];
        emit dataChanged(index(i), index(i));
      }
      continue;
    }
    // A key found further down means the kept rows changed order: a, b becoming b, a finds b at 1
    // while placing 0. The reset takes the whole new list, so the loop ends there.
    bool moved = false;
    for (int j = i + 1; j < count() && !moved; ++j)
      moved = keyOf(rows_[j], j) == key;
    if (moved) {
      beginResetModel();
      rows_ = rows;
      endResetModel();
      break;
    }
    beginInsertRows({}, i, i);
    rows_.insert(i, rows[i]);
    endInsertRows();
  }
  if (count() != before)
    emit countChanged();
}

int RowListModel::count() const {
  readIfStale();
  return static_cast<int>(rows_.size());
}

QVariantMap RowListModel::get(int row) const {
  if (row < 0 || row >= count())
    return {};
  return rows_[row].toMap();
}

int RowListModel::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : count();
}

QVariant RowListModel::data(const QModelIndex &index, int role) const {
  // Roles count up from Qt::UserRole in the order of `roles_`, as in roleNames(); built-in roles
  // such as Qt::DisplayRole come out negative and give an empty value.
  const int at = role - Qt::UserRole;
  if (!index.isValid() || index.row() >= count() || at < 0 || at >= roles_.size())
    return {};
  return rows_[index.row()].toMap().value(QString::fromUtf8(roles_[at]));
}

QHash<int, QByteArray> RowListModel::roleNames() const {
  QHash<int, QByteArray> names;
  for (int i = 0; i < roles_.size(); ++i)
    names.insert(Qt::UserRole + i, roles_[i]);
  return names;
}

} // namespace baylark
