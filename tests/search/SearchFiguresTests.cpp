/*
 * Checks what the search screen shows for a given set of hits: the count, the caption, and each
 * row's name, path, icon, size and stagger. The fixture builds a small tree under two home
 * folders, shows it in a model made from fakes, and claims one file for a rule. Tests either
 * search that tree directly and plant the hits in the model, or plant hits of their own, and then
 * build the screen from the model. No query is typed, so the model's search delay plays no part.
 */
#include <gtest/gtest.h>

#include "AppModel.h"
#include "Kit/RuleSymbol.h"
#include "SearchFigures.h"
#include "support/ArrangeModel.h"
#include "support/FakeModelEnv.h"
#include "support/ShownTree.h"
#include "support/TreeBuilder.h"

using namespace baylark;
using bltest::file;

namespace {

// Decimal megabytes, matching the sizes the rows are expected to print: 3 * MB reads "3 MB".
constexpr uint64_t MB = 1'000'000;

// Bob's home beside "/home/bob2", whose paths must not turn into "~2".
class SearchFiguresTest : public ::testing::Test {
protected:
  // The order matters: the home folder is set before the model is made from the fakes, the
  // executor is drained before the tree is shown, and the tree must exist before at() can look up
  // the node that the rule claims.
  void SetUp() override {
    fakes.user->home = "/home/bob";
    tree = bltest::buildTree(
        "/home", {file("bob/docs/report.pdf", 3 * MB), file("bob/Pictures/beach.jpg", 5 * MB),
                  file("bob/Pictures/dunes.jpg", 4 * MB), file("bob/npm", 2 * MB),
                  file("bob2/x", 1 * MB), file("bob/old-report.txt", 100'000)});
    model = std::make_unique<AppModel>(fakes.env());
    fakes.executor->runUntilIdle();
    npm = bltest::makeRule("npm", Safety::safe);
    bltest::showTree(*model, tree, {{npm, static_cast<uint32_t>(at("bob/npm"))}});
  }
  // The lookup result is dereferenced unchecked, so ask only for paths that SetUp put in the tree.
  int at(const std::string &relative) const { return *tree->find("/home/" + relative); }
  SearchScreen find(const std::string &query) {
    // The hits go straight into the model, replacing those of an earlier call, so a test can call
    // this in a loop.
    bltest::arrange(*model).setSearchResults(
        tree->search(query, AppModel::searchLimit, [] { return false; }));
    return searchScreen(*model, text);
  }

  // Declared before the model, so the fakes are destroyed after it and are still there while it is
  // torn down.
  bltest::FakeModelEnv fakes;
  std::shared_ptr<ScanTree> tree;
  std::unique_ptr<AppModel> model;
  Rule npm;
  const TextContext text;
};

std::vector<std::string> names(const SearchScreen &screen) {
  std::vector<std::string> out;
  for (const SearchRow &row : screen.rows)
    out.push_back(row.name);
  return out;
}

} // namespace

TEST_F(SearchFiguresTest, HeaderAndRowsLargestFirst) {
  struct Case {
    const char *query;
    const char *count;
    std::vector<std::string> names;
  };
  // "JPG" finds lower-case names, so case is ignored. A query of nothing but blanks finds nothing
  // rather than everything, and the caption stays even with no rows.
  const std::vector<Case> cases = {
      {"report", "2 results", {"report.pdf", "old-report.txt"}},
      {"JPG", "2 results", {"beach.jpg", "dunes.jpg"}},
      {"npm", "1 result", {"npm"}},
      {"nothing-like-it", "No results", {}},
      {" \t ", "No results", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.query);
    const SearchScreen screen = find(c.query);
    EXPECT_EQ(screen.count, c.count);
    EXPECT_EQ(screen.caption, "Largest first");
    EXPECT_EQ(names(screen), c.names);
  }
}

TEST_F(SearchFiguresTest, PathIconAndSizeOfARow) {
  struct Case {
    const char *query;
    std::string path;
    std::string symbol;
    StorageCategory category;
    std::string size;
  };
  // The folder's size is the sum of its files: 5 MB and 4 MB give "9 MB". An empty symbol means
  // that the icon is not checked, so the category given for "x" is not compared either.
  const std::vector<Case> cases = {
      {"report.pdf", "~/docs/report.pdf", "doc.text.fill", StorageCategory::documents, "3 MB"},
      {"x", "/home/bob2/x", "", StorageCategory::other, "1 MB"},
      // A claimed file wears its rule's symbol and its rule category's tint.
      {"npm", "~/npm", std::string(symbol(npm)), StorageCategory::developer, "2 MB"},
      // An unclaimed folder the symbol of the category with most of its bytes.
      {"Pictures", "~/Pictures", "photo.on.rectangle.angled", StorageCategory::media, "9 MB"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.query);
    const SearchScreen screen = find(c.query);
    // Picked by path because a query can hit more than one row: "x" also matches the "txt" of
    // old-report.txt.
    const auto row = std::find_if(screen.rows.begin(), screen.rows.end(),
                                  [&](const SearchRow &r) { return r.path == c.path; });
    ASSERT_NE(row, screen.rows.end());
    if (!c.symbol.empty()) {
      EXPECT_EQ(row->icon.symbol, c.symbol);
      EXPECT_EQ(row->icon.category, c.category);
    }
    EXPECT_EQ(row->size, c.size);
  }
}

TEST_F(SearchFiguresTest, StaggerStopsAtTheFifteenthRow) {
  // Positions count from zero, so the fifteenth row is position 14, and 299 is the last position
  // of a full list of 300.
  const std::vector<std::pair<size_t, int>> cases = {{0, 0},   {1, 1},   {13, 13},
                                                     {14, 14}, {15, 14}, {299, 14}};
  for (const auto &[position, stagger] : cases)
    EXPECT_EQ(searchStagger(position), stagger) << position;
}

TEST_F(SearchFiguresTest, RowsOfAnotherTreeAreNeverDrawnAndAtMost300Show) {
  // A hit beyond the tree (an older, larger tree's node) is left out.
  bltest::arrange(*model).setSearchResults({at("bob/npm"), tree->count() + 5, -1});
  SearchScreen screen = searchScreen(*model, text);
  EXPECT_EQ(names(screen), std::vector<std::string>{"npm"});
  EXPECT_EQ(screen.count, "1 result");

  // One node repeated 320 times: repeats are not merged, so the list is long enough to reach the
  // cap without a large tree.
  std::vector<int> many(320, at("bob/npm"));
  bltest::arrange(*model).setSearchResults(many);
  screen = searchScreen(*model, text);
  EXPECT_EQ(screen.rows.size(), 300u);
  EXPECT_EQ(screen.rows.back().stagger, 14);

  // No tree: only the header.
  bltest::arrange(*model).setTree(nullptr);
  screen = searchScreen(*model, text);
  EXPECT_TRUE(screen.rows.empty());
  EXPECT_EQ(screen.count, "No results");
}
