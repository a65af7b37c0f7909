#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Categorizer.h"
#include "Kit/NodeIcon.h"
#include "ModelTypes.h"
#include "Rule.h"
#include "ScanTree.h"

namespace baylark {

// The list presentation of the explore screen: the focused folder's children as a sortable
// table. Plain C++ over the tree, without Qt; the table model reads it in place.

enum class ListColumn { name, size, items, modified };

// One key of the order: the column and its direction.
struct ListSortKey {
  ListColumn column = ListColumn::size;
  bool ascending = false;
  bool operator==(const ListSortKey &) const = default;
};

// The order the user chose by clicking column headers. It starts as size, largest first.
// Clicking the primary column flips its direction; clicking another makes it primary (names A to
// Z first, sizes, counts and dates largest or newest first) and the keys before it follow as the
// next ones. Rows that every key finds equal keep the size order.
class ListOrder {
public:
  const std::vector<ListSortKey> &keys() const { return keys_; }
  const ListSortKey &primary() const { return keys_.front(); }
  void click(ListColumn column);
  static bool ascendingFirst(ListColumn column) { return column == ListColumn::name; }
  bool usesNames() const;
  bool operator==(const ListOrder &) const = default;

private:
  std::vector<ListSortKey> keys_{{ListColumn::size, false}};
};

// The table's columns, in order; the last one, without a title, holds the safety chip.
struct ListColumnSpec {
  std::optional<ListColumn> column; // none for the safety chip
  std::string title;                // English, a key of the string table
  double minimum = 0;
  double ideal = 0; // the flexible name column takes what the others leave
  bool flexible = false;
};
std::span<const ListColumnSpec> listColumns();
// Each column's width in a table `width` wide: the fixed ones as given, the size column between
// its minimum and ideal, the name column the rest but never under nameMinimum (the table then
// scrolls sideways).
std::vector<double> listColumnWidths(double width);
inline constexpr double nameMinimum = 140;
inline constexpr double listInset = 6;
// Where the header's cursor goes from `column` on Left (-1) or Right (1): the next column that
// sorts, so the untitled safety column is passed over; none past the ends.
std::optional<int> headerCursorStep(int column, int direction);

// The order of names as file managers list them (the core's localizedStandardCompare: case
// ignored, runs of digits by value), for names already lower-cased the core's way. Compares
// UTF-8 bytes, whose order is that of the code points, so no text is decoded.
int compareLowercasedNames(std::string_view a, std::string_view b);

// The rank of each child's name among its siblings (equal names share a rank), in the order of
// `children`. Slow for big folders (every name lower-cased and sorted): prepared once per
// focus, and safe on any thread; `isCancelled` is polled.
std::vector<int> nameRanks(const ScanTree &tree, const std::vector<int> &children,
                           const CancelTest &isCancelled = {});

// The rows of one focus over the tree, kept as the tree's children largest first (removed items
// left out) and a permutation that shows them in the chosen order. Sorting compares packed keys,
// never the tree's records or names, so a million rows re-sort in a few hundred milliseconds.
class ListRows {
public:
  ListRows() = default;
  ListRows(std::shared_ptr<const ScanTree> tree, int focus);

  const std::shared_ptr<const ScanTree> &tree() const { return tree_; }
  int focus() const { return focus_; }
  int count() const { return static_cast<int>(shown_.size()); }
  // The node shown in a row; the row of a node, or none when it is not listed.
  int node(int row) const { return children_[shown_[row]]; }
  std::optional<int> row(int node) const;
  // The children largest first: the first display, and the order name ranks are given in.
  const std::vector<int> &children() const { return children_; }
  // max(size of the focus, 1): the share bars' whole.
  uint64_t total() const { return total_; }

  // Takes prepared name ranks (nameRanks of children()); ignored when they do not fit.
  void setNameRanks(std::vector<int> ranks);
  bool hasNameRanks() const { return !names_.empty() || children_.empty(); }
  // Shows the rows in `order`. A name key without ranks compares nothing (the size order
  // stands) until they arrive; sort again then.
  void sort(const ListOrder &order);

private:
  // A column's value at a position as an unsigned key whose ascending order is the key's order.
  uint64_t sortKey(const ListSortKey &key, int at) const;

  std::shared_ptr<const ScanTree> tree_;
  int focus_ = 0;
  uint64_t total_ = 1;
  std::vector<int> children_;
  std::vector<uint64_t> sizes_;
  std::vector<int> items_;
  std::vector<int64_t> modified_;
  std::vector<int> names_;
  std::vector<int> shown_;    // positions in children_
  std::vector<int> position_; // row of each position
  int firstChild_ = 0;        // children are one range of indices: node - firstChild_ indexes
  std::vector<int> slot_;     // position of each node in that range, -1 when left out
};

// A row's size bar: its share of `width`, never under 2 points.
double shareBarWidth(double width, uint64_t size, uint64_t total);
inline constexpr double shareBarMinimum = 2;

// The safety verdict of the rule that claims a node or the nearest claimed folder above it.
std::optional<Safety> claimSafety(const Categorizer *categorizer, int node);
// The category that tints a row's bar: the dominant one, other without a categorizer.
StorageCategory barCategory(const Categorizer *categorizer, int node);

// The context menu of a row; no items outside the rows.
enum class ListMenuAction { trash, collect, reveal };
struct ListMenuItem {
  std::string title;
  ListMenuAction action = ListMenuAction::trash;
  bool enabled = true;
  std::string tooltip; // why it is disabled; empty otherwise
  bool operator==(const ListMenuItem &) const = default;
};
// Move to Trash… and the Collector item follow the inspector's rules: disabled with the reason
// when the node cannot go; "Remove with <tool>…" where its tool removes it, as the inspector's
// button says; "Remove from Collector" while the node is in the Collector. The map's menu and the
// Edit menu ask the same.
std::vector<ListMenuItem> listMenu(std::optional<int> node, const Removal &verdict,
                                   std::optional<Safety> safety, bool collected,
                                   bool mayCollect = true);

// The row a Up or Down key selects: the next or previous one in the shown order, the first one
// when nothing (or nothing listed) is selected; none without rows.
std::optional<int> steppedRow(const ListRows &rows, std::optional<int> selectedNode, int step);
// The row Home (-1) or End (1) selects: the first or the last one shown; none without rows.
std::optional<int> endRow(const ListRows &rows, int direction);

// Every row of the list is this many points high.
inline constexpr double listRowHeight = 30;
// The rows Page Up or Page Down moves in a list that shows `shownHeight` points of rows: all the
// whole rows shown but one, which stays in sight; at least one.
int listPageRows(double shownHeight);
// Where the list's rows start (contentY) so that `row` of `rowCount` shows whole in the
// `shownHeight` points of rows a panel leaves uncovered, from `contentY`: moved no further than
// needed, or, `centred`, to the middle when the row is not wholly shown already. Never above
// the first row nor past the last.
double revealedRowOffset(double contentY, double shownHeight, int row, int rowCount, bool centred);

} // namespace baylark
