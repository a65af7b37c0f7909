/*
 * Computes what a sortable table of a folder's children shows: column widths, row order, menu
 * entries, keyboard steps and scroll offsets. ListRows copies the sortable values out of the tree
 * once, then sorts by rearranging positions, so the copied columns stay put. Name order needs
 * ranks from nameRanks, handed over with setNameRanks and followed by another sort. Menu entries
 * are derived from the inspector's controls, which keeps both in agreement.
 */
#include "ListFigures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

#include "InspectorFigures.h"
#include "Kit/Wording.h"
#include "Text.h"

namespace baylark {

void ListOrder::click(ListColumn column) {
  // Reading the front is sound because the keys start with one entry, and the erase below is
  // followed by an insert. Each column appears at most once. From size, clicking name and then
  // items gives items, name, size.
  if (keys_.front().column == column) {
    keys_.front().ascending = !keys_.front().ascending;
    return;
  }
  std::erase_if(keys_, [column](const ListSortKey &key) { return key.column == column; });
  keys_.insert(keys_.begin(), {column, ascendingFirst(column)});
}

bool ListOrder::usesNames() const {
  // A name key counts at any place in the order, since even a later one needs ranks to settle
  // ties.
  return std::any_of(keys_.begin(), keys_.end(),
                     [](const ListSortKey &key) { return key.column == ListColumn::name; });
}

std::span<const ListColumnSpec> listColumns() {
  // The array is static, so the returned span stays valid after the call. listColumnWidths takes
  // the size column by its index 1, so the order here matters.
  static const std::array<ListColumnSpec, 5> columns{{
      {ListColumn::name, "Name", nameMinimum, nameMinimum, true},
      {ListColumn::size, "Size", 160, 220, false},
      {ListColumn::items, "Files", 70, 70, false},
      // "11 seconds ago" whole.
      {ListColumn::modified, "Modified", 130, 130, false},
      {std::nullopt, "", 110, 110, false},
  }};
  return columns;
}

std::optional<int> headerCursorStep(int column, int direction) {
  const auto columns = listColumns();
  const int count = static_cast<int>(columns.size());
  // Any direction that is not negative steps right. Right from the modified column meets the
  // untitled one, then the end, and gives none.
  const int stride = direction < 0 ? -1 : 1;
  for (int next = column + stride; next >= 0 && next < count; next += stride)
    if (columns[next].column)
      return next;
  return std::nullopt;
}

std::vector<double> listColumnWidths(double width) {
  const auto columns = listColumns();
  double fixed = 0;
  for (const ListColumnSpec &column : columns)
    if (!column.flexible && column.column != ListColumn::size)
      fixed += column.ideal;
  const ListColumnSpec &size = columns[1];
  // The fixed columns take 70 + 130 + 110 = 310. At width 700 size could have 250 and is held to
  // 220, leaving 170 for the name. At 600 size takes its minimum of 160 and the name its 140, 610
  // in all.
  const double sizeWidth = std::clamp(width - fixed - nameMinimum, size.minimum, size.ideal);
  std::vector<double> widths;
  for (const ListColumnSpec &column : columns) {
    if (column.flexible)
      widths.push_back(std::max(width - fixed - sizeWidth, nameMinimum));
    else if (column.column == ListColumn::size)
      widths.push_back(sizeWidth);
    else
      widths.push_back(column.ideal);
  }
  return widths;
}

int compareLowercasedNames(std::string_view a, std::string_view b) {
  return text::compareLowercasedRuns(a, b);
}

std::vector<int> nameRanks(const ScanTree &tree, const std::vector<int> &children,
                           const CancelTest &isCancelled) {
  const size_t n = children.size();
  // Lower-cased names packed in one buffer: one allocation for a million names.
  std::string buffer;
  // Offsets and lengths rather than views, because the buffer may move as it grows.
  std::vector<std::pair<uint32_t, uint32_t>> spans(n);
  for (size_t at = 0; at < n; ++at) {
    // Cancellation is polled once every 16384 names. The empty result does not fit a folder with
    // children, so setNameRanks ignores it.
    if (at % 16384 == 0 && cancelRequested(isCancelled))
      return {};
    const std::string lower = text::lowercased(tree.name(children[at]));
    spans[at] = {static_cast<uint32_t>(buffer.size()), static_cast<uint32_t>(lower.size())};
    buffer += lower;
  }
  const auto nameAt = [&](int at) {
    return std::string_view(buffer).substr(spans[at].first, spans[at].second);
  };
  std::vector<int> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    const int c = compareLowercasedNames(nameAt(a), nameAt(b));
    // Equal names fall back to their index, which makes the order the same on every run.
    return c != 0 ? c < 0 : a < b;
  });
  if (cancelRequested(isCancelled))
    return {};
  std::vector<int> ranks(n);
  int rank = 0;
  for (size_t k = 0; k < n; ++k) {
    // The rank rises only where the name changes: sorted names a, b, b, c get 0, 1, 1, 2. Writing
    // through order puts the ranks back in the order of the children.
    if (k > 0 && compareLowercasedNames(nameAt(order[k - 1]), nameAt(order[k])) != 0)
      ++rank;
    ranks[order[k]] = rank;
  }
  return ranks;
}

