/*
 * Shows the children of the model's focused node as a Qt table for QML. The model's signals lead
 * to rebuild, which re-reads the rows from the tree, ranks the names at once or as a task on the
 * executor, and sorts by the view's own order. Calls from QML go the other way: a row number
 * passes through nodeAt to become a node, and the node goes to the model. A new selection then
 * comes back through the model's signal, which refreshes the rows concerned. The generation
 * counter ties a background result to the rows it was computed for.
 */
#include "ListTableModel.h"

#include <algorithm>

#include "Bytes.h"
#include "Kit/PathDisplay.h"
#include "Kit/QtText.h"
#include "Kit/QuickBinding.h"
#include "Kit/Wording.h"

namespace baylark {

ListTableModel::ListTableModel(QObject *parent) : QAbstractTableModel(parent) {}

// The model is taken from the presenter at this moment, and only when the assignment reports a
// change.
void ListTableModel::setPresenter(ExplorePresenter *presenter) {
  if (assignProperty(this, presenter_, presenter, &ListTableModel::presenterChanged))
    setModel(presenter ? presenter->appModel() : nullptr);
}

void ListTableModel::setModel(AppModel *model) {
  if (!rebind(model_, model, connections_))
    return;
  if (model) {
    // These three signals can change which nodes are listed or what their cells say, so the whole
    // table is reset. A selection change touches two rows at most and is handled apart.
    const auto rebuildRows = [this] { rebuild(); };
    connections_ = {
        connect(model, &AppModel::treeChanged, this, rebuildRows),
        connect(model, &AppModel::focusChanged, this, rebuildRows),
        // A removal hands over a new categorizer after it marked the tree.
        connect(model, &AppModel::categorizerChanged, this, rebuildRows),
        connect(model, &AppModel::selectionChanged, this,
                [this] {
                  // Takes a node, not a row, because sorting moves rows while nodes keep their
                  // numbers. A node that is not listed has no row and is passed over. Naming just
                  // SelectedRole spares the views from reading the other roles again.
                  const auto changed = [this](std::optional<int> node) {
                    const auto row = node ? rows_.row(*node) : std::nullopt;
                    if (row)
                      emit dataChanged(index(*row, 0), index(*row, columnCount() - 1),
                                       {SelectedRole});
                  };
                  // The model already holds the new selection here, so selected_ is the one record
                  // of which row must lose its mark. Refresh that row first, then overwrite the
                  // record and refresh the new row. Swapping these steps would leave the old row
                  // drawn as selected.
                  changed(selected_);
                  selected_ = model_->selection();
                  changed(selected_);
                  emit selectedRowChanged();
                }),
    };
  }
  rebuild();
}

void ListTableModel::rebuild() {
  // Cancelling may come too late for a task that has already finished its work, so the generation
  // is raised as well and its late result is dropped.
  if (namesTask_)
    namesTask_->cancel();
  namesTask_.reset();
  ++generation_;
  // Qt requires this before the rows change; views must not read the table again until
  // endResetModel.
  beginResetModel();
  const bool shown = model_ && model_->tree() && model_->isCurrentNode(model_->focus());
  rows_ = shown ? ListRows(model_->tree(), model_->focus()) : ListRows();
  // Read anew so that the next selection change refreshes the row that is marked now, not one from
  // before the reset.
  selected_ = model_ ? model_->selection() : std::nullopt;
  // Ranks are set before the sort so that an order by name is right when first shown. A folder of
  // exactly 20000 children is still ranked here; 20001 go to the executor.
  if (rows_.count() <= namesInline)
    rows_.setNameRanks(nameRanks(*rows_.tree(), rows_.children()));
  rows_.sort(order_);
  endResetModel();
  emit selectedRowChanged();
  // A big folder is shown first without name ranks; prepareNames supplies them later and sorts
  // again if the order needs them.
  if (!rows_.hasNameRanks())
    prepareNames();
}

// Hands the ranking to the executor with its own copies of the tree handle and the child list, so
// the work never touches rows_, which a rebuild may replace meanwhile.
void ListTableModel::prepareNames() {
  if (!model_ || !model_->env().executor)
    return;
  const auto tree = rows_.tree();
  const std::vector<int> children = rows_.children();
  const int generation = generation_;
  // The table may be destroyed before the task ends; a QPointer turns null then, where a plain
  // pointer would dangle.
  QPointer<ListTableModel> self = this;
  namesTask_ = model_->env().executor->run(
      TaskPriority::userInitiated,
      [tree, children](const CancelToken &token) {
        return nameRanks(*tree, children, token.test());
      },
      [self, generation](std::vector<int> ranks) {
        // Ranks belong to one list of children. If the task began in generation 4 and a rebuild
        // has made it 5, they are dropped.
        if (!self || self->generation_ != generation)
          return;
        self->namesTask_.reset();
        self->rows_.setNameRanks(std::move(ranks));
        // With an order that ignores names the rows stay put, and the ranks wait for a later click
        // on the header.
        if (self->order_.usesNames())
          self->applyOrder();
      });
}

// Reports a layout change instead of a reset, since the same nodes stay listed and only their rows
// differ. The selected node is unchanged too, but its row number may not be, hence the signal for
// it.
void ListTableModel::applyOrder() {
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  rows_.sort(order_);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
  emit selectedRowChanged();
  emit reordered();
}

// Gives -1 both without a selection and when the selected node is not among the listed children.
int ListTableModel::selectedRow() const {
  if (!model_ || !model_->selection())
    return -1;
  return rows_.row(*model_->selection()).value_or(-1);
}

// The gate from row to node for everything QML asks about a row. Rows read from one tree mean
// nothing in another, so it gives none while the model's tree differs from the one behind rows_. A
// result also proves that model_ is set, which the callers rely on when they use it unchecked.
std::optional<int> ListTableModel::nodeAt(int row) const {
  if (row < 0 || row >= rows_.count() || !model_ || model_->tree() != rows_.tree())
    return std::nullopt;
  return rows_.node(row);
}

int ListTableModel::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : rows_.count();
}

