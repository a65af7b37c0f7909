/*
 * Presents a drawn Qt Quick item to assistive technology as a group with one child per cell.
 * installGroupAccessibility registers a class name, and from then on Qt's accessibility lookup
 * reaches groupFactory, which wraps matching items in a GroupAccessible. That object makes a
 * GroupCellAccessible for a cell when child is asked for it. Neither stores cell data: both ask
 * the item again on each query, so cells are matched by id, and a vanished item or cell gives
 * empty answers.
 */
#include "Kit/QuickAccessibleGroup.h"

#include <QQuickWindow>
#include <mutex>
#include <optional>
#include <set>

namespace baylark {

namespace {

// Guards the set in groupClasses, which installGroupAccessibility writes and groupFactory reads.
std::mutex classesLock;
std::set<QString> &groupClasses() {
  static std::set<QString> classes;
  return classes;
}

// AccessibleGroup is no QObject, so a dynamic_cast has to cross from the item to it; the result is
// null for an item that is not a group.
const AccessibleGroup *groupOf(const QQuickItem *item) {
  return dynamic_cast<const AccessibleGroup *>(item);
}
AccessibleGroup *groupOf(QQuickItem *item) { return dynamic_cast<AccessibleGroup *>(item); }

// Returning null for an unregistered class lets Qt try its other factories. The lock covers just
// the lookup and is released before the interface is built.
QAccessibleInterface *groupFactory(const QString &className, QObject *object) {
  {
    std::lock_guard lock(classesLock);
    if (!groupClasses().count(className))
      return nullptr;
  }
  auto *item = qobject_cast<QQuickItem *>(object);
  return item && groupOf(item) ? new GroupAccessible(item) : nullptr;
}

// The cells of an item; none while it is being destroyed (no longer a group then).
std::vector<AccessibleGroup::Cell> cellsOf(const QQuickItem *item) {
  const AccessibleGroup *group = item ? groupOf(item) : nullptr;
  return group ? group->groupCells() : std::vector<AccessibleGroup::Cell>{};
}

// The cell `id` in the item's description, if it is shown.
std::optional<AccessibleGroup::Cell> cellOf(const QQuickItem *item, int id) {
  const AccessibleGroup *group = item ? groupOf(item) : nullptr;
  if (!group)
    return std::nullopt;
  for (const AccessibleGroup::Cell &cell : group->groupCells())
    if (cell.id == id)
      return cell;
  return std::nullopt;
}

} // namespace

void tellAssistiveTechnology(QObject *group, QAccessible::Event kind) {
  if (!QAccessible::isActive())
    return;
  QAccessibleEvent event(group, kind);
  QAccessible::updateAccessibility(&event);
}

void installGroupAccessibility(const QMetaObject &itemClass) {
  static std::once_flag once;
  // The factory is installed once for all classes, while the set takes the name of each; inserting
  // a name twice changes nothing.
  std::call_once(once, [] { QAccessible::installFactory(groupFactory); });
  std::lock_guard lock(classesLock);
  groupClasses().insert(QString::fromLatin1(itemClass.className()));
}

GroupAccessible::GroupAccessible(QQuickItem *item) : QAccessibleObject(item) {}

// The cell interfaces live in Qt's accessibility cache, so they must be removed by id here or they
// would outlive their group.
GroupAccessible::~GroupAccessible() {
  for (const auto &[node, id] : cells_)
    QAccessible::deleteAccessibleInterface(id);
}

// The cast holds because the constructor takes nothing but a QQuickItem. The result is null once
// the item is destroyed, which is why callers check it.
QQuickItem *GroupAccessible::item() const { return static_cast<QQuickItem *>(object()); }

QAccessibleInterface *GroupAccessible::parent() const {
  const QQuickItem *view = item();
  if (!view)
    return nullptr;
  // The nearest item above that assistive technology knows, else the window.
  for (QQuickItem *up = view->parentItem(); up; up = up->parentItem())
    if (QAccessibleInterface *found = QAccessible::queryAccessibleInterface(up))
      return found;
  return view->window() ? QAccessible::queryAccessibleInterface(view->window()) : nullptr;
}

// The index is a position in the current cells, but interfaces are kept by cell id. If the ids
// change order from 7, 3 to 3, 7, child(0) returns the same interface that child(1) gave before.
QAccessibleInterface *GroupAccessible::child(int index) const {
  const QQuickItem *view = item();
  if (!view || index < 0)
    return nullptr;
  const auto cells = cellsOf(view);
  if (index >= int(cells.size()))
    return nullptr;
  const int node = cells[index].id;
  // Cells no longer shown are let go before a new one is handed out.
  for (auto it = cells_.begin(); it != cells_.end();) {
    const bool shown = std::any_of(cells.begin(), cells.end(),
                                   [&](const auto &cell) { return cell.id == it->first; });
    if (shown) {
      ++it;
      continue;
    }
    // This destroys the interface object, so a pointer handed out earlier for that cell must not
    // be used after this call.
    QAccessible::deleteAccessibleInterface(it->second);
    it = cells_.erase(it);
  }
  if (const auto found = cells_.find(node); found != cells_.end())
    return QAccessible::accessibleInterface(found->second);
  auto *cell = new GroupCellAccessible(const_cast<QQuickItem *>(view), node);
  // Registering hands the object to the cache and yields the id that is kept in cells_ to find or
  // delete it later.
  cells_[node] = QAccessible::registerAccessibleInterface(cell);
  return cell;
}

QAccessibleInterface *GroupAccessible::childAt(int x, int y) const {
  const QQuickItem *view = item();
  if (!view)
    return nullptr;
  // The query comes in screen coordinates, while the cell rectangles are in the item's own points.
  const QPointF local = view->mapFromGlobal(QPointF(x, y));
  const auto cells = cellsOf(view);
  // The smaller, nested cells come after the larger ones that hold them: look from the end.
  for (int i = int(cells.size()) - 1; i >= 0; --i)
    if (cells[i].rect.contains(local))
      return child(i);
  return nullptr;
}

int GroupAccessible::childCount() const {
  const QQuickItem *view = item();
  return view ? int(cellsOf(view).size()) : 0;
}

// Gives -1 for an interface that is not a cell and for a cell that is no longer shown.
int GroupAccessible::indexOfChild(const QAccessibleInterface *child) const {
  const auto *cell = dynamic_cast<const GroupCellAccessible *>(child);
  const QQuickItem *view = item();
  if (!cell || !view)
    return -1;
  const auto cells = cellsOf(view);
  for (int i = 0; i < int(cells.size()); ++i)
    if (cells[i].id == cell->node())
      return i;
  return -1;
}

QWindow *GroupAccessible::window() const {
  const QQuickItem *view = item();
  return view ? view->window() : nullptr;
}

QString GroupAccessible::text(QAccessible::Text kind) const {
  const AccessibleGroup *group = item() ? groupOf(item()) : nullptr;
  if (!group)
    return {};
  switch (kind) {
  case QAccessible::Name:
    return group->groupName();
  case QAccessible::Value:
    return group->groupValue();
  default:
    return {};
  }
}

QAccessible::Role GroupAccessible::role() const { return QAccessible::Grouping; }

QAccessible::State GroupAccessible::state() const {
  QAccessible::State state;
  const QQuickItem *view = item();
  if (!view || !view->isVisible())
    state.invisible = true;
  return state;
}

QRect GroupAccessible::rect() const {
  const QQuickItem *view = item();
  return view ? screenRect(QRectF(0, 0, view->width(), view->height())) : QRect();
}

void *GroupAccessible::interface_cast(QAccessible::InterfaceType type) {
  // The cast must come before the conversion to void*: with two base classes, the action part has
  // an address of its own, and the caller reads the pointer as that type.
  if (type == QAccessible::ActionInterface)
    return static_cast<QAccessibleActionInterface *>(this);
  return QAccessibleObject::interface_cast(type);
}

QStringList GroupAccessible::actionNames() const {
  const AccessibleGroup *group = item() ? groupOf(item()) : nullptr;
  return group ? group->groupActionNames() : QStringList();
}

void GroupAccessible::doAction(const QString &name) {
  AccessibleGroup *group = item() ? groupOf(item()) : nullptr;
  if (!group)
    return;
  // The group is told an index, so the name is looked up in the list actionNames offers; an
  // unknown name does nothing.
  const int index = int(group->groupActionNames().indexOf(name));
  if (index >= 0)
    group->performGroupAction(index);
}

QRect GroupAccessible::screenRect(const QRectF &local) const {
  const QQuickItem *view = item();
  if (!view)
    return {};
  const QPointF topLeft = view->mapToGlobal(local.topLeft());
  // Rounds outward so that the whole area is covered: x 10.4 with width 20.2 ends at 30.6 and
  // becomes 10 to 31, a width of 21.
  return QRectF(topLeft, local.size()).toAlignedRect();
}

GroupCellAccessible::GroupCellAccessible(QQuickItem *item, int id) : item_(item), id_(id) {}

// Becomes false as soon as the item is gone or its cells no longer include this id.
bool GroupCellAccessible::isValid() const { return cellOf(item_, id_).has_value(); }

QWindow *GroupCellAccessible::window() const { return item_ ? item_->window() : nullptr; }

QAccessibleInterface *GroupCellAccessible::parent() const {
  return item_ ? QAccessible::queryAccessibleInterface(item_.data()) : nullptr;
}

QString GroupCellAccessible::text(QAccessible::Text kind) const {
  if (kind != QAccessible::Name)
    return {};
  const auto cell = cellOf(item_, id_);
  return cell ? cell->label : QString();
}

QRect GroupCellAccessible::rect() const {
  const auto cell = cellOf(item_, id_);
  if (!cell)
    return {};
  const QPointF topLeft = item_->mapToGlobal(cell->rect.topLeft());
  return QRectF(topLeft, cell->rect.size()).toAlignedRect();
}

QAccessible::State GroupCellAccessible::state() const {
  QAccessible::State state;
  const auto cell = cellOf(item_, id_);
  // An assistive client may still hold a cell that has just disappeared; it is reported as
  // invisible, not as a selectable button.
  if (!cell) {
    state.invisible = true;
    return state;
  }
  state.selectable = true;
  state.selected = cell->selected;
  return state;
}

void *GroupCellAccessible::interface_cast(QAccessible::InterfaceType type) {
  if (type == QAccessible::ActionInterface)
    return static_cast<QAccessibleActionInterface *>(this);
  return nullptr;
}

QStringList GroupCellAccessible::actionNames() const {
  AccessibleGroup *group = item_ ? groupOf(item_.data()) : nullptr;
  // Press comes first and is not part of the group's own list. With the group actions A and B,
  // this offers press, A, B, yet doAction passes index 1 for B.
  return QStringList{pressAction()} + (group ? group->cellActionNames() : QStringList());
}

void GroupCellAccessible::doAction(const QString &name) {
  AccessibleGroup *group = item_ ? groupOf(item_.data()) : nullptr;
  if (!group)
    return;
  if (name == pressAction()) {
    group->pressCell(id_);
    return;
  }
  const int index = int(group->cellActionNames().indexOf(name));
  if (index >= 0)
    group->performCellAction(id_, index);
}

} // namespace baylark