ListRows::ListRows(std::shared_ptr<const ScanTree> tree, int focus)
    : tree_(std::move(tree)), focus_(focus) {
  // Without a tree or with a focus out of range, the members keep their defaults: no rows and a
  // total of 1.
  if (!tree_ || focus < 0 || focus >= tree_->count())
    return;
  total_ = std::max<uint64_t>(tree_->size(focus), 1);
  const ScanTree::IndexRange range = tree_->childRange(focus);
  firstChild_ = range.lower;
  slot_.assign(static_cast<size_t>(range.size()), -1);
  children_ = tree_->sortedChildren(focus);
  // Removed children go before the arrays are sized, so the positions have no gaps and the slots
  // of removed nodes stay -1.
  std::erase_if(children_, [this](int child) { return tree_->isRemoved(child); });
  const size_t n = children_.size();
  sizes_.resize(n);
  items_.resize(n);
  modified_.resize(n);
  for (size_t at = 0; at < n; ++at) {
    const bl_node &record = tree_->raw(children_[at]);
    sizes_[at] = ScanTree::liveSize(record);
    // The count is loaded atomically but relaxed, so it promises no order with the other fields
    // read here.
    items_[at] = static_cast<int>(__atomic_load_n(&record.items, __ATOMIC_RELAXED));
    modified_[at] = record.mtime;
    slot_[static_cast<size_t>(children_[at] - firstChild_)] = static_cast<int>(at);
  }
  // Both permutations start as the identity, showing the children largest first until sort is
  // called.
  shown_.resize(n);
  std::iota(shown_.begin(), shown_.end(), 0);
  position_ = shown_;
}

std::optional<int> ListRows::row(int node) const {
  const int at = node - firstChild_;
  if (at < 0 || at >= static_cast<int>(slot_.size()) || slot_[static_cast<size_t>(at)] < 0)
    return std::nullopt;
  // Goes from node to slot, from slot to position among the children, and from there to the shown
  // row, without a search.
  return position_[static_cast<size_t>(slot_[static_cast<size_t>(at)])];
}

void ListRows::setNameRanks(std::vector<int> ranks) {
  if (ranks.size() == children_.size())
    names_ = std::move(ranks);
}

uint64_t ListRows::sortKey(const ListSortKey &key, int at) const {
  uint64_t value = 0;
  switch (key.column) {
  case ListColumn::name:
    // Needs ranks to be present; sort drops name keys while there are none.
    value = static_cast<uint64_t>(names_[at]);
    break;
  case ListColumn::size:
    value = sizes_[at];
    break;
  case ListColumn::items:
    value = static_cast<uint64_t>(static_cast<uint32_t>(items_[at]));
    break;
  case ListColumn::modified:
    // Signed seconds in unsigned order: the sign bit flipped.
    value = static_cast<uint64_t>(modified_[at]) ^ (uint64_t(1) << 63);
    break;
  }
  // Flipping all bits reverses unsigned order, so one ascending sort serves both directions: of 5
  // and 9, the complement of 9 is the smaller and comes first.
  return key.ascending ? value : ~value;
}

void ListRows::sort(const ListOrder &order) {
  std::vector<ListSortKey> keys;
  for (const ListSortKey &key : order.keys())
    if (key.column != ListColumn::name || !names_.empty())
      keys.push_back(key);
  // The first two keys packed beside each row sort in one contiguous pass; the size order of
  // the tree (the position) settles what they leave equal.
  struct Packed {
    uint64_t first, second;
    int at;
    bool operator<(const Packed &o) const {
      return first != o.first     ? first < o.first
             : second != o.second ? second < o.second
                                  : at < o.at;
    }
  };
  // Packs from the positions, not from the rows now shown, so the result does not depend on the
  // previous sort.
  std::vector<Packed> packed(shown_.size());
  for (size_t at = 0; at < packed.size(); ++at) {
    const int i = static_cast<int>(at);
    // A missing key is packed as 0 for each row, so it decides nothing and the position settles
    // the order.
    packed[at] = {keys.empty() ? 0 : sortKey(keys[0], i), keys.size() < 2 ? 0 : sortKey(keys[1], i),
                  i};
  }
  std::sort(packed.begin(), packed.end());
  // More keys: only rows the first two leave equal are ordered again, by all of them.
  if (keys.size() > 2) {
    const auto later = [&](const Packed &a, const Packed &b) {
      for (size_t k = 2; k < keys.size(); ++k) {
        const uint64_t x = sortKey(keys[k], a.at), y = sortKey(keys[k], b.at);
        if (x != y)
          return x < y;
      }
      return a.at < b.at;
    };
    // Walks the runs of rows equal in both packed keys. The rows of a run are adjacent after the
    // first sort, so each can be sorted in place without disturbing its neighbours.
    for (auto run = packed.begin(); run != packed.end();) {
      auto next = run + 1;
      while (next != packed.end() && next->first == run->first && next->second == run->second)
        ++next;
      if (next - run > 1)
        std::sort(run, next, later);
      run = next;
    }
  }
  for (size_t row = 0; row < packed.size(); ++row) {
    // The two arrays are inverses and must be written together, or node and row would disagree.
    shown_[row] = packed[row].at;
    position_[static_cast<size_t>(packed[row].at)] = static_cast<int>(row);
  }
}