int ListTableModel::columnCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : static_cast<int>(listColumns().size());
}

// The column plays no part: each cell of a row answers every role, and the delegate picks the one
// it shows. An invalid index has row -1 and gets an empty value from nodeAt's check.
QVariant ListTableModel::data(const QModelIndex &index, int role) const {
  const auto node = nodeAt(index.row());
  if (!node)
    return {};
  const ScanTree &tree = *rows_.tree();
  const Categorizer *categorizer = model_->categorizer().get();
  switch (role) {
  case NodeRole:
    return *node;
  case Qt::DisplayRole:
  case NameRole:
    return q(singleLine(tree.name(*node)));
  case SymbolRole:
    return q(nodeIcon(categorizer, *node, tree.isDirectory(*node)).symbol);
  case CategoryRole:
    return q(std::string(rawValue(nodeIcon(categorizer, *node, tree.isDirectory(*node)).category)));
  case BarCategoryRole:
    return q(std::string(rawValue(barCategory(categorizer, *node))));
  case SizeTextRole:
    return q(Bytes::format(tree.size(*node)));
  case ShareRole:
    return static_cast<double>(tree.size(*node)) / static_cast<double>(rows_.total());
  case FilesTextRole:
    // A negative count cast to unsigned would become huge, -1 turning into 18446744073709551615,
    // so it is raised to 0 first.
    return q(groupedCount(static_cast<uint64_t>(std::max(0, tree.node(*node).items))));
  case ModifiedTextRole:
    return q(relativeDate(static_cast<double>(tree.raw(*node).mtime),
                          model_->env().executor->wallClock()));
  case SafetyRole: {
    const auto safety = claimSafety(categorizer, *node);
    return safety ? q(std::string(rawValue(*safety))) : QString();
  }
  case SelectedRole:
    return model_->selection() == *node;
  case DirectoryRole:
    return tree.isDirectory(*node);
  default:
    return {};
  }
}

// A column without a title gives an empty string, while a section out of range gives an invalid
// value.
QVariant ListTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  const auto columns = listColumns();
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      section >= static_cast<int>(columns.size()))
    return {};
  return columns[section].title.empty() ? QString() : q(localized(columns[section].title));
}

// Delegates bind to these names, so renaming one here breaks the QML that uses it. The map
// replaces Qt's default one, which is why "display" is listed again.
QHash<int, QByteArray> ListTableModel::roleNames() const {
  return {{Qt::DisplayRole, "display"}, {NodeRole, "node"},
          {NameRole, "name"},           {SymbolRole, "symbol"},
          {CategoryRole, "category"},   {BarCategoryRole, "barCategory"},
          {SizeTextRole, "sizeText"},   {ShareRole, "share"},
          {FilesTextRole, "filesText"}, {ModifiedTextRole, "modifiedText"},
          {SafetyRole, "safety"},       {SelectedRole, "selected"},
          {DirectoryRole, "directory"}};
}

