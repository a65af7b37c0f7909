/*
 * Checks the treemap geometry in two layers: squarify, which divides one rectangle among weights,
 * and TreemapLayout::layout, which applies such a split to a scanned tree and adds gaps, padding,
 * headers and limits. Most layout tests write real files, scan them and look up node indices by
 * path, since cells name their nodes by index. The test of the cell cap builds its tree in memory
 * instead. The last test covers equality and hashing of the cells themselves.
 */
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "DiskScanner.h"
#include "TreemapLayout.h"
#include "support/TempDir.h"
#include "support/TreeBuilder.h"

using baylark::ScanTree;
using baylark::TreemapCell;
using baylark::TreemapLayout;
using baylark::TreemapRect;

namespace {

// A file taking `blocks` blocks of 4 KiB.
void writeBlocks(const std::string &path, int blocks) {
  // Whole blocks of real data make the allocated sizes follow the block counts, so 3 blocks
  // against 1 should scan as 3 to 1.
  bltest::writeFile(path, std::string(static_cast<size_t>(blocks) * 4096, 'x'));
}

std::shared_ptr<ScanTree> scan(const std::string &path) {
  return baylark::DiskScanner::scan(path, 2);
}

// A missing path records a failure and gives -1, and the test goes on: gtest's ASSERT macros
// cannot be used in a function that returns a value.
int indexOf(const ScanTree &tree, const std::string &path) {
  const auto index = tree.find(path);
  EXPECT_TRUE(index) << path;
  return index.value_or(-1);
}

// The tolerance absorbs rounding from the divisions in the split.
void expectRect(const TreemapRect &actual, const TreemapRect &expected) {
  EXPECT_NEAR(actual.x, expected.x, 1e-9);
  EXPECT_NEAR(actual.y, expected.y, 1e-9);
  EXPECT_NEAR(actual.width, expected.width, 1e-9);
  EXPECT_NEAR(actual.height, expected.height, 1e-9);
}

} // namespace

// The area of 8 equals the total weight, so weights are areas here. Alone, 'a' is 2 x 1, ratio 2;
// with 'b' each is 1 x 2, again ratio 2, and the tie lets 'b' join. Adding 'c' would make the row
// 4 high and 'a' 0.5 x 4, ratio 8, so 'c' starts a new row at y = 2.
TEST(Squarify, EqualRatiosJoinTheRow) {
  const auto placed =
      TreemapLayout::squarify<char>({{'a', 2}, {'b', 2}, {'c', 4}}, TreemapRect{0, 0, 2, 4});
  ASSERT_EQ(placed.size(), 3u);
  EXPECT_EQ(placed[0].first, 'a');
  expectRect(placed[0].second, {0, 0, 1, 2});
  expectRect(placed[1].second, {1, 0, 1, 2});
  expectRect(placed[2].second, {0, 2, 2, 2});
}

// Rows run along the shorter side, here the height of 600. Weight 3 of 4 is 450000 square units,
// so its column is 450000 / 600 = 750 wide and the other gets the remaining 250.
TEST(Squarify, WideRectangleGetsColumnsFromTheLeft) {
  const auto placed = TreemapLayout::squarify<int>({{7, 3}, {8, 1}}, TreemapRect{0, 0, 1000, 600});
  ASSERT_EQ(placed.size(), 2u);
  expectRect(placed[0].second, {0, 0, 750, 600});
  expectRect(placed[1].second, {750, 0, 250, 600});
}

TEST(Squarify, NothingToSplitGivesNothing) {
  using Items = std::vector<std::pair<int, double>>;
  // In turn: no items, weights that sum to zero, a rectangle without width and one with negative
  // height. Each gives an empty result instead of a division by zero or inverted rectangles.
  EXPECT_TRUE(TreemapLayout::squarify<int>(Items{}, {0, 0, 10, 10}).empty());
  EXPECT_TRUE(TreemapLayout::squarify<int>(Items{{1, 0}, {2, 0}}, {0, 0, 10, 10}).empty());
  EXPECT_TRUE(TreemapLayout::squarify<int>(Items{{1, 5}}, {0, 0, 0, 10}).empty());
  EXPECT_TRUE(TreemapLayout::squarify<int>(Items{{1, 5}}, {0, 0, 10, -1}).empty());
}

