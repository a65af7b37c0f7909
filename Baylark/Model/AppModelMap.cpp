/*
 * Drives the treemap: finds the cell under a point, moves the focus and the selection, and puts
 * nodes into words. Changes of focus set the zoom origin, focus and selection before asking for an
 * animated relayout, and the arrow keys and reveal() are built on those same steps. Nodes are
 * plain indices into tree_, so public entry points that read the tree check them with
 * isCurrentNode() first.
 */
#include <algorithm>

#include "AppModel.h"
#include "Bytes.h"
#include "Kit/DisplayNames.h"

namespace baylark {

namespace {

// The platform's rectangle test: minimum edges inside, maximum edges outside.
bool contains(const TreemapRect &rect, QPointF point) {
  // Half-open, so cells sharing an edge never both claim it: with one cell spanning x 0 to 100 and
  // the next 100 to 200, x = 100 belongs to the second.
  return point.x() >= rect.minX() && point.x() < rect.maxX() && point.y() >= rect.minY() &&
         point.y() < rect.maxY();
}

QRectF toRect(const TreemapRect &rect) { return {rect.x, rect.y, rect.width, rect.height}; }

bool endsWith(const std::string &text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

void AppModel::resizeMap(QSizeF size) {
  // A NaN side compares false and is ignored with the small ones.
  if (!(size.width() > 10 && size.height() > 10))
    return;
  // The same size reported again costs no layout.
  if (sameValue(size, mapSize_))
    return;
  setMapSize(size);
  relayout(false);
}

std::optional<int> AppModel::nodeAtPoint(QPointF point) const {
  // Nested cells come after their container, so the last hit is the innermost one.
  for (auto it = cells_.rbegin(); it != cells_.rend(); ++it)
    if (contains(it->rect, point))
      return it->node;
  return std::nullopt;
}

void AppModel::zoomIn(int node) {
  if (!isCurrentNode(node) || !tree_->isDirectory(node) || node == focus_)
    return;
  // Looked up before relayout(), while cells_ still holds the layout the zoom starts from. A node
  // without a cell there zooms with no origin.
  const auto cell = std::find_if(cells_.begin(), cells_.end(),
                                 [&](const TreemapCell &c) { return c.node == node; });
  setZoomOrigin(cell == cells_.end() ? std::nullopt : std::optional<QRectF>(toRect(cell->rect)));
  setFocus(node);
  setSelection(std::nullopt);
  relayout(true);
}

void AppModel::zoomOut() {
  if (!isCurrentNode(focus_))
    return;
  const auto parent = tree_->parent(focus_);
  if (!parent)
    return;
  // Kept because setFocus() overwrites focus_; the folder just left becomes the selection in its
  // parent.
  const int old = focus_;
  setFocus(*parent);
  setSelection(old);
  setZoomOrigin(std::nullopt);
  relayout(true);
}

void AppModel::focusNode(int node) {
  if (node == focus_)
    return;
  // Without a tree the fields still change (the layout keeps its cells); with one, only its
  // own nodes can become the focus.
  if (tree_ && !isCurrentNode(node))
    return;
  setZoomOrigin(std::nullopt);
  setFocus(node);
  setSelection(std::nullopt);
  relayout(true);
}

// Climbs from the focus to the root, then reverses, so the root comes first and the focus last.
std::vector<int> AppModel::focusPath() const {
  if (!isCurrentNode(focus_))
    return {};
  std::vector<int> path{focus_};
  for (auto up = tree_->parent(focus_); up; up = tree_->parent(*up))
    path.push_back(*up);
  std::reverse(path.begin(), path.end());
  return path;
}

void AppModel::moveSelection(MoveDirection direction) {
  if (!tree_)
    return;
  int current;
  if (selection_ && isCurrentNode(*selection_)) {
    current = *selection_;
  } else {
    if (!isCurrentNode(focus_))
      return;
    const std::vector<int> children = tree_->sortedChildren(focus_);
    if (children.empty())
      return;
    // For Up and Down this child merely stands in for a selection: Up finds the focus as its
    // parent and zooms out, while Down goes into it if it is a directory.
    current = children.front();
    // The first Left or Right picks the largest child, where the keys' walk starts.
    if (direction == MoveDirection::left || direction == MoveDirection::right) {
      // The first child is the largest, so when it has size 0 there is nothing of any size to
      // select.
      if (tree_->size(current) > 0)
        setSelection(current);
      return;
    }
  }
  switch (direction) {
  case MoveDirection::left:
  case MoveDirection::right: {
    const auto parent = tree_->parent(current);
    if (!parent)
      return;
    std::vector<int> visible = tree_->sortedChildren(*parent);
    // Empty siblings are stepped over. A current node that is itself empty drops out too, and the
    // search below then ends the move.
    std::erase_if(visible, [&](int child) { return tree_->size(child) == 0; });
    const auto it = std::find(visible.begin(), visible.end(), current);
    if (it == visible.end())
      return;
    // The ends hold instead of wrapping: with three siblings, Right from index 2 gives min(3, 2) =
    // 2, and Left from index 0 gives max(-1, 0) = 0.
    const long i = it - visible.begin();
    const long count = static_cast<long>(visible.size());
    const long target =
        direction == MoveDirection::left ? std::max(i - 1, 0L) : std::min(i + 1, count - 1);
    const int sibling = visible[target];
    setSelection(sibling);
    // The selection may lie deeper than the focus's own children. The focus then moves to its
    // parent, and since focusNode() clears the selection, the sibling is selected a second time.
    if (*parent != focus_) {
      focusNode(*parent);
      setSelection(sibling);
    }
    return;
  }
  case MoveDirection::up: {
    const auto parent = tree_->parent(current);
    // A parent that is the root or the focus itself is not selected; the view zooms out, which
    // does nothing once the focus has no parent.
    if (!parent || *parent == 0 || *parent == focus_) {
      zoomOut();
      return;
    }
    setSelection(*parent);
    return;
  }
  case MoveDirection::down: {
    if (!tree_->isDirectory(current))
      return;
    const std::vector<int> children = tree_->sortedChildren(current);
    const auto child =
        std::find_if(children.begin(), children.end(), [&](int c) { return tree_->size(c) != 0; });
    if (child == children.end())
      return;
    // Zooming clears the selection, so the child is selected afterwards. When current is already
    // the focus, zoomIn() returns early and only the selection moves.
    zoomIn(current);
    setSelection(*child);
    return;
  }
  }
}

void AppModel::reveal(int node) {
  // A hit removed before its row went (a click racing the removal) selects nothing.
  if (!isCurrentNode(node) || tree_->isRemoved(node))
    return;
  setSearch(QString());
  setScreen(Screen::Kind::explore);
  if (viewMode_ != ViewMode::map)
    setViewMode(ViewMode::map);
  // The root has no parent and falls back to node 0, itself. The selection comes last because a
  // change of focus clears it.
  focusNode(tree_->parent(node).value_or(0));
  setSelection(node);
}

void AppModel::revealInFileViewer(int node) const {
  if (!isCurrentNode(node) || !env_.desktop.revealInFileViewer)
    return;
  env_.desktop.revealInFileViewer(tree_->path(node));
}

void AppModel::toggleQuickLook() {
  if (!tree_ || !selection_ || !isCurrentNode(*selection_))
    return;
  // Asking again for the previewed item closes the preview; with another item selected, the
  // preview switches to that one.
  if (quickLookURL_ && *quickLookURL_ == fileURL(*selection_))
    closePreview();
  else
    preview(*selection_);
}

// Reads tree_ unchecked, so the node must already be known to be current; both callers test that
// first.
QUrl AppModel::fileURL(int node) const {
  return QUrl::fromLocalFile(QString::fromStdString(tree_->path(node)));
}

void AppModel::preview(int node) {
  if (isCurrentNode(node))
    setQuickLookURL(fileURL(node));
}

void AppModel::closePreview() { setQuickLookURL(std::nullopt); }

void AppModel::select(std::optional<int> node) { setSelection(node); }

void AppModel::hoverOver(std::optional<int> node) { setHover(node); }

void AppModel::showAs(ViewMode mode) { setViewMode(mode); }

void AppModel::placeMap(QRectF sceneFrame) { setMapGlobalFrame(sceneFrame); }

QString AppModel::displayName(int node) const {
  if (!isCurrentNode(node))
    return {};
  // Node 0 is the root of the scan and goes by the target's name.
  if (node == 0)
    return QString::fromStdString(target_.name);
  if (const auto found = insight(node); found && found->displayName)
    return QString::fromStdString(*found->displayName);
  return QString::fromStdString(tree_->name(node));
}

std::optional<ItemInsight> AppModel::insight(int node) const {
  if (!isCurrentNode(node))
    return std::nullopt;
  // Files are not looked up, except those named as applications, which the tree may hold as
  // something other than a directory.
  if (!tree_->isDirectory(node) && !endsWith(tree_->name(node), ".app"))
    return std::nullopt;
  ItemInsight found = insights_->insight(tree_->path(node));
  if (found.isEmpty())
    return std::nullopt;
  return found;
}

const std::vector<TreemapCell> &AppModel::interactiveCells() const {
  // Built on first use and reused until the memo is reset. It depends on cells_ and tree_, so a
  // change to either must clear it, which also ends the life of the returned reference.
  if (interactiveCellsMemo_)
    return *interactiveCellsMemo_;
  std::vector<TreemapCell> kept;
  if (tree_) {
    for (const TreemapCell &cell : cells_)
      if (cell.depth <= 1 && cell.rect.width >= 4 && cell.rect.height >= 4 &&
          isCurrentNode(cell.node))
        kept.push_back(cell);
    // Sorted before the cut, so the limit drops the smallest items; equal sizes keep their layout
    // order.
    std::stable_sort(kept.begin(), kept.end(), [&](const TreemapCell &a, const TreemapCell &b) {
      return tree_->size(a.node) > tree_->size(b.node);
    });
    if (kept.size() > static_cast<size_t>(interactiveCellLimit))
      kept.resize(interactiveCellLimit);
  }
  interactiveCellsMemo_ = std::move(kept);
  return *interactiveCellsMemo_;
}

QString AppModel::itemStatus(int node) const {
  if (!isCurrentNode(node))
    return {};
  const std::vector<std::string> languages = env_.user->preferredLanguages();
  const auto text = [&](const char *english) {
    return QString::fromStdString(localized(english, languages));
  };
  QStringList parts;
  parts << displayName(node);
  parts << QString::fromStdString(Bytes::format(tree_->size(node)));
  const StorageCategory category =
      categorizer_ ? categorizer_->dominantCategory(node) : StorageCategory::other;
  parts << QString::fromStdString(title(category, languages));
  if (tree_->isDirectory(node))
    parts << text("folder");
  // A claim can belong to another node than the one asked about; the safety wording is added only
  // where the claim is the node's own.
  if (categorizer_)
    if (const auto claim = categorizer_->claim(node); claim && claim->node == node) {
      switch (claim->rule.safety) {
      case Safety::safe:
        parts << text("safe to remove");
        break;
      case Safety::review:
        parts << text("review first");
        break;
      case Safety::keep:
        parts << text("your data");
        break;
      }
    }
  if (std::find(collector_.begin(), collector_.end(), node) != collector_.end())
    parts << text("in the Collector");
  return parts.join(QStringLiteral(", "));
}

} // namespace baylark
