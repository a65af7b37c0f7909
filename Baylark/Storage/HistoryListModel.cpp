/*
 * Serves History's rows to QML and makes each one only when it is asked for. data(), get() and
 * actionableRow() all go through row(), which looks in made_ first and calls makeRow_ on a miss.
 * setOrder() and rowsChanged() empty made_, so a batch that reads differently is made afresh, and
 * then tell the views what has changed.
 */
#include "HistoryListModel.h"

#include <QMetaMethod>
#include <algorithm>

#include "Kit/QtText.h"

namespace baylark {

namespace {

// A new role needs a case in field() and a name in roleNames() too.
enum Role {
  batchRole = Qt::UserRole + 1,
  summaryRole,
  namesRole,
  commandsRole,
  dateRole,
  stateRole,
  stateTextRole,
  notRestoredRole,
  restoringRole,
  showsRestoreRole,
};

const char *stateName(HistoryRow::State state) {
  switch (state) {
  case HistoryRow::State::byTool:
    return "byTool";
  case HistoryRow::State::restored:
    return "restored";
  case HistoryRow::State::restorable:
    break;
  }
  return "restorable";
}

QVariant field(const HistoryRow &row, int role) {
  switch (role) {
  case batchRole:
    return q(row.id);
  case summaryRole:
    return q(row.summary);
  case namesRole:
    return q(row.names);
  case commandsRole:
    return q(row.commands);
  case dateRole:
    return q(row.date);
  case stateRole:
    return QString::fromLatin1(stateName(row.state));
  case stateTextRole:
    return q(row.stateText);
  case notRestoredRole:
    return q(row.notRestored);
  case restoringRole:
    return row.restoring;
  case showsRestoreRole:
    return row.showsRestore;
  default:
    return {};
  }
}

// A few screens of rows: enough for a view scrolled back and forth, little beside the journal.
constexpr size_t madeRowLimit = 512;

} // namespace

HistoryListModel::HistoryListModel(MakeRow makeRow, QObject *parent)
    : QAbstractListModel(parent), makeRow_(std::move(makeRow)) {}

// Asks Qt for live connections instead of counting views; a binding on count alone is enough.
bool HistoryListModel::isWatched() const {
  return isSignalConnected(QMetaMethod::fromSignal(&QAbstractItemModel::rowsInserted)) ||
         isSignalConnected(QMetaMethod::fromSignal(&QAbstractItemModel::modelReset)) ||
         isSignalConnected(QMetaMethod::fromSignal(&HistoryListModel::countChanged));
}

void HistoryListModel::setOrder(std::vector<std::string> order) {
  const size_t before = order_.size();
  made_.clear();
  // The usual change: batches recorded since, on top of the rows that were there.
  const bool grownOnTop =
      order.size() >= before &&
      std::equal(order_.begin(), order_.end(), order.end() - static_cast<ptrdiff_t>(before));
  // With b, a shown and d, c, b, a coming in, the last two ids match and rows 0 to 1 are inserted.
  // An empty list also counts as grown, so its first fill is an insert, not a reset.
  if (grownOnTop) {
    const size_t added = order.size() - before;
    if (added > 0) {
      beginInsertRows({}, 0, static_cast<int>(added) - 1);
      order_ = std::move(order);
      endInsertRows();
      emit countChanged();
    }
    // The rows already there may read differently even when the order is the same, so this runs
    // with or without an insert.
    rowsChanged();
    return;
  }
  beginResetModel();
  order_ = std::move(order);
  endResetModel();
  if (order_.size() != before)
    emit countChanged();
}

void HistoryListModel::rowsChanged() {
  made_.clear();
  if (!order_.empty())
    emit dataChanged(index(0), index(count() - 1));
}

// The pointer lasts only until made_ is next cleared, which a later row() call can do, so read it
// at once.
const HistoryRow *HistoryListModel::row(int index) const {
  if (index < 0 || index >= count())
    return nullptr;
  const std::string &id = order_[static_cast<size_t>(index)];
  if (const auto found = made_.find(id); found != made_.end())
    return &found->second;
  // A batch gone since the order was read shows as an empty row until the next order comes.
  HistoryRow made;
  // The blank row keeps showsRestore false, so no Restore is offered for a batch that is gone.
  if (std::optional<HistoryRow> recorded = makeRow_(id))
    made = std::move(*recorded);
  else
    made.id = id;
  // Emptied before the insert, so the row returned is in the store: after 512 rows the next one
  // stands there alone. id refers into order_, so clearing does not touch it.
  if (made_.size() >= madeRowLimit)
    made_.clear();
  return &made_.emplace(id, std::move(made)).first->second;
}

QVariantMap HistoryListModel::get(int index) const {
  QVariantMap map;
  if (const HistoryRow *made = row(index)) {
    const QHash<int, QByteArray> roles = roleNames();
    for (auto role = roles.begin(); role != roles.end(); ++role)
      map.insert(QString::fromUtf8(role.value()), field(*made, role.key()));
  }
  return map;
}

int HistoryListModel::actionableRow(int current, int most) const {
  const auto acts = [this](int index) {
    const HistoryRow *made = row(index);
    return made && made->showsRestore;
  };
  if (current < 0 || current >= count())
    current = 0;
  if (acts(current))
    return current;
  // If current is row 7 without Restore and row 2 is the first with it, this returns 2; an empty
  // list falls through to 0.
  for (int index = 0; index < std::min(count(), most); ++index)
    if (acts(index))
      return index;
  return current;
}

int HistoryListModel::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : count();
}

QVariant HistoryListModel::data(const QModelIndex &index, int role) const {
  const HistoryRow *made = index.isValid() ? row(index.row()) : nullptr;
  return made ? field(*made, role) : QVariant();
}

QHash<int, QByteArray> HistoryListModel::roleNames() const {
  return {{batchRole, "batch"},         {summaryRole, "summary"},
          {namesRole, "names"},         {commandsRole, "commands"},
          {dateRole, "date"},           {stateRole, "state"},
          {stateTextRole, "stateText"}, {notRestoredRole, "notRestored"},
          {restoringRole, "restoring"}, {showsRestoreRole, "showsRestore"}};
}

} // namespace baylark