// The sets include unsorted and ascending weights and a zero among positive ones. The zero still
// gets an entry, of no area, so results can be matched to the input by position.
TEST(Squarify, AreasFollowWeightsInsideTheRectangle) {
  const std::vector<std::vector<double>> weightSets = {
      {100, 50, 25, 12, 6, 3, 1}, {5, 5, 5, 5, 5}, {1000, 1}, {9, 0, 4}, {1, 2, 3, 4, 100}};
  const TreemapRect rect{10, 20, 300, 170};
  for (const auto &weights : weightSets) {
    std::vector<std::pair<int, double>> items;
    double total = 0;
    for (size_t i = 0; i < weights.size(); ++i) {
      items.emplace_back(static_cast<int>(i), weights[i]);
      total += weights[i];
    }
    const auto placed = TreemapLayout::squarify(items, rect);
    ASSERT_EQ(placed.size(), weights.size());
    for (size_t i = 0; i < placed.size(); ++i) {
      const TreemapRect &r = placed[i].second;
      EXPECT_EQ(placed[i].first, static_cast<int>(i)); // input order
      // For {9, 0, 4} the first share is 9 / 13 of 300 x 170, about 35308 square units.
      EXPECT_NEAR(r.width * r.height, weights[i] / total * rect.width * rect.height, 1e-6);
      EXPECT_GE(r.minX(), rect.minX() - 1e-9);
      EXPECT_GE(r.minY(), rect.minY() - 1e-9);
      EXPECT_LE(r.maxX(), rect.maxX() + 1e-9);
      EXPECT_LE(r.maxY(), rect.maxY() + 1e-9);
    }
  }
}

TEST(TreemapLayout, TwoChildrenThreeToOneSplitIntoInsetColumns) {
  bltest::TempDir temp;
  writeBlocks(temp / "big", 3);
  writeBlocks(temp / "small", 1);
  const auto tree = scan(temp.path());
  const int big = indexOf(*tree, temp / "big"), small = indexOf(*tree, temp / "small");
  // The expected rectangles hold only for an exact 3 to 1 ratio, so the test stops here if the
  // disk allocated otherwise.
  ASSERT_EQ(tree->size(big), 3 * tree->size(small))
      << "the file system did not allocate 4 KiB blocks";
  const auto cells = TreemapLayout().layout(*tree, 0, {0, 0, 1000, 600});
  ASSERT_EQ(cells.size(), 2u);
  // The split gives columns of 750 and 250; each cell then loses 1.5 on every side, so the first
  // is 747 x 597 and the second starts at 750 + 1.5. These halves are exact in binary, which
  // allows a comparison without tolerance.
  EXPECT_EQ(cells[0], (TreemapCell{big, {1.5, 1.5, 747, 597}, 0, false, 0}));
  EXPECT_EQ(cells[1], (TreemapCell{small, {751.5, 1.5, 247, 597}, 0, false, 0}));

  tree->remove(big); // removed nodes drop out
  const auto after = TreemapLayout().layout(*tree, 0, {0, 0, 1000, 600});
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].node, small);
}

TEST(TreemapLayout, FolderBecomesContainerAndGetsHeaderBySize) {
  bltest::TempDir temp;
  writeBlocks(temp / "folder/inside", 1);
  const auto tree = scan(temp.path());
  const int folder = indexOf(*tree, temp / "folder");
  const int inside = indexOf(*tree, temp / "folder/inside");
  struct Case {
    double width, height; // of the rectangle; the cell is 3 smaller each way
    std::vector<TreemapCell> expected;
  };
  // Trace of the last case: 83 x 63 less the gap is 80 x 60 at 1.5. Padding of 4 at left, right
  // and bottom and the 20-high header leave 72 x 36, and the file's own gap makes that 69 x 33 at
  // x = 1.5 + 4 + 1.5 = 7 and y = 1.5 + 20 + 1.5 = 23.
  const std::vector<Case> cases = {
      {46, 103, {{folder, {1.5, 1.5, 43, 100}, 0, false, 0}}}, // narrower than 44: plain
      {47,
       41,
       {{folder, {1.5, 1.5, 44, 38}, 0, true, 0},
        {inside, {7, 7, 33, 27}, 1, false, 0}}}, // padding on all four sides
      {83,
       63,
       {{folder, {1.5, 1.5, 80, 60}, 0, true, 20},
        {inside, {7, 23, 69, 33}, 1, false, 0}}}, // inner 72 x 36 below a 20-high strip
  };
  for (const Case &c : cases) {
    const auto cells = TreemapLayout().layout(*tree, 0, {0, 0, c.width, c.height});
    ASSERT_EQ(cells.size(), c.expected.size()) << c.width << " x " << c.height;
    for (size_t i = 0; i < cells.size(); ++i) {
      EXPECT_EQ(cells[i].node, c.expected[i].node);
      expectRect(cells[i].rect, c.expected[i].rect);
      EXPECT_EQ(cells[i].depth, c.expected[i].depth);
      EXPECT_EQ(cells[i].isContainer, c.expected[i].isContainer);
      EXPECT_EQ(cells[i].header, c.expected[i].header);
    }
  }
}

