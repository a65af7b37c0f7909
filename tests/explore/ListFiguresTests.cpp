/*
 * Checks the list view: the order of its rows, the cells, the context menu, the keyboard and the
 * columns. A ListOrder turns header clicks into sort keys, and ListRows sorts the children of one
 * focus node by them. Sorting by name also needs ranks, computed from the tree's names and handed
 * over before the sort. The row keys are tested on sorted rows, since steps, pages and ends count
 * rows as shown but return tree nodes.
 */
#include <clocale>
#include <cstdlib>
#include <gtest/gtest.h>

#include "ExploreKeys.h"
#include "Kit/RuleSymbol.h"
#include "ListFigures.h"
#include "Text.h"
#include "support/ShownTree.h"
#include "support/TreeBuilder.h"

using namespace baylark;

namespace {

std::shared_ptr<ScanTree> tree(const std::vector<bltest::TreeNode> &nodes) {
  return bltest::buildTree("/scan", nodes);
}

std::vector<std::string> shownNames(const ListRows &rows) {
  std::vector<std::string> names;
  for (int row = 0; row < rows.count(); ++row)
    names.push_back(rows.tree()->name(rows.node(row)));
  return names;
}

// Ranks go in before the sort, since a name key has no effect without them. They are computed from
// this list's own children, so they match the rows in number.
ListRows sortedRows(const std::shared_ptr<ScanTree> &t, int focus, const ListOrder &order) {
  ListRows rows(t, focus);
  rows.setNameRanks(nameRanks(*t, rows.children()));
  rows.sort(order);
  return rows;
}

ListOrder clicked(std::initializer_list<ListColumn> columns) {
  ListOrder order;
  for (ListColumn column : columns)
    order.click(column);
  return order;
}

// Sets LANG (and the C library's locale from it) for one scope.
class Lang {
public:
  // The old value is copied because the pointer from getenv may not survive the setenv call.
  // setlocale with an empty name reads the environment, so it has to come after setenv.
  explicit Lang(const char *value) : old_(std::getenv("LANG") ? std::getenv("LANG") : "") {
    setenv("LANG", value, 1);
    std::setlocale(LC_ALL, "");
  }
  ~Lang() {
    setenv("LANG", old_.c_str(), 1);
    std::setlocale(LC_ALL, "");
  }

private:
  std::string old_;
};

Removal trash() { return {Removal::Trash{}}; }

} // namespace

