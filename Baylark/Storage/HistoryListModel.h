#pragma once
#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "HistoryFigures.h"

namespace baylark {

// History's rows for QML, one per journal batch in History's order. The model holds only the
// order (every batch's id); a row is made when a view asks for it, from that one batch, and kept
// until the rows change. So a History of 100,000 batches costs a view the rows it shows, not
// the whole journal. The roles are HistoryRow's fields: batch (its id), summary, names,
// commands, date, state, stateText, notRestored, restoring and showsRestore. Main thread.
class HistoryListModel final : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
  // Makes the row of one batch, by its id; nothing when the batch is not there (any more).
  using MakeRow = std::function<std::optional<HistoryRow>(const std::string &id)>;
  explicit HistoryListModel(MakeRow makeRow, QObject *parent = nullptr);

  // Shows the batches of `order`, first row first. Batches added before the rows shown (a new
  // removal) are inserted, and the rows below keep their delegates; any other change of the
  // order resets the view. Every row is made again when next asked for.
  void setOrder(std::vector<std::string> order);
  // Every row may read differently (a restore ended, the restoring set moved): each is made
  // again when next asked for.
  void rowsChanged();
  // Whether a view shows the rows.
  bool isWatched() const;

  int count() const { return static_cast<int>(order_.size()); }
  // One row as a map; empty out of range.
  Q_INVOKABLE QVariantMap get(int row) const;
  // Where the keys land when the list takes them: `current` when Return acts on that row
  // (Restore shows), else the newest row where it does among the first `most` (each row looked
  // at is made on the main thread), else `current` (0 when it is out of range).
  Q_INVOKABLE int actionableRow(int current, int most = 100) const;

  int rowCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

signals:
  void countChanged();

private:
  const HistoryRow *row(int index) const;

  MakeRow makeRow_;
  std::vector<std::string> order_;
  // The rows made since the rows last changed; dropped whole when it grows past a few screens.
  mutable std::unordered_map<std::string, HistoryRow> made_;
};

} // namespace baylark
