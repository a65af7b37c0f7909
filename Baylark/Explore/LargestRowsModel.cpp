/*
 * Feeds the largest items of the focused folder to a Qt view as a list model. Binding an AppModel
 * connects its change signals to refresh, which rebuilds rows and header together, and data then
 * answers from those stored rows without going back to the tree. Clicks travel the other way,
 * through select, which sets the AppModel's selection.
 */
#include "LargestRowsModel.h"

#include "Kit/QuickBinding.h"

namespace baylark {

LargestRowsModel::LargestRowsModel(QObject *parent) : QAbstractListModel(parent) {}

void LargestRowsModel::setModel(AppModel *model) {
  // When rebind reports false, nothing is reconnected, announced or rebuilt.
  if (!rebind(model_, model, connections_))
    return;
  emit modelChanged();
  if (model) {
    const auto again = [this] { refresh(); };
    connections_ = {connect(model, &AppModel::treeChanged, this, again),
                    connect(model, &AppModel::focusChanged, this, again),
                    connect(model, &AppModel::categorizerChanged, this, again)};
  }
  // Runs for a null model too, which empties the rows and the header.
  refresh();
}

void LargestRowsModel::refresh() {
  // Rows change only between the begin and end of the reset, so views drop their old indexes. The
  // header is a property outside the rows, hence the separate rowsChanged afterwards.
  beginResetModel();
  const bool shown = model_ && model_->tree() && model_->isCurrentNode(model_->focus());
  rows_ = shown ? largestRows(*model_->tree(), model_->categorizer().get(), model_->focus())
                : std::vector<LargestRow>{};
  header_ = shown ? QString::fromStdString(
                        largestHeader(model_->displayName(model_->focus()).toStdString()))
                  : QString();
  endResetModel();
  emit rowsChanged();
}

int LargestRowsModel::rowCount(const QModelIndex &parent) const {
  // A flat list: a valid parent is a row, and rows have no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant LargestRowsModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size()))
    return {};
  const LargestRow &row = rows_[static_cast<size_t>(index.row())];
  switch (role) {
  case NodeRole:
    return row.node;
  case Qt::DisplayRole:
  case NameRole:
    return QString::fromStdString(row.name);
  case SizeRole:
    return QString::fromStdString(row.size);
  case SymbolRole:
    return QString::fromStdString(row.icon.symbol);
  case CategoryRole:
    return QString::fromStdString(std::string(rawValue(row.icon.category)));
  case ShareRole:
    return row.share;
  default:
    return {};
  }
}

QHash<int, QByteArray> LargestRowsModel::roleNames() const {
  return {{NodeRole, "node"},     {NameRole, "name"},         {SizeRole, "size"},
          {SymbolRole, "symbol"}, {CategoryRole, "category"}, {ShareRole, "share"}};
}

void LargestRowsModel::select(int row) {
  if (!model_ || row < 0 || row >= static_cast<int>(rows_.size()))
    return;
  const int node = rows_[static_cast<size_t>(row)].node;
  // The node is checked again at the click, because the stored row may name one that is no longer
  // current.
  if (model_->isCurrentNode(node))
    model_->setSelection(node);
}

} // namespace baylark
