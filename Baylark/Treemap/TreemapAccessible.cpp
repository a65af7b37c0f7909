#include "TreemapAccessible.h"

#include <QQuickWindow>
#include <mutex>

#include "TreemapView.h"

namespace baylark {

namespace {

QAccessibleInterface *treemapFactory(const QString &className, QObject *object) {
  if (className != QLatin1String(TreemapView::staticMetaObject.className()))
    return nullptr;
  auto *view = qobject_cast<TreemapView *>(object);
  return view ? new TreemapAccessible(view) : nullptr;
}

// The cell of `node` in the view's description, if it is shown.
std::optional<TreemapView::AccessibleCell> cellOf(const TreemapView *view, int node) {
  if (!view)
    return std::nullopt;
  for (const TreemapView::AccessibleCell &cell : view->accessibilityCells())
    if (cell.node == node)
      return cell;
  return std::nullopt;
}

} // namespace

void installTreemapAccessibility() {
  static std::once_flag once;
  std::call_once(once, [] { QAccessible::installFactory(treemapFactory); });
}

TreemapAccessible::TreemapAccessible(TreemapView *view) : QAccessibleObject(view) {}

TreemapAccessible::~TreemapAccessible() {
  for (const auto &[node, id] : cells_)
    QAccessible::deleteAccessibleInterface(id);
}

TreemapView *TreemapAccessible::view() const { return static_cast<TreemapView *>(object()); }

QAccessibleInterface *TreemapAccessible::parent() const {
  const TreemapView *map = view();
  if (!map)
    return nullptr;
  // The nearest item above that assistive technology knows, else the window.
  for (QQuickItem *up = map->parentItem(); up; up = up->parentItem())
    if (QAccessibleInterface *found = QAccessible::queryAccessibleInterface(up))
      return found;
  return map->window() ? QAccessible::queryAccessibleInterface(map->window()) : nullptr;
}

QAccessibleInterface *TreemapAccessible::child(int index) const {
  const TreemapView *map = view();
  if (!map || index < 0)
    return nullptr;
  const auto cells = map->accessibilityCells();
  if (index >= int(cells.size()))
    return nullptr;
  const int node = cells[index].node;
  // Cells no longer shown are let go before a new one is handed out.
  for (auto it = cells_.begin(); it != cells_.end();) {
    const bool shown = std::any_of(cells.begin(), cells.end(),
                                   [&](const auto &cell) { return cell.node == it->first; });
    if (shown) {
      ++it;
      continue;
    }
    QAccessible::deleteAccessibleInterface(it->second);
    it = cells_.erase(it);
  }
  if (const auto found = cells_.find(node); found != cells_.end())
    return QAccessible::accessibleInterface(found->second);
  auto *cell = new TreemapCellAccessible(const_cast<TreemapView *>(map), node);
  cells_[node] = QAccessible::registerAccessibleInterface(cell);
  return cell;
}

QAccessibleInterface *TreemapAccessible::childAt(int x, int y) const {
  const TreemapView *map = view();
  if (!map)
    return nullptr;
  const QPointF local = map->mapFromGlobal(QPointF(x, y));
  const auto cells = map->accessibilityCells();
  // The smaller, nested cells come after the larger ones that hold them: look from the end.
  for (int i = int(cells.size()) - 1; i >= 0; --i)
    if (cells[i].rect.contains(local))
      return child(i);
  return nullptr;
}

int TreemapAccessible::childCount() const {
  const TreemapView *map = view();
  return map ? int(map->accessibilityCells().size()) : 0;
}

int TreemapAccessible::indexOfChild(const QAccessibleInterface *child) const {
  const auto *cell = dynamic_cast<const TreemapCellAccessible *>(child);
  const TreemapView *map = view();
  if (!cell || !map)
    return -1;
  const auto cells = map->accessibilityCells();
  for (int i = 0; i < int(cells.size()); ++i)
    if (cells[i].node == cell->node())
      return i;
  return -1;
}

QWindow *TreemapAccessible::window() const {
  const TreemapView *map = view();
  return map ? map->window() : nullptr;
}

QString TreemapAccessible::text(QAccessible::Text kind) const {
  const TreemapView *map = view();
  if (!map)
    return {};
  switch (kind) {
  case QAccessible::Name:
    return TreemapView::accessibleName();
  case QAccessible::Value:
    return map->accessibleValue();
  default:
    return {};
  }
}

QAccessible::Role TreemapAccessible::role() const { return QAccessible::Grouping; }

QAccessible::State TreemapAccessible::state() const {
  QAccessible::State state;
  const TreemapView *map = view();
  if (!map || !map->isVisible())
    state.invisible = true;
  return state;
}

QRect TreemapAccessible::rect() const {
  const TreemapView *map = view();
  return map ? screenRect(QRectF(0, 0, map->width(), map->height())) : QRect();
}

QRect TreemapAccessible::screenRect(const QRectF &local) const {
  const TreemapView *map = view();
  if (!map)
    return {};
  const QPointF topLeft = map->mapToGlobal(local.topLeft());
  return QRectF(topLeft, local.size()).toAlignedRect();
}

TreemapCellAccessible::TreemapCellAccessible(TreemapView *view, int node)
    : view_(view), node_(node) {}

bool TreemapCellAccessible::isValid() const { return cellOf(view_, node_).has_value(); }

QWindow *TreemapCellAccessible::window() const { return view_ ? view_->window() : nullptr; }

QAccessibleInterface *TreemapCellAccessible::parent() const {
  return view_ ? QAccessible::queryAccessibleInterface(view_.data()) : nullptr;
}

QString TreemapCellAccessible::text(QAccessible::Text kind) const {
  if (kind != QAccessible::Name)
    return {};
  const auto cell = cellOf(view_, node_);
  return cell ? cell->label : QString();
}

QRect TreemapCellAccessible::rect() const {
  const auto cell = cellOf(view_, node_);
  if (!cell)
    return {};
  const QPointF topLeft = view_->mapToGlobal(cell->rect.topLeft());
  return QRectF(topLeft, cell->rect.size()).toAlignedRect();
}

QAccessible::State TreemapCellAccessible::state() const {
  QAccessible::State state;
  const auto cell = cellOf(view_, node_);
  if (!cell) {
    state.invisible = true;
    return state;
  }
  state.selectable = true;
  state.selected = cell->selected;
  return state;
}

void *TreemapCellAccessible::interface_cast(QAccessible::InterfaceType type) {
  if (type == QAccessible::ActionInterface)
    return static_cast<QAccessibleActionInterface *>(this);
  return nullptr;
}

QStringList TreemapCellAccessible::actionNames() const {
  return QStringList{pressAction()} + TreemapView::accessibilityActionNames();
}

void TreemapCellAccessible::doAction(const QString &name) {
  if (!view_)
    return;
  if (name == pressAction()) {
    view_->performAccessibilityDefault(node_);
    return;
  }
  const int index = int(TreemapView::accessibilityActionNames().indexOf(name));
  if (index >= 0)
    view_->performAccessibilityAction(node_, index);
}

} // namespace baylark
