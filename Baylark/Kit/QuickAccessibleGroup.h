#pragma once
#include <QAccessibleActionInterface>
#include <QAccessibleObject>
#include <QPointer>
#include <QQuickItem>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <map>
#include <vector>

namespace baylark {

// A drawn view that assistive technology reads as one group of buttons: the map's cells, the
// rings' arcs. The item implements it; everything is read afresh on each query.
class AccessibleGroup {
public:
  struct Cell {
    int id = 0;  // a node index
    QRectF rect; // in the item's own points
    QString label;
    bool selected = false;
  };
  virtual ~AccessibleGroup() = default;
  virtual QString groupName() const = 0;
  virtual QString groupValue() const = 0;
  virtual std::vector<Cell> groupCells() const = 0;
  // Named actions of every cell beyond the default one (press).
  virtual QStringList cellActionNames() const { return {}; }
  virtual void pressCell(int id) = 0;
  virtual void performCellAction(int /*id*/, int /*index*/) {}
  // Named actions of the group itself (the rings' "Zoom Out").
  virtual QStringList groupActionNames() const { return {}; }
  virtual void performGroupAction(int /*index*/) {}
};

// Makes GroupAccessible the interface assistive technology gets for items of this class (a
// QQuickItem that is also an AccessibleGroup). Once per class; safe to call again.
void installGroupAccessibility(const QMetaObject &itemClass);
// Tells assistive technology, when any listens, of a change to the group (its cells reordered,
// its selection within).
void tellAssistiveTechnology(QObject *group, QAccessible::Event kind);

// The group: its name and value, its cells as children, their rectangles on the screen, and
// the group's own named actions.
class GroupAccessible final : public QAccessibleObject, public QAccessibleActionInterface {
public:
  explicit GroupAccessible(QQuickItem *item);
  ~GroupAccessible();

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
  void *interface_cast(QAccessible::InterfaceType type) override;

  QStringList actionNames() const override;
  void doAction(const QString &name) override;
  QStringList keyBindingsForAction(const QString &) const override { return {}; }

  QQuickItem *item() const;
  // A rectangle of the item (its own points) on the screen.
  QRect screenRect(const QRectF &local) const;

private:
  // One child interface per cell, made when first asked for and kept while the cell is shown;
  // the accessibility cache owns them.
  mutable std::map<int, QAccessible::Id> cells_;
};

// One cell: a button, selectable, selected when the view says so; not backed by an object.
class GroupCellAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
  GroupCellAccessible(QQuickItem *item, int id);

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

  int node() const { return id_; }

private:
  QPointer<QQuickItem> item_;
  int id_;
};

} // namespace baylark