// Clicking the leading column flips it. Clicking another moves it to the front in its first
// direction, ascending for names and descending for the others here, and the older keys stay
// behind it as tie breakers. A flipped direction is not remembered: after size, name, size the
// size key is descending again and appears once.
TEST(ListOrder, HeaderClicksFlipOrPromoteAColumn) {
  using C = ListColumn;
  const struct {
    const char *name;
    std::initializer_list<ListColumn> clicks;
    std::vector<ListSortKey> keys;
  } cases[] = {
      {"at first", {}, {{C::size, false}}},
      {"size flips", {C::size}, {{C::size, true}}},
      {"name ascending first", {C::name}, {{C::name, true}, {C::size, false}}},
      {"name twice", {C::name, C::name}, {{C::name, false}, {C::size, false}}},
      {"files descending first", {C::items}, {{C::items, false}, {C::size, false}}},
      {"modified after name",
       {C::name, C::modified},
       {{C::modified, false}, {C::name, true}, {C::size, false}}},
      {"back to size starts largest first again",
       {C::size, C::name, C::size},
       {{C::size, false}, {C::name, true}}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(clicked(c.clicks).keys(), c.keys) << c.name;
  EXPECT_FALSE(ListOrder().usesNames());
  EXPECT_TRUE(clicked({ListColumn::name}).usesNames());
}

TEST(ListRows, FirstDisplayIsTheTreesSizeOrder) {
  const auto t = tree({bltest::file("b.bin", 10), bltest::file("a/x", 30), bltest::file("c", 20),
                       bltest::file("d", 20)});
  ListRows rows(t, 0);
  rows.sort(ListOrder());
  ASSERT_EQ(rows.count(), 4);
  std::vector<int> shown;
  for (int row = 0; row < rows.count(); ++row)
    shown.push_back(rows.node(row));
  // c and d tie at 20 bytes, so this also fixes that ties keep the tree's own order.
  EXPECT_EQ(shown, t->sortedChildren(0));
  EXPECT_EQ(rows.total(), 80u);
  EXPECT_EQ(rows.row(*t->find("/scan/c")), 1);
  EXPECT_EQ(rows.row(0), std::nullopt);
  EXPECT_EQ(rows.row(*t->find("/scan/a/x")), std::nullopt);
  EXPECT_EQ(ListRows(t, *t->find("/scan/c")).count(), 0); // a file lists nothing
  EXPECT_EQ(ListRows(t, 99).count(), 0);
  EXPECT_EQ(ListRows(nullptr, 0).count(), 0);
}

TEST(ListRows, NamesInTheFileManagersOrderUnderAnyLanguage) {
  const auto t =
      tree({bltest::file("Zebra", 50), bltest::file("file 10", 40), bltest::file("apple", 30),
            bltest::file("file 2", 20), bltest::file("Été", 10), bltest::file("eclair", 5)});
  // Case is ignored and runs of digits compare as numbers, so "file 2" comes before "file 10".
  // "Été" comes after "Zebra" because accented letters are not folded into plain ones, and the
  // language must not change that.
  const std::vector<std::string> ascending = {"apple",   "eclair", "file 2",
                                              "file 10", "Zebra",  "Été"};
  for (const char *lang : {"C", "en_US.UTF-8"}) {
    Lang scope(lang);
    EXPECT_EQ(shownNames(sortedRows(t, 0, clicked({ListColumn::name}))), ascending) << lang;
    std::vector<std::string> descending(ascending.rbegin(), ascending.rend());
    EXPECT_EQ(shownNames(sortedRows(t, 0, clicked({ListColumn::name, ListColumn::name}))),
              descending)
        << lang;
  }
}

TEST(ListRows, CompareOfLowercasedBytesAgreesWithTheCore) {
  const std::vector<std::string> names = {
      "a", "B", "file 2", "file 10", "file 010", "file10b", "Été",  "ete",  "Zürich", "zz",
      "",  "9", "10",     "x\ny",    "\u00ff",   "\u0100",  "日本", "A1B2", "a1b10",  "a01"};
  for (const std::string &a : names)
    for (const std::string &b : names) {
      // The core result is reduced to its sign below, while compareLowercasedNames has to return
      // exactly -1, 0 or 1. The 20 names give 400 pairs, in both orders and each name with itself.
      const int core = text::localizedStandardCompare(a, b);
      const int ours = compareLowercasedNames(text::lowercased(a), text::lowercased(b));
      EXPECT_EQ((core > 0) - (core < 0), ours) << a << " vs " << b;
    }
}

TEST(ListRows, DirectionsAndTheNextKeyAfterASwitch) {
  // Files: three folders tie at 2 items; their sizes then decide, and "b" and "c" tie on both.
  const auto t =
      tree({bltest::file("a/1", 10), bltest::file("a/2", 10), bltest::file("b/1", 40),
            bltest::file("b/2", 40), bltest::file("c/1", 40), bltest::file("c/2", 40),
            bltest::file("d/1", 1), bltest::file("e", 500, 100), bltest::file("f", 5, 200)});
  // b and c tie at 80 bytes and 2 items and keep that order in both directions, so flipping a key
  // is not the same as reversing the list. Only e and f are given dates; the other rows tie on the
  // date and fall to the next key, which is size in one case and files, then name, in the other.
  const struct {
    const char *name;
    std::initializer_list<ListColumn> clicks;
    std::vector<std::string> shown;
  } cases[] = {
      {"size descending", {}, {"e", "b", "c", "a", "f", "d"}},
      {"size ascending", {ListColumn::size}, {"d", "f", "a", "b", "c", "e"}},
      // Ties on items keep the size order that stood before.
      {"files descending", {ListColumn::items}, {"b", "c", "a", "e", "f", "d"}},
      {"files ascending", {ListColumn::items, ListColumn::items}, {"e", "f", "d", "b", "c", "a"}},
      {"files after size ascending",
       {ListColumn::size, ListColumn::items},
       {"a", "b", "c", "d", "f", "e"}},
      {"modified newest first", {ListColumn::modified}, {"f", "e", "b", "c", "a", "d"}},
      // Three keys: the names order the rows that dates and counts leave equal.
      {"modified, files, then name",
       {ListColumn::name, ListColumn::items, ListColumn::modified},
       {"f", "e", "a", "b", "c", "d"}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(shownNames(sortedRows(t, 0, clicked(c.clicks))), c.shown) << c.name;
}

TEST(ListRows, NameKeyWaitsForItsRanksAndRemovedItemsGo) {
  const auto t = tree({bltest::file("b", 20), bltest::file("a", 10), bltest::file("c", 5)});
  ListRows rows(t, 0);
  EXPECT_FALSE(rows.hasNameRanks());
  // Without ranks the name key is passed over and the next key, size, decides: 20, 10, 5.
  rows.sort(clicked({ListColumn::name}));
  EXPECT_EQ(shownNames(rows), (std::vector<std::string>{"b", "a", "c"}));
  rows.setNameRanks({0, 1}); // not this folder's
  EXPECT_FALSE(rows.hasNameRanks());
  rows.setNameRanks(nameRanks(*t, rows.children()));
  rows.sort(clicked({ListColumn::name}));
  EXPECT_EQ(shownNames(rows), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(rows.row(*t->find("/scan/a")), 0);

  t->remove(*t->find("/scan/b"));
  EXPECT_EQ(shownNames(sortedRows(t, 0, ListOrder())), (std::vector<std::string>{"a", "c"}));
  // The callback asks whether to stop; a yes gives an empty result instead of partial ranks.
  EXPECT_TRUE(nameRanks(*t, {1, 2, 3}, [] { return true; }).empty());
}

TEST(ListCells, BarsNeverVanishAndFillAtTheWhole) {
  const struct {
    double width;
    uint64_t size, total;
    double bar;
  } cases[] = {
      {200, 1, 1000000000, 2}, {200, 0, 100, 2}, {200, 100, 100, 200},
      {200, 50, 100, 100},     {200, 0, 0, 2},   {0, 100, 100, 2},
  };
  // The bar takes the item's share of the width, with a floor of 2 points: 200 * 50 / 100 = 100,
  // while one byte in a billion would come to 0.0000002 points. A zero total or a zero width also
  // gives the floor.
  for (const auto &c : cases)
    EXPECT_DOUBLE_EQ(shareBarWidth(c.width, c.size, c.total), c.bar) << c.size << "/" << c.total;
  // Rows that add up to 0 bytes report a total of 1, so a share can still be divided by it.
  EXPECT_EQ(ListRows(tree({bltest::file("z/a", 0)}), 1).total(), 1u);
}

TEST(ListCells, AFileInAClaimedFolderShowsTheRulesChipAndSymbol) {
  const auto t = tree({bltest::file("node_modules/x/y.js", 4000), bltest::file("photo.png", 20)});
  const int claimed = *t->find("/scan/node_modules");
  const int inside = *t->find("/scan/node_modules/x/y.js");
  const Rule rule = bltest::makeRule("dev.node_modules", Safety::review);
  const Categorizer categorizer(t, {RuleMatch{rule, claimed}});
  EXPECT_EQ(claimSafety(&categorizer, inside), Safety::review);
  EXPECT_EQ(nodeIcon(&categorizer, inside, false),
            (ItemIcon{std::string(symbol(rule)), forRuleCategory(rule.category)}));
  const int photo = *t->find("/scan/photo.png");
  EXPECT_EQ(claimSafety(&categorizer, photo), std::nullopt);
  EXPECT_EQ(nodeIcon(&categorizer, photo, false),
            (ItemIcon{std::string(symbol(StorageCategory::media)), StorageCategory::media}));
  EXPECT_EQ(barCategory(&categorizer, photo), StorageCategory::media);
  EXPECT_EQ(nodeIcon(nullptr, photo, false), (ItemIcon{"folder.fill", StorageCategory::other}));
  EXPECT_EQ(barCategory(nullptr, photo), StorageCategory::other);
  EXPECT_EQ(claimSafety(nullptr, inside), std::nullopt);
}

TEST(ListMenu, ItemsByClaimAndCollector) {
  // Folds a disabled item and its tooltip into one string, so a plain list of strings checks
  // order, state and reason together.
  const auto titles = [](const std::vector<ListMenuItem> &items) {
    std::vector<std::string> result;
    for (const ListMenuItem &item : items)
      result.push_back(item.title + (item.enabled ? "" : " (off: " + item.tooltip + ")"));
    return result;
  };
  const std::string keep = "This is your data: offload it instead.";
  // A keep claim turns off trashing and adding but not taking out, so an item collected before can
  // still leave. No node gives no menu at all.
  const struct {
    const char *name;
    std::optional<int> node;
    std::optional<Safety> safety;
    bool collected;
    std::vector<std::string> items;
  } cases[] = {
      {"outside the rows", std::nullopt, std::nullopt, false, {}},
      {"plain", 3, std::nullopt, false, {"Move to Trash…", "Add to Collector", "Reveal in Files"}},
      {"collected",
       3,
       Safety::safe,
       true,
       {"Move to Trash…", "Remove from Collector", "Reveal in Files"}},
      {"keep claim",
       3,
       Safety::keep,
       false,
       {"Move to Trash… (off: " + keep + ")", "Add to Collector (off: " + keep + ")",
        "Reveal in Files"}},
      {"keep claim, collected before",
       3,
       Safety::keep,
       true,
       {"Move to Trash… (off: " + keep + ")", "Remove from Collector", "Reveal in Files"}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(titles(listMenu(c.node, trash(), c.safety, c.collected)), c.items) << c.name;
  const auto blocked =
      listMenu(3, {Removal::Blocked{"The system manages this space itself."}}, std::nullopt, false);
  EXPECT_FALSE(blocked[0].enabled);
  EXPECT_EQ(blocked[0].tooltip, "The system manages this space itself.");
  EXPECT_TRUE(blocked[1].enabled);
}

TEST(ListKeys, UpAndDownStepThroughTheShownRows) {
  const auto t = tree({bltest::file("a", 30), bltest::file("b", 20), bltest::file("c", 10)});
  ListRows rows(t, 0);
  rows.sort(ListOrder());
  const int a = *t->find("/scan/a"), b = *t->find("/scan/b"), c = *t->find("/scan/c");
  // With no selection either direction goes to the first row, and so does a step down from a node
  // that is not a row. At the ends a step stays where it is and does not wrap round.
  const struct {
    std::optional<int> selected;
    int step;
    std::optional<int> next;
  } cases[] = {
      {std::nullopt, 1, a},
      {std::nullopt, -1, a},
      {a, 1, b},
      {b, 1, c},
      {c, 1, c},
      {a, -1, a},
      {c, -1, b},
      {0, 1, a}, // the focus: not a row
  };
  for (const auto &k : cases)
    EXPECT_EQ(steppedRow(rows, k.selected, k.step), k.next);
  EXPECT_EQ(steppedRow(ListRows(t, c), std::nullopt, 1), std::nullopt);

  using Kind = ExploreKeyAction::Kind;
  EXPECT_EQ(exploreKeyAction(ExploreKey::down, true, ViewMode::list).kind, Kind::step);
  EXPECT_EQ(exploreKeyAction(ExploreKey::down, true, ViewMode::list).step, 1);
  EXPECT_EQ(exploreKeyAction(ExploreKey::up, false, ViewMode::list).step, -1);
  EXPECT_EQ(exploreKeyAction(ExploreKey::left, true, ViewMode::list).kind, Kind::notHandled);
  EXPECT_EQ(exploreKeyAction(ExploreKey::enter, true, ViewMode::list).kind, Kind::zoomIn);
  EXPECT_EQ(exploreKeyAction(ExploreKey::escape, true, ViewMode::list).kind, Kind::deselect);
  EXPECT_EQ(exploreKeyAction(ExploreKey::up, true, ViewMode::rings).kind, Kind::move);
}

TEST(ListKeys, PageKeysMoveAPageAndHomeAndEndGoToTheEnds) {
  std::vector<bltest::TreeNode> files;
  // Sizes fall by one from 1000, so in the default order file i stands at row i.
  for (int i = 0; i < 50; ++i)
    files.push_back(bltest::file("f" + std::to_string(i), 1000 - i));
  const auto t = tree(files);
  ListRows rows(t, 0);
  rows.sort(ListOrder());
  const auto at = [&](int row) { return rows.node(row); };
  EXPECT_EQ(endRow(rows, -1), at(0));
  EXPECT_EQ(endRow(rows, 1), at(49));
  EXPECT_EQ(endRow(ListRows(t, at(0)), 1), std::nullopt);
  // A page is the whole rows shown but one; a page from the last rows stops at the end.
  EXPECT_EQ(listPageRows(300), 9);
  // Ten whole rows of 30 points fit in 310 as in 300, and holding one back leaves 9. A height of
  // 60 gives 2 - 1 = 1, and a height of 0 still gives 1, since a page of no rows would not move.
  EXPECT_EQ(listPageRows(310), 9);
  EXPECT_EQ(listPageRows(60), 1);
  EXPECT_EQ(listPageRows(0), 1);
  EXPECT_EQ(steppedRow(rows, at(45), listPageRows(300)), at(49));
  EXPECT_EQ(steppedRow(rows, at(20), -listPageRows(300)), at(11));

  using Kind = ExploreKeyAction::Kind;
  // The direction has no bearing on a page or a jump; it is spelled out to reach the step after
  // it, whose sign tells down from up and end from home.
  const struct {
    ExploreKey key;
    ViewMode mode;
    ExploreKeyAction action;
  } keys[] = {
      {ExploreKey::pageDown, ViewMode::list, {Kind::page, MoveDirection::left, 1}},
      {ExploreKey::pageUp, ViewMode::list, {Kind::page, MoveDirection::left, -1}},
      {ExploreKey::end, ViewMode::list, {Kind::jump, MoveDirection::left, 1}},
      {ExploreKey::home, ViewMode::list, {Kind::jump, MoveDirection::left, -1}},
      {ExploreKey::pageDown, ViewMode::map, {Kind::notHandled}},
      {ExploreKey::end, ViewMode::rings, {Kind::notHandled}},
  };
  for (const auto &k : keys)
    EXPECT_EQ(exploreKeyAction(k.key, true, k.mode), k.action) << int(k.key) << int(k.mode);
}

TEST(ListKeys, TheSelectedRowIsRevealedWholeAboveWhatCoversTheRows) {
  // 100 rows of 30 points, 300 points shown (rows 0...9 at the top).
  const struct {
    const char *name;
    // The offset before the call. It comes back unchanged when the row is already whole in sight,
    // centred or not.
    double contentY;
    int row;
    bool centred;
    // Row 60 spans 1800 to 1830. Its bottom at the edge gives 1830 - 300 = 1530, its middle at the
    // centre 1815 - 150 = 1665. Row 99 centred would give 2985 - 150 = 2835, past the largest
    // offset of 3000 - 300 = 2700, and is held to that.
    double offset;
  } cases[] = {
      {"already whole: nothing moves", 0, 9, false, 0},
      {"already whole, centred: nothing moves", 0, 9, true, 0},
      {"just below: its bottom at the edge", 0, 10, false, 30},
      {"cut at the bottom edge", 15, 10, false, 30},
      {"cut at the top edge", 45, 1, false, 30},
      {"far below", 0, 60, false, 1530},
      {"far below, centred", 0, 60, true, 1665},
      {"the first row, centred: not above the top", 900, 0, true, 0},
      {"the last row, centred: not past the end", 0, 99, true, 2700},
      {"out of range: nothing moves", 120, 100, false, 120},
  };
  for (const auto &c : cases)
    EXPECT_DOUBLE_EQ(revealedRowOffset(c.contentY, 300, c.row, 100, c.centred), c.offset) << c.name;
  // Fewer rows than the height: they stay at the top.
  EXPECT_DOUBLE_EQ(revealedRowOffset(0, 300, 4, 5, true), 0);
}

TEST(ListColumns, TheHeadersCursorPassesOverTheUntitledColumn) {
  EXPECT_EQ(headerCursorStep(0, 1), 1);
  // Columns 0 to 3 have titles. A step right from 3 would land on the untitled last column, so
  // there is no next one.
  EXPECT_EQ(headerCursorStep(3, 1), std::nullopt);
  EXPECT_EQ(headerCursorStep(3, -1), 2);
  EXPECT_EQ(headerCursorStep(0, -1), std::nullopt);
  for (int column = 0; column < 4; ++column)
    for (int direction : {-1, 1})
      if (const auto next = headerCursorStep(column, direction)) {
        EXPECT_TRUE(listColumns()[*next].column.has_value()) << column << " " << direction;
      }
}

TEST(ListColumns, TitlesAndWidths) {
  std::vector<std::string> titles;
  for (const ListColumnSpec &column : listColumns())
    titles.push_back(column.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Name", "Size", "Files", "Modified", ""}));
  // The last three columns stay at 70, 130 and 110, together 310. At 900 the other 590 split into
  // 370 + 220; at 620 the name is down to 140 and the size gets 170. At 300 both stop at 140 and
  // 160, so the sum of 610 is wider than the space given.
  EXPECT_EQ(listColumnWidths(900), (std::vector<double>{370, 220, 70, 130, 110}));
  EXPECT_EQ(listColumnWidths(620), (std::vector<double>{140, 170, 70, 130, 110}));
  EXPECT_EQ(listColumnWidths(300), (std::vector<double>{140, 160, 70, 130, 110}));
}
