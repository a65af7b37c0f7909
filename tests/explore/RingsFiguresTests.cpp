#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

#include "Kit/RuleSymbol.h"
#include "RingsFigures.h"
#include "support/ShownTree.h"
#include "support/TreeBuilder.h"

using namespace baylark;

namespace {

constexpr double pi = std::numbers::pi;

std::shared_ptr<ScanTree> tree(const std::vector<bltest::TreeNode> &nodes) {
  return bltest::buildTree("/scan", nodes);
}

int at(const ScanTree &tree, const std::string &path) { return *tree.find("/scan/" + path); }

// The point at `angle` and `radius` around the layout's centre.
std::pair<double, double> polar(const RingsLayout &layout, double angle, double radius) {
  return {layout.cx + radius * std::cos(angle), layout.cy + radius * std::sin(angle)};
}

} // namespace

TEST(RingsLayout, FollowsTheAreasShorterSide) {
  const struct {
    double width, height;
    RingsLayout expected;
  } cases[] = {
      // Tall enough: 0.34 w bounds the radius; the centre sits R + 40 in.
      {1000, 800, {340, 380, 400, 91.8, (340 - 91.8) / 3}},
      // Wide: the height bounds it.
      {1000, 300, {134, 174, 150, 36.18, (134 - 36.18) / 3}},
      // Narrow: the centre at 0.38 w.
      {100, 800, {34, 38, 400, 9.18, (34 - 9.18) / 3}},
  };
  for (const auto &c : cases) {
    const RingsLayout layout = ringsLayout(c.width, c.height);
    EXPECT_NEAR(layout.radius, c.expected.radius, 1e-9) << c.width << "x" << c.height;
    EXPECT_NEAR(layout.cx, c.expected.cx, 1e-9);
    EXPECT_NEAR(layout.cy, c.expected.cy, 1e-9);
    EXPECT_NEAR(layout.hole, c.expected.hole, 1e-9);
    EXPECT_NEAR(layout.thickness, c.expected.thickness, 1e-9);
  }
}

// Beside the inspector the rings shrink until the list keeps its minimum width in the width
// left; where it has that already, or with no panel, they stay as they are.
TEST(RingsLayout, GivesWayToThePanelSoTheListKeepsItsWidth) {
  const struct {
    double width, height, inset;
    double radius, cx; // cy stays at half the height
  } cases[] = {
      {1000, 800, 0, 340, 380},
      // 600 left: the list would have none; the radius leaves it 220.
      {1000, 800, 400, 140, 180},
      // A wide view keeps its rings: the list is 432 wide beside the panel.
      {1400, 600, 300, 284, 324},
      // No room at all: no rings, and no NaN.
      {300, 600, 200, 0, 40},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " beside " << c.inset);
    const RingsLayout layout = ringsLayout(c.width, c.height, c.inset);
    EXPECT_NEAR(layout.radius, c.radius, 1e-9);
    EXPECT_NEAR(layout.cx, c.cx, 1e-9);
    EXPECT_NEAR(layout.cy, c.height / 2, 1e-9);
    EXPECT_NEAR(layout.hole, 0.27 * c.radius, 1e-9);
    EXPECT_NEAR(layout.thickness, (c.radius - 0.27 * c.radius) / 3, 1e-9);
    if (c.radius > 0) {
      const LargestFrame frame = largestFrame(layout, c.width - c.inset);
      EXPECT_GE(frame.width, RingsTuning::largestMinimumWidth - 1e-9);
      EXPECT_LE(frame.x + frame.width, c.width - c.inset);
    }
  }
}

// The hole's texts shrink to fit down to 60 % of their size; only then is anything cut.
TEST(RingsLayout, TheHolesTextShrinksBeforeItIsCut) {
  EXPECT_EQ(fittedFontSize(22, 80, 100), 22);
  EXPECT_DOUBLE_EQ(fittedFontSize(22, 100, 80), 22 * 0.8);
  EXPECT_DOUBLE_EQ(fittedFontSize(22, 100, 40), 22 * 0.6);
  EXPECT_EQ(fittedFontSize(22, 0, 0), 22);
}

TEST(RingsArcs, OneChildTakesTheWholeCircleLessTheGaps) {
  const auto t = tree({bltest::file("a/only.bin", 5000)});
  const auto arcs = collectArcs(*t, at(*t, "a"));
  ASSERT_EQ(arcs.size(), 1u);
  EXPECT_DOUBLE_EQ(arcs[0].start, -pi / 2);
  EXPECT_DOUBLE_EQ(arcs[0].end, 3 * pi / 2);
  const auto shape = arcShape(arcs[0], 1, ringsLayout(800, 600));
  ASSERT_TRUE(shape);
  EXPECT_DOUBLE_EQ(shape->a0 + shape->gap, -pi / 2 + 0.004);
  EXPECT_DOUBLE_EQ(shape->a1 - shape->gap, 3 * pi / 2 - 0.004);
}

