#pragma once
#include <QAccessibleActionInterface>
#include <QAccessibleObject>
#include <QPointer>
#include <map>

namespace baylark {

class TreemapView;

// The map for assistive technology: one container ("Storage map", valued with the focused
// folder's name) whose children are the view's interactive cells (at most 150), each a button
// labelled with the item's status line, selected when it is the model's selection, whose
// default action selects it and whose named actions zoom, collect, ask to trash and reveal.
// Everything shown is read from the view's accessibility description on each query.
class TreemapAccessible final : public QAccessibleObject {
public:
  explicit TreemapAccessible(TreemapView *view);
  ~TreemapAccessible();

  QAccessibleInterface *parent() const override;
  QAccessibleInterface *child(int index) const override;
  QAccessibleInterface *childAt(int x, int y) const override;
  int childCount() const override;
  int indexOfChild(const QAccessibleInterface *child) const override;
  QWindow *window() const override;
  QString text(QAccessible::Text kind) const override;
  QAccessible::Role role() const override;
  QAccessible::State state() const override;
  QRect rect() const override;

  TreemapView *view() const;
  // A rectangle of the map (its own points) on the screen.
  QRect screenRect(const QRectF &local) const;

private:
  // One child interface per node, made when first asked for and kept while the cell is shown;
  // the accessibility cache owns them.
  mutable std::map<int, QAccessible::Id> cells_;
};

// One cell of the map; not backed by an object of its own.
class TreemapCellAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
  TreemapCellAccessible(TreemapView *view, int node);

  bool isValid() const override;
  QObject *object() const override { return nullptr; }
  QWindow *window() const override;
  QAccessibleInterface *parent() const override;
  QAccessibleInterface *child(int) const override { return nullptr; }
  QAccessibleInterface *childAt(int, int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface *) const override { return -1; }
  QString text(QAccessible::Text kind) const override;
  void setText(QAccessible::Text, const QString &) override {}
  QRect rect() const override;
  QAccessible::Role role() const override { return QAccessible::Button; }
  QAccessible::State state() const override;
  void *interface_cast(QAccessible::InterfaceType type) override;

  QStringList actionNames() const override;
  void doAction(const QString &name) override;
  QStringList keyBindingsForAction(const QString &) const override { return {}; }

  int node() const { return node_; }

private:
  QPointer<TreemapView> view_;
  int node_;
};

// Makes the map's interfaces the ones assistive technology gets; once per process.
void installTreemapAccessibility();

} // namespace baylark
