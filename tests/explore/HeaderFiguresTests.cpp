/*
 * Checks the figures behind the explore header: how items wrap into lines, how a storage bar
 * splits into segments and widths, and how sizes, shares, scan times and free space become text.
 * Tables of cases pair inputs with exact outputs. The summary tests build a small tree first and
 * name a node by its index, with 0 as the root.
 */
#include <gtest/gtest.h>

#include "HeaderFigures.h"
#include "support/TreeBuilder.h"
#include "support/Volumes.h"

using namespace baylark;
using Size = FlowLayout::Size;
using Point = FlowLayout::Point;

namespace {

VolumeInfo volumeOf(bool internal, uint64_t freeBytes, uint64_t important) {
  return bltest::volumeInfo("/", "", 0, freeBytes, important, internal);
}

} // namespace

TEST(FlowLayout, WrapsBeforeTheItemThatWouldPassTheEdge) {
  const FlowLayout flow{16, 6};
  struct Case {
    std::optional<double> width;
    std::vector<Size> items;
    Size size;
    std::vector<Point> points; // placed in bounds at (0, 0) with the case's width (or 1e9)
  };
  // A line is as high as its tallest item, and the size is as wide as the widest line, not the
  // bounds: 40 + 16 + 45 = 101 passes 100, so that case wraps and reports 45. Heights of 10, 12
  // and 8 start at 0, 16 and 34 and end at 42.
  const std::vector<Case> cases = {
      {100, {}, {0, 0}, {}},
      {std::nullopt, {{40, 10}, {50, 12}}, {106, 12}, {{0, 0}, {56, 0}}},
      // 40 + 16 + 44 = 100 fits exactly; the next one wraps.
      {100, {{40, 10}, {44, 10}, {30, 14}}, {100, 30}, {{0, 0}, {56, 0}, {0, 16}}},
      {100, {{40, 10}, {45, 10}}, {45, 26}, {{0, 0}, {0, 16}}},
      // Wider than the bounds: a line of its own, placed at full width, size reports 100.
      {100, {{30, 10}, {150, 12}, {20, 8}}, {100, 42}, {{0, 0}, {0, 16}, {0, 34}}},
      {100, {{150, 12}}, {100, 12}, {{0, 0}}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(flow.sizeThatFits(c.width, c.items), c.size) << c.items.size();
    EXPECT_EQ(flow.place(0, 0, c.width.value_or(1e9), c.items), c.points) << c.items.size();
  }
  // Bounds that do not start at the origin.
  EXPECT_EQ(flow.place(10, 20, 100, {{40, 10}, {45, 10}}),
            (std::vector<Point>{{10, 20}, {10, 36}}));
}

TEST(StorageBar, TheFreeSegmentEndsTheRootOfTheStartupDiskOrAnExternalVolume) {
  const CategoryTotals totals = {
      {StorageCategory::media, 300}, {StorageCategory::apps, 0}, {StorageCategory::other, 100}};
  const ScanTarget startup = ScanTarget::startupDisk("/", "Computer");
  const ScanTarget homeTarget = ScanTarget::home("/home/bob", "bob");
  const StorageSegment media{StorageCategory::media, 300};
  const StorageSegment other{StorageCategory::other, 100};
  const StorageSegment freeSpace{std::nullopt, 50};
  struct Case {
    bool root;
    std::optional<VolumeInfo> volume;
    ScanTarget target;
    std::vector<StorageSegment> segments;
  };
  // Free space needs a root focus and a known volume. An external volume then gets it even for the
  // home target, while an internal one needs the target to equal the startup target in full.
  const std::vector<Case> cases = {
      {true, volumeOf(true, 50, 50), startup, {media, other, freeSpace}},
      {true, volumeOf(true, 50, 50), homeTarget, {media, other}},
      {true, volumeOf(false, 50, 50), homeTarget, {media, other, freeSpace}},
      {false, volumeOf(false, 50, 50), startup, {media, other}},
      {true, std::nullopt, startup, {media, other}},
      // Same path, another name: not the startup target.
      {true,
       volumeOf(true, 50, 50),
       ScanTarget{"/", "Other", "internaldrive.fill"},
       {media, other}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(storageSegments(totals, c.root, c.volume, c.target, startup), c.segments);
}

TEST(StorageBar, WidthsShareTheBarAndKeepTwoPointsForTinyOnes) {
  const std::vector<StorageSegment> segments = {
      {StorageCategory::media, 600}, {StorageCategory::apps, 1}, {std::nullopt, 399}};
  // By plain proportion the one-byte segment would get about 1 point, less than its minimum of 2.
  // The other two share what remains as 600 to 399, about 600.6 and 399.4 points.
  const std::vector<double> widths = segmentWidths(1006, segments);
  ASSERT_EQ(widths.size(), 3u);
  // The two gaps and the tiny segment's minimum come out first: 1000 points for 999 bytes.
  EXPECT_DOUBLE_EQ(widths[0], 1000.0 * 600 / 999);
  EXPECT_DOUBLE_EQ(widths[1], 2);
  EXPECT_DOUBLE_EQ(widths[2], 1000.0 * 399 / 999);
  EXPECT_DOUBLE_EQ(widths[0] + widths[1] + widths[2] + 2 * segmentGap, 1006);
  // All zero: the total is taken as 1, every segment keeps its minimum.
  EXPECT_EQ(segmentWidths(100, {{StorageCategory::apps, 0}}), std::vector<double>{2});
  EXPECT_TRUE(segmentWidths(100, {}).empty());
}

TEST(StorageBar, TitlesTooltipsAndTheAccessibilityValue) {
  const std::vector<StorageSegment> segments = {{StorageCategory::media, 1500000},
                                                {std::nullopt, 2000}};
  EXPECT_EQ(segmentTitle(segments[1]), "Available");
  EXPECT_EQ(segmentTooltip(segments[1]), "Available · 2 kB");
  EXPECT_EQ(storageAccessibilityValue(segments),
            segmentTitle(segments[0]) + " 1.5 MB, Available 2 kB");
}

TEST(HeaderSummary, CountsAtTheRootAndSharesBelowIt) {
  EXPECT_EQ(headerSummary(nullptr, 0), "");
  const auto tree =
      bltest::buildTree("/home/bob", {bltest::file("a/x.bin", 3000), bltest::file("b.bin", 1000)});
  const int a = *tree->find("/home/bob/a");
  // 3000 of the root's 3000 + 1000 bytes is 75.0 %.
  EXPECT_EQ(headerSummary(tree.get(), a), "3 kB · 75.0 %");
  const std::string root = headerSummary(tree.get(), 0);
  // The scan time differs between runs, so only the start and the end are compared. rfind from
  // position 0 can match only there, which makes it a prefix test.
  EXPECT_EQ(root.rfind(std::to_string(tree->node(0).items) + " files scanned in ", 0), 0u) << root;
  EXPECT_EQ(root.substr(root.size() - 2), " s");
  // A focus the tree does not hold reads as the root rather than out of range.
  EXPECT_EQ(headerSummary(tree.get(), 999), root);
  const auto single = bltest::buildTree("/home/bob/one.bin", {});
  EXPECT_NE(headerSummary(single.get(), 0), "");
}

// A rescan of a small home takes hundredths of a second: it never reads as 0.0 s.
TEST(HeaderSummary, AScanReadsInTenthsAndBelowATenthToItsFirstDigit) {
  // Rounding can carry: 0.096 reads 0.1 and 0.0095 reads 0.01, while 0.094 reads 0.09. Zero and
  // 0.0000004 both read 0.001.
  const std::vector<std::pair<double, std::string>> cases = {
      {2.44, "2.4"},        {0.1, "0.1"},     {0.096, "0.1"},    {0.094, "0.09"},
      {0.0432, "0.04"},     {0.0095, "0.01"}, {0.0094, "0.009"}, {0.0021, "0.003"},
      {0.0000004, "0.001"}, {0, "0.001"}};
  for (const auto &[seconds, shown] : cases)
    EXPECT_EQ(scanSeconds(seconds), shown) << seconds;
}

TEST(HeaderSummary, EmptyRootSharesAreTakenAgainstOne) {
  const auto tree = bltest::buildTree("/r", {bltest::file("z.bin", 0)});
  EXPECT_EQ(headerSummary(tree.get(), 1), "0 bytes · 0.0 %");
}

TEST(UndrawnNote, SaysHowManyItemsAreTooSmallToDrawOnlyWhenNothingIsDrawn) {
  // The note needs a count above zero and nothing drawn; the last two checks each take away one of
  // these conditions.
  const auto note = undrawnNote(100000, false);
  ASSERT_TRUE(note.has_value());
  EXPECT_EQ(note->title, "100,000 items, each too small to draw");
  EXPECT_EQ(note->detail, "The list shows every one: View ▸ List (Ctrl+3).");
  EXPECT_EQ(undrawnNote(1, false)->title, "1 item, too small to draw");
  EXPECT_EQ(undrawnNote(100000, true), std::nullopt) << "something is drawn";
  EXPECT_EQ(undrawnNote(0, false), std::nullopt) << "an empty folder";
}

TEST(VolumeLine, PurgeableShowsOnlyAboveOneHundredMillionBytes) {
  struct Case {
    uint64_t freeBytes, important;
    bool root;
    bool shown;
    std::optional<std::string> purgeable;
  };
  // Purgeable is important minus free. 1,100,000,000 - 1,000,000,000 is exactly the limit and
  // stays hidden; one byte more shows as 100 MB. With important below free, an unsigned difference
  // would wrap to a huge figure, so that case must give nothing.
  const std::vector<Case> cases = {
      {1000000000, 1100000000, true, true, std::nullopt},
      {1000000000, 1100000001, true, true, "· 100 MB purgeable"},
      {1000000000, 900000000, true, true, std::nullopt},
      {1000000000, 1100000001, false, false, std::nullopt},
  };
  for (const Case &c : cases) {
    const auto line = volumeLine(volumeOf(true, c.freeBytes, c.important), c.root);
    ASSERT_EQ(line.has_value(), c.shown);
    if (!line)
      continue;
    EXPECT_EQ(line->purgeable, c.purgeable) << c.important;
  }
  // The available figure comes from the important bytes, not the free ones: 0 and 2000 read as 2
  // kB.
  EXPECT_EQ(volumeLine(volumeOf(true, 0, 2000), true)->available, "2 kB available");
  EXPECT_FALSE(volumeLine(std::nullopt, true));
}
