#pragma once
#include <QAbstractTableModel>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>

#include "AppModel.h"
#include "Executor.h"
#include "ExplorePresenter.h"
#include "ListFigures.h"

namespace baylark {

// The list presentation's table: the children of the model's focus, read in place from the tree
// through ListRows (no copy of the rows into QML), one row per child and five columns. Every
// cell's text, icon, bar and chip comes from the figures; the order is the view's own and starts
// as size, largest first, each time the view (and with it this table) is created. It follows
// the focus, the tree after a removal and the categorizer after analysis. Main thread only; the
// name order of a big folder is prepared on the model's executor.
class ListTableModel : public QAbstractTableModel {
  Q_OBJECT
  QML_ELEMENT
  // The window's explore presenter; the view reads and drives its model.
  Q_PROPERTY(baylark::ExplorePresenter *presenter READ presenter WRITE setPresenter NOTIFY
                 presenterChanged)
  Q_PROPERTY(int sortColumn READ sortColumn NOTIFY orderChanged)
  Q_PROPERTY(bool sortAscending READ sortAscending NOTIFY orderChanged)
  // The row of the model's selection, -1 when it is not listed.
  Q_PROPERTY(int selectedRow READ selectedRow NOTIFY selectedRowChanged)
  Q_PROPERTY(double rowHeight READ rowHeight CONSTANT)

public:
  enum Role {
    NodeRole = Qt::UserRole + 1,
    NameRole,
    SymbolRole,
    CategoryRole, // of the badge: its raw value
    BarCategoryRole,
    SizeTextRole,
    ShareRole, // size / max(focus size, 1)
    FilesTextRole,
    ModifiedTextRole,
    SafetyRole, // "safe", "review", "keep" or ""
    SelectedRole,
    DirectoryRole,
  };

  explicit ListTableModel(QObject *parent = nullptr);

  ExplorePresenter *presenter() const { return presenter_; }
  void setPresenter(ExplorePresenter *presenter);
  AppModel *model() const { return model_; }
  const ListRows &rows() const { return rows_; }
  const ListOrder &order() const { return order_; }
  int sortColumn() const { return static_cast<int>(order_.primary().column); }
  bool sortAscending() const { return order_.primary().ascending; }
  int selectedRow() const;
  static double rowHeight() { return listRowHeight; }

  int rowCount(const QModelIndex &parent = {}) const override;
  int columnCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  // The header's click; nothing for the safety column.
  Q_INVOKABLE void clickHeader(int column);
  // The columns' widths in a table `width` wide.
  Q_INVOKABLE QVariantList columnWidths(double width) const;
  Q_INVOKABLE bool sortable(int column) const;
  // The header's cursor after Left (-1) or Right (1) from `column`: the next sortable column,
  // or `column` itself at the ends.
  Q_INVOKABLE int headerStep(int column, int direction) const;
  // A row's share bar in a cell `width` wide.
  Q_INVOKABLE double barWidth(int row, double width) const;
  Q_INVOKABLE void select(int row);
  // Double click and Return: zooms into a folder; nothing for a file.
  Q_INVOKABLE void open(int row);
  // The context menu of a row, -1 outside the rows: [{title, enabled, tooltip}].
  Q_INVOKABLE QVariantList menu(int row) const;
  Q_INVOKABLE void triggerMenu(int row, int item);
  // Up (-1) and Down (1): the next row in the shown order becomes the selection; the row it is
  // now in, or -1.
  Q_INVOKABLE int step(int delta);
  // Page Down (1) and Page Up (-1) in a list showing `shownHeight` points of rows: the row a page
  // further becomes the selection; the row it is now in, or -1.
  Q_INVOKABLE int page(int direction, double shownHeight);
  // End (1) and Home (-1): the last or first row becomes the selection; its row, or -1.
  Q_INVOKABLE int jump(int direction);
  // Where the rows start so that `row` shows whole in `shownHeight` points from `contentY`.
  Q_INVOKABLE double revealOffset(double contentY, double shownHeight, int row, bool centred) const;

signals:
  void presenterChanged();
  void orderChanged();
  void selectedRowChanged();
  // The rows were shown in a new order (a column chosen, or the names' order arrived).
  void reordered();

private:
  void setModel(AppModel *model);
  void rebuild();
  void applyOrder();
  void prepareNames();
  std::optional<int> nodeAt(int row) const;
  // The node becomes the selection: its row, or -1 for none.
  int selectRow(std::optional<int> node);

  QPointer<AppModel> model_;
  QPointer<ExplorePresenter> presenter_;
  ListRows rows_;
  ListOrder order_;
  std::optional<TaskHandle> namesTask_;
  int generation_ = 0;
  std::optional<int> selected_; // the selection last heard, to refresh its rows
  std::vector<QMetaObject::Connection> connections_;
};

// Folders with fewer children than this get their name order at once, on the main thread.
inline constexpr int namesInline = 20000;

} // namespace baylark