double shareBarWidth(double width, uint64_t size, uint64_t total) {
  // A total of 0 is raised to 1 to avoid dividing by zero. A share of 1 in 1000 across 100 points
  // would be 0.1 and is drawn 2 wide.
  const double whole = static_cast<double>(std::max<uint64_t>(total, 1));
  return std::max(width * static_cast<double>(size) / whole, shareBarMinimum);
}

std::optional<Safety> claimSafety(const Categorizer *categorizer, int node) {
  if (!categorizer)
    return std::nullopt;
  if (const auto claim = categorizer->claim(node))
    return claim->rule.safety;
  return std::nullopt;
}

StorageCategory barCategory(const Categorizer *categorizer, int node) {
  return categorizer ? categorizer->dominantCategory(node) : StorageCategory::other;
}

std::vector<ListMenuItem> listMenu(std::optional<int> node, const Removal &verdict,
                                   std::optional<Safety> safety, bool collected, bool mayCollect) {
  if (!node)
    return {};
  // The folder flag is passed as false because it only affects the open or zoom control, which
  // this menu leaves out.
  const InspectorControls controls =
      inspectorControls(verdict, safety, collected, false, mayCollect);
  const auto reason = [](const InspectorControl &control, const std::string &fallback) {
    if (!control.disabled)
      return std::string();
    // A disabled control without a tooltip of its own takes the fallback, so the entry still gives
    // a reason.
    return control.tooltip.empty() ? fallback : control.tooltip;
  };
  // A tool's removal is named as the inspector names it; nothing else goes to the Trash.
  const std::string trashTitle =
      verdict.command() ? controls.primary.label + "\u2026" : localized("Move to Trash…");
  return {
      {trashTitle, ListMenuAction::trash, !controls.primary.disabled,
       reason(controls.primary, localized(keepTooltip))},
      {controls.collector.label, ListMenuAction::collect, !controls.collector.disabled,
       reason(controls.collector, localized(keepTooltip))},
      {controls.reveal.label, ListMenuAction::reveal, true, ""},
  };
}

std::optional<int> steppedRow(const ListRows &rows, std::optional<int> selectedNode, int step) {
  if (rows.count() == 0)
    return std::nullopt;
  // A selected node that is not listed gives no row, just like no selection, and the first row is
  // chosen whatever the step. Steps past either end stay on the end row.
  const std::optional<int> row = selectedNode ? rows.row(*selectedNode) : std::nullopt;
  if (!row)
    return rows.node(0);
  return rows.node(std::clamp(*row + step, 0, rows.count() - 1));
}

std::optional<int> endRow(const ListRows &rows, int direction) {
  if (rows.count() == 0)
    return std::nullopt;
  return rows.node(direction < 0 ? 0 : rows.count() - 1);
}

int listPageRows(double shownHeight) {
  const double whole = std::floor(shownHeight / listRowHeight);
  // 300 points show ten whole rows and move nine; 75 points show two and move one.
  return whole > 2 ? static_cast<int>(whole) - 1 : 1;
}

double revealedRowOffset(double contentY, double shownHeight, int row, int rowCount, bool centred) {
  // The negated test also catches a height that is not a number. The offset then stays as it was.
  if (row < 0 || row >= rowCount || !(shownHeight > 0))
    return contentY;
  const double top = row * listRowHeight, bottom = top + listRowHeight;
  const double shownBottom = contentY + shownHeight;
  if (top >= contentY && bottom <= shownBottom)
    return contentY;
  double offset = contentY;
  // With 300 points shown from 0, row 12 spans 360 to 390. Centred, the offset becomes 375 - 150 =
  // 225; otherwise it is 390 - 300 = 90, just enough to show the row's bottom.
  if (centred)
    offset = top + listRowHeight / 2 - shownHeight / 2;
  else if (top < contentY)
    offset = top;
  else
    offset = bottom - shownHeight;
  // When the rows are shorter than the view the last offset is 0, which also keeps the clamp's
  // bounds in order.
  const double last = std::max(0.0, rowCount * listRowHeight - shownHeight);
  return std::clamp(offset, 0.0, last);
}

} // namespace baylark