bool ListTableModel::sortable(int column) const {
  const auto columns = listColumns();
  return column >= 0 && column < static_cast<int>(columns.size()) && columns[column].column;
}

int ListTableModel::headerStep(int column, int direction) const {
  return headerCursorStep(column, direction).value_or(column);
}

// The sortable check comes first because it covers both the range and the column's optional sort
// key, which is dereferenced next.
void ListTableModel::clickHeader(int column) {
  if (!sortable(column))
    return;
  order_.click(*listColumns()[column].column);
  emit orderChanged();
  applyOrder();
}

QVariantList ListTableModel::columnWidths(double width) const {
  QVariantList widths;
  for (double w : listColumnWidths(width))
    widths.push_back(w);
  return widths;
}

double ListTableModel::barWidth(int row, double width) const {
  const auto node = nodeAt(row);
  return node ? shareBarWidth(width, rows_.tree()->size(*node), rows_.total()) : 0;
}

// Only tells the model; the row's mark changes when selectionChanged comes back.
void ListTableModel::select(int row) {
  if (const auto node = nodeAt(row))
    model_->select(*node);
}

void ListTableModel::open(int row) {
  if (const auto node = nodeAt(row))
    model_->zoomIn(*node);
}

// The position of an entry in this list is the item number triggerMenu expects, so both must pass
// the same arguments to listMenu.
QVariantList ListTableModel::menu(int row) const {
  const auto node = nodeAt(row);
  QVariantList items;
  if (!node)
    return items;
  const auto &collector = model_->collector();
  const bool collected = std::find(collector.begin(), collector.end(), *node) != collector.end();
  for (const ListMenuItem &item : listMenu(node, model_->removalVerdict(*node),
                                           claimSafety(model_->categorizer().get(), *node),
                                           collected, model_->mayCollect(*node)))
    items.push_back(QVariantMap{
        {"title", q(item.title)}, {"enabled", item.enabled}, {"tooltip", q(item.tooltip)}});
  return items;
}

// Builds the entries again instead of trusting what was shown, as the verdict or the collector may
// have changed while the menu was open. An entry that is now disabled does nothing.
void ListTableModel::triggerMenu(int row, int item) {
  const auto node = nodeAt(row);
  if (!node)
    return;
  const auto &collector = model_->collector();
  const bool collected = std::find(collector.begin(), collector.end(), *node) != collector.end();
  const auto items =
      listMenu(node, model_->removalVerdict(*node), claimSafety(model_->categorizer().get(), *node),
               collected, model_->mayCollect(*node));
  if (item < 0 || item >= static_cast<int>(items.size()) || !items[item].enabled)
    return;
  switch (items[item].action) {
  case ListMenuAction::trash:
    model_->askToTrash(*node);
    return;
  case ListMenuAction::collect:
    model_->collect(*node);
    return;
  case ListMenuAction::reveal:
    model_->revealInFileViewer(*node);
    return;
  }
}

int ListTableModel::step(int delta) {
  if (!model_ || model_->tree() != rows_.tree())
    return -1;
  return selectRow(steppedRow(rows_, model_->selection(), delta));
}

// A page is a step of several rows: with 10 rows to a page, direction -1 becomes step(-10).
// Direction 0 counts as down.
int ListTableModel::page(int direction, double shownHeight) {
  return step((direction < 0 ? -1 : 1) * listPageRows(shownHeight));
}

int ListTableModel::jump(int direction) {
  if (!model_ || model_->tree() != rows_.tree())
    return -1;
  return selectRow(endRow(rows_, direction));
}

// Callers must have checked model_ already, since it is used here without a test.
int ListTableModel::selectRow(std::optional<int> node) {
  if (!node)
    return -1;
  model_->select(*node);
  return rows_.row(*node).value_or(-1);
}

double ListTableModel::revealOffset(double contentY, double shownHeight, int row,
                                    bool centred) const {
  return revealedRowOffset(contentY, shownHeight, row, rows_.count(), centred);
}

} // namespace baylark