// Depth counts from 0 below the focus. The folder "d" at depth 3 is the last level drawn, so it is
// plain and the file inside it gets no cell: four cells for five nested nodes.
TEST(TreemapLayout, FoldersAtTheDeepestLevelArePlainAndContainersComeFirst) {
  bltest::TempDir temp;
  writeBlocks(temp / "a/b/c/d/file", 2);
  const auto tree = scan(temp.path());
  const auto cells = TreemapLayout().layout(*tree, 0, {0, 0, 1000, 1000});
  ASSERT_EQ(cells.size(), 4u);
  const std::vector<std::string> order = {"a", "a/b", "a/b/c", "a/b/c/d"};
  for (int depth = 0; depth < 4; ++depth) {
    EXPECT_EQ(cells[depth].node, indexOf(*tree, temp / order[depth]));
    EXPECT_EQ(cells[depth].depth, depth);
    EXPECT_EQ(cells[depth].isContainer, depth < 3) << order[depth];
  }
}

// A focus without children is drawn as its own single cell at depth 0, not as an empty map.
TEST(TreemapLayout, FileAsFocusFillsTheRectangleLessTheGap) {
  bltest::TempDir temp;
  writeBlocks(temp / "only", 1);
  const auto tree = scan(temp.path());
  const int file = indexOf(*tree, temp / "only");
  EXPECT_EQ(TreemapLayout().layout(*tree, file, {0, 0, 100, 50}),
            (std::vector<TreemapCell>{{file, {1.5, 1.5, 97, 47}, 0, false, 0}}));
}

TEST(TreemapLayout, NothingOfPositiveSizeGivesNoCells) {
  bltest::TempDir temp;
  for (const char *name : {"a", "b", "c"})
    bltest::writeFile(temp / name, "");
  const auto tree = scan(temp.path());
  // Three separate causes: children of size zero, a rectangle without width, and a focus index far
  // past the nodes of this small tree.
  EXPECT_TRUE(TreemapLayout().layout(*tree, 0, {0, 0, 800, 600}).empty());
  EXPECT_TRUE(TreemapLayout().layout(*tree, 0, {0, 0, 0, 600}).empty());
  EXPECT_TRUE(TreemapLayout().layout(*tree, 12345, {0, 0, 800, 600}).empty());
}

TEST(TreemapLayout, TinyCellsAreLeftOut) {
  bltest::TempDir temp;
  writeBlocks(temp / "huge", 1000);
  writeBlocks(temp / "tiny", 1);
  const auto tree = scan(temp.path());
  // 1/1001 of 100 x 100 is about 10 square units: after the inset less than minArea.
  const auto cells = TreemapLayout().layout(*tree, 0, {0, 0, 100, 100});
  // The tiny file's share is a strip about 0.1 wide and 100 high, which the gap of 3 uses up
  // entirely.
  ASSERT_EQ(cells.size(), 1u);
  EXPECT_EQ(cells[0].node, indexOf(*tree, temp / "huge"));
}

TEST(TreemapLayout, LargeTreeIsCappedAtExactlyMaxCells) {
  // Built in memory: a just-written file can show no allocated blocks for a moment.
  std::vector<bltest::TreeNode> nodes;
  // 26 folders and 26000 files make 26026 cells, as the root has none. On 20000 x 20000 a file
  // gets roughly 15000 square units, so no cell is lost for being too small and only the cap can
  // lower the count.
  for (int folder = 0; folder < 26; ++folder)
    for (int file = 0; file < 1000; ++file)
      nodes.push_back(
          bltest::file("f" + std::to_string(folder) + "/" + std::to_string(file), 4096));
  const auto tree = bltest::buildTree("/large", nodes);
  ASSERT_TRUE(tree);
  TreemapLayout uncapped;
  uncapped.maxCells = 1'000'000;
  EXPECT_EQ(uncapped.layout(*tree, 0, {0, 0, 20000, 20000}).size(), 26026u);
  EXPECT_EQ(TreemapLayout().layout(*tree, 0, {0, 0, 20000, 20000}).size(), 25000u);
}

TEST(TreemapCell, EqualCellsHashAlikeAlsoWithNegativeZero) {
  const TreemapCell a{4, {0.0, 1, 2, 3}, 1, true, 20};
  // 0.0 and -0.0 compare equal but differ in their bits. Hashed containers need equal keys to hash
  // alike, so a hash over the raw bits would break lookups. The last check shows that the header
  // alone makes cells unequal.
  const TreemapCell b{4, {-0.0, 1, 2, 3}, 1, true, 20};
  EXPECT_EQ(a, b);
  EXPECT_EQ(baylark::TreemapCellHash()(a), baylark::TreemapCellHash()(b));
  EXPECT_NE(a, (TreemapCell{4, {0, 1, 2, 3}, 1, true, 0}));
}