TEST(RingsArcs, PreOrderToTheThirdRingAndATinySweepEndsItsRing) {
  // Of a total of 627,998 bytes, 1,000 sweep just above 0.01 radian and 999 just below.
  const auto t = tree({
      bltest::file("big/x/y/z/deep.bin", 600000),
      bltest::file("big/x/other.bin", 25000),
      bltest::file("above.bin", 1000),
      bltest::file("below/inner.bin", 999),
      bltest::file("later.bin", 999),
  });
  const auto arcs = collectArcs(*t, 0);
  std::vector<std::pair<std::string, int>> drawn;
  for (const RingArc &arc : arcs)
    drawn.push_back({t->path(arc.node).substr(6), arc.depth});
  const std::vector<std::pair<std::string, int>> expected = {
      {"big", 1},
      {"big/x", 2},
      {"big/x/y", 3}, // depth 4 and deeper never
      {"big/x/other.bin", 3},
      {"above.bin", 1}, // "below" ends the ring with all after it
  };
  EXPECT_EQ(drawn, expected);
  // Each arc begins where the one before it on its ring ended.
  EXPECT_DOUBLE_EQ(arcs[4].start, arcs[0].end);
  EXPECT_DOUBLE_EQ(arcs[3].start, arcs[2].end);
  EXPECT_GT(arcs[4].end - arcs[4].start, 0.01);
}

TEST(RingsArcs, TouchingArcsOfARingMakeOneRun) {
  const std::vector<RingArc> arcs = {
      {1, -1.5, 0, 1}, {2, -1.5, -1, 2}, {3, -1, 0, 2},
      {4, 0, 2, 1},    {5, 0.5, 1, 2},   {6, 0, 0.1, 3},
  };
  const std::vector<RingArc> runs = {
      {1, -1.5, 2, 1}, {2, -1.5, 0, 2}, {5, 0.5, 1, 2}, {6, 0, 0.1, 3}};
  EXPECT_EQ(ringRuns(arcs), runs);
  EXPECT_TRUE(ringRuns({}).empty());
}

TEST(RingsArcs, NothingBeneathAFileAnEmptyFolderOrZeroSizes) {
  const auto t = tree({bltest::file("f.bin", 10), bltest::folder("empty"),
                       bltest::file("zero/a", 0), bltest::file("zero/b", 0)});
  EXPECT_TRUE(collectArcs(*t, at(*t, "f.bin")).empty());
  EXPECT_TRUE(collectArcs(*t, at(*t, "empty")).empty());
  EXPECT_TRUE(collectArcs(*t, at(*t, "zero")).empty());
  EXPECT_TRUE(collectArcs(*t, -1).empty());
  EXPECT_TRUE(collectArcs(*t, t->count()).empty());
}

// drawsArcs answers as collectArcs does: a folder of many equal small files draws nothing.
TEST(RingsArcs, WhetherAnyArcIsDrawnWithoutDrawingThem) {
  std::vector<bltest::TreeNode> nodes{bltest::file("f.bin", 10),   bltest::folder("empty"),
                                      bltest::file("zero/a", 0),   bltest::file("one/a", 5),
                                      bltest::file("big/a", 1000), bltest::file("big/b", 1)};
  for (int i = 0; i < 700; ++i) // each a seven-hundredth of the circle: under minimumSweep
    nodes.push_back(bltest::file("many/f" + std::to_string(i), 100));
  const auto t = tree(nodes);
  for (const char *path : {"f.bin", "empty", "zero", "one", "big", "many"})
    EXPECT_EQ(drawsArcs(*t, at(*t, path)), !collectArcs(*t, at(*t, path)).empty()) << path;
  EXPECT_FALSE(drawsArcs(*t, at(*t, "many")));
  EXPECT_TRUE(drawsArcs(*t, at(*t, "big")));
  EXPECT_FALSE(drawsArcs(*t, -1));
  EXPECT_FALSE(drawsArcs(*t, t->count()));
}

TEST(RingsUnfold, EasesOutAndDeeperRingsFollow) {
  EXPECT_DOUBLE_EQ(unfoldEased(0, 0.65, false), 0);
  EXPECT_DOUBLE_EQ(unfoldEased(0.325, 0.65, false), 1 - 0.125);
  EXPECT_DOUBLE_EQ(unfoldEased(5, 0.65, false), 1);
  EXPECT_DOUBLE_EQ(unfoldEased(-1, 0.65, false), 0);
  EXPECT_DOUBLE_EQ(unfoldEased(0, 0.65, true), 1); // reduced motion: the final rings at once
  EXPECT_DOUBLE_EQ(unfoldEased(0, 0, false), 1);
  EXPECT_TRUE(unfoldRunning(0.75, 0.65));
  EXPECT_FALSE(unfoldRunning(0.751, 0.65));

  const RingsLayout layout = ringsLayout(800, 600);
  const RingArc second{1, 0, 1, 2}, third{1, 0, 1, 3};
  EXPECT_FALSE(arcShape(second, RingsTuning::ringDelay, layout));
  EXPECT_TRUE(arcShape(second, RingsTuning::ringDelay + 1e-6, layout));
  EXPECT_FALSE(arcShape(third, 2 * RingsTuning::ringDelay, layout));
  EXPECT_TRUE(arcShape(third, 2 * RingsTuning::ringDelay + 1e-6, layout));
  // Every ring is complete at 1; mid-way an arc has grown out of twelve o'clock.
  const auto done = arcShape(third, 1, layout);
  ASSERT_TRUE(done);
  EXPECT_DOUBLE_EQ(done->a0, 0);
  EXPECT_DOUBLE_EQ(done->a1, 1);
  const auto half = arcShape(RingArc{1, 0, 1, 1}, 0.5, layout);
  EXPECT_DOUBLE_EQ(half->a0, (0 + pi / 2) * 0.5 - pi / 2);
  EXPECT_DOUBLE_EQ(half->gap, 0.004);
  EXPECT_DOUBLE_EQ(done->inner, layout.hole + 2 * layout.thickness + 2);
  EXPECT_DOUBLE_EQ(done->outer, layout.hole + 3 * layout.thickness - 1);
  // A narrow arc's gap is a fifth of it.
  EXPECT_DOUBLE_EQ(arcShape(RingArc{1, 0, 0.01, 1}, 1, layout)->gap, 0.002);
}

TEST(RingsColours, PalerOrDarkerPerRingAndCloserUnderThePointer) {
  const Rgb base = tint(StorageCategory::media);
  const struct {
    int depth;
    bool hovered;
    float shade;
  } cases[] = {
      {1, false, 0.06f}, {1, true, 0.0f}, {2, false, 0.26f}, {3, false, 0.46f}, {3, true, 0.40f}};
  for (const auto &c : cases) {
    EXPECT_FLOAT_EQ(arcShade(c.depth, c.hovered), c.shade) << c.depth << c.hovered;
    EXPECT_EQ(arcColor(base, c.depth, c.hovered, Appearance::light),
              mixTowardWhite(base, arcShade(c.depth, c.hovered)));
  }
  // Dark, depth 3, hovered: 0.36 of the way toward the ground.
  const Rgb dark = arcColor(base, 3, true, Appearance::dark);
  EXPECT_NEAR(dark.r, base.r + (0.12f - base.r) * 0.36f, 1e-6);
  EXPECT_NEAR(dark.b, base.b + (0.135f - base.b) * 0.36f, 1e-6);
}

TEST(RingsHitTest, ByFinalAnglesRingAndBoundary) {
  const auto t = tree({bltest::file("left/a/x.bin", 500), bltest::file("right.bin", 500)});
  const auto arcs = collectArcs(*t, 0);
  const RingsLayout layout = ringsLayout(800, 600);
  const double mid1 = layout.hole + 0.5 * layout.thickness;
  const double mid2 = layout.hole + 1.5 * layout.thickness;
  const int left = at(*t, "left"), right = at(*t, "right.bin"), a = at(*t, "left/a");
  struct Case {
    const char *name;
    double x, y;
    std::optional<int> hit;
  };
  const auto p = [&](double angle, double radius) { return polar(layout, angle, radius); };
  const std::vector<Case> cases = {
      {"first half, ring 1", p(0, mid1).first, p(0, mid1).second, left},
      {"second half, ring 1", p(pi, mid1).first, p(pi, mid1).second, right},
      // Straight below the centre lies the shared edge at pi/2: the earlier arc wins.
      {"shared boundary", layout.cx, layout.cy + mid1, left},
      {"ring 2 under the first", p(0.3, mid2).first, p(0.3, mid2).second, a},
      {"ring 2 under a file", p(pi, mid2).first, p(pi, mid2).second, std::nullopt},
      {"the hole", layout.cx + 1, layout.cy, std::nullopt},
      {"past ring 3", layout.cx + layout.radius + 1, layout.cy, std::nullopt},
      {"twelve o'clock", layout.cx, layout.cy - mid1, left},
  };
  for (const Case &c : cases)
    EXPECT_EQ(arcAt(arcs, layout, c.x, c.y), c.hit) << c.name;
  EXPECT_TRUE(inHole(layout, layout.cx + 1, layout.cy));
  EXPECT_FALSE(inHole(layout, layout.cx, layout.cy + mid1));
}

TEST(RingsHitTest, TooSmallAnAreaHitsNothingAndGivesNoNaN) {
  const auto t = tree({bltest::file("a.bin", 10)});
  const auto arcs = collectArcs(*t, 0);
  for (const auto &[w, h] : {std::pair{0.0, 0.0}, std::pair{50.0, 20.0}, std::pair{10.0, 400.0}}) {
    const RingsLayout layout = ringsLayout(w, h);
    EXPECT_FALSE(std::isnan(layout.radius + layout.cx + layout.cy + layout.hole));
    for (double x = -20; x <= w + 20; x += 1)
      for (double y = -20; y <= h + 20; y += 1)
        if (layout.thickness <= 0) {
          EXPECT_FALSE(arcAt(arcs, layout, x, y)) << w << "x" << h << " at " << x << "," << y;
        }
    const LargestFrame frame = largestFrame(layout, w);
    EXPECT_GE(frame.width, 0);
  }
}

TEST(RingsLargest, NineRowsLargestFirstWithTheirShares) {
  std::vector<bltest::TreeNode> nodes;
  for (int i = 1; i <= 12; ++i)
    nodes.push_back(bltest::file("docs/f" + std::to_string(i) + ".png", 1000 * i));
  const auto t = tree(nodes);
  const int docs = at(*t, "docs");
  const auto rows = largestRows(*t, nullptr, docs);
  ASSERT_EQ(rows.size(), 9u);
  EXPECT_EQ(rows[0].name, "f12.png");
  EXPECT_EQ(rows[8].name, "f4.png");
  EXPECT_EQ(rows[0].size, "12 kB");
  EXPECT_DOUBLE_EQ(rows[0].share, 12000.0 / 78000.0);
  EXPECT_EQ(rows[0].icon, (ItemIcon{"folder.fill", StorageCategory::other}));
  EXPECT_EQ(largestHeader("Docs"), "LARGEST IN DOCS");
  EXPECT_EQ(largestHeader("été"), "LARGEST IN ÉTÉ");
  EXPECT_TRUE(largestRows(*t, nullptr, at(*t, "docs/f1.png")).empty());

  // With a categorizer, a row takes its folder's dominant category.
  const auto mixed = tree({bltest::file("photos/a.png", 9000), bltest::file("photos/b.txt", 10)});
  const Categorizer categorizer(mixed, {});
  const auto tinted = largestRows(*mixed, &categorizer, 0);
  ASSERT_EQ(tinted.size(), 1u);
  EXPECT_EQ(tinted[0].icon.category, StorageCategory::media);
  EXPECT_EQ(tinted[0].icon.symbol, symbol(StorageCategory::media));
}

TEST(RingsLargest, ZeroSizedFocusCountsAsOne) {
  const auto t = tree({bltest::file("z/a", 0)});
  const auto rows = largestRows(*t, nullptr, at(*t, "z"));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].share, 0);
  EXPECT_EQ(ringsAccessibleValue("z", 0), "z, 0 bytes");
}

TEST(RingsScene, ComputesOncePerTreeFocusAndCategorizer) {
  const auto t = tree({bltest::file("a/x.bin", 10), bltest::file("b.bin", 5)});
  const auto categorizer = std::make_shared<Categorizer>(t, std::vector<RuleMatch>{});
  RingsScene scene;
  EXPECT_TRUE(scene.update(t, 0, categorizer));
  EXPECT_EQ(scene.arcs().size(), 3u);
  EXPECT_EQ(scene.tints().size(), 3u);
  EXPECT_FALSE(scene.update(t, 0, categorizer));
  EXPECT_TRUE(scene.update(t, at(*t, "a"), categorizer));
  EXPECT_EQ(scene.arcs().size(), 1u);
  EXPECT_TRUE(
      scene.update(t, at(*t, "a"), std::make_shared<Categorizer>(t, std::vector<RuleMatch>{})));
  EXPECT_TRUE(scene.update(t, at(*t, "a"), nullptr));
  EXPECT_FALSE(scene.update(t, at(*t, "a"), nullptr));
  scene.invalidate();
  EXPECT_TRUE(scene.update(t, at(*t, "a"), nullptr));
  // Another tree, even one with the same shape, is computed anew; no tree draws nothing.
  EXPECT_TRUE(scene.update(tree({bltest::file("a/x.bin", 10)}), at(*t, "a"), nullptr));
  EXPECT_TRUE(scene.update(nullptr, 0, nullptr));
  EXPECT_TRUE(scene.arcs().empty());
}
