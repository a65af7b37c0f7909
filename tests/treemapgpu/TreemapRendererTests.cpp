/*
 * Tests the renderer's frame building without a GPU: cells go in through setCells, and renderFrame
 * returns the instance data, ring and uniforms for a given time. Time is passed in by the caller,
 * so each test picks the exact moment of a transition. A change to the cells records where old
 * cells stood and which leaves are leaving; later frames blend from there to the targets until the
 * duration has passed. Expected values are worked out by hand and compared lane by lane.
 */
#include <cmath>
#include <gtest/gtest.h>

#include "TreemapRenderer.h"

using namespace baylark;

namespace {

// An arbitrary clock reading; only the time elapsed since it matters.
constexpr double start = 100.0;
constexpr Color3 red{1.0f, 0.2f, 0.2f};

RenderCell leaf(int node, TreemapRect rect, int depth = 0) {
  return {node, rect, red, false, depth};
}
RenderCell container(int node, TreemapRect rect, int depth = 0) {
  return {node, rect, red, true, depth};
}
// Puts a rectangle in the order of the GPU lanes: x, y, width, height.
std::array<float, 4> lanes(TreemapRect r) {
  return {float(r.x), float(r.y), float(r.width), float(r.height)};
}
// The time at which the ease-out curve reaches t.
double timeAt(double t) {
  // Inverts 1 - (1 - x)³. For t = 0.875 the cube root of 0.125 is 0.5, so the time is half the
  // duration after the start.
  return start + (1 - std::cbrt(1 - t)) * TreemapRenderer::animationDuration;
}

void expectNear(const std::array<float, 4> &shown, TreemapRect expected, const std::string &where) {
  for (int lane = 0; lane < 4; ++lane)
    EXPECT_NEAR(shown[lane], lanes(expected)[lane], 1e-3) << where << " lane " << lane;
}

TreemapFrame frameAt(TreemapRenderer &renderer, double now) {
  // The drawable is as wide as the bounds, which makes one pixel per point.
  return renderer.renderFrame(now, 800, 600, 800);
}

// A renderer showing `first`, then handed `second` with animation at `start`.
TreemapRenderer animated(std::vector<RenderCell> first, std::vector<RenderCell> second,
                         std::optional<TreemapRect> origin = std::nullopt) {
  TreemapRenderer renderer;
  // Handed over without animation and well before the start, so the first set is at rest when the
  // second arrives.
  renderer.setCells(std::move(first), false, std::nullopt, start - 10);
  renderer.setCells(std::move(second), true, origin, start);
  return renderer;
}

TEST(TreemapRenderer, FirstCellsAreNeverAnimated) {
  TreemapRenderer renderer;
  // Animation and an origin are both asked for, yet with nothing shown before there is nothing to
  // move from.
  renderer.setCells({leaf(1, {0, 0, 50, 50})}, true, TreemapRect{0, 0, 1, 1}, start);
  EXPECT_FALSE(renderer.isAnimating());
  EXPECT_TRUE(renderer.from().empty());
  const TreemapFrame frame = frameAt(renderer, start);
  ASSERT_EQ(frame.cells.size(), 1u);
  EXPECT_EQ(frame.cells[0].rect, lanes({0, 0, 50, 50}));
  EXPECT_FALSE(frame.animating);
}

TEST(TreemapRenderer, ProgressFollowsEaseOutCubic) {
  TreemapRenderer renderer = animated({leaf(1, {0, 0, 10, 10})}, {leaf(1, {0, 0, 20, 20})});
  const struct {
    double elapsed, t;
  } cases[] = {{0, 0}, {0.19, 0.875}, {0.38, 1}, {1.0, 1}, {-1, 0}};
  for (const auto &c : cases)
    EXPECT_NEAR(renderer.progress(start + c.elapsed), c.t, 1e-9) << c.elapsed;
}

TEST(TreemapRenderer, CellsMoveFromWhereTheyStandToTheirTargets) {
  TreemapRenderer renderer = animated({leaf(1, {0, 0, 100, 100})}, {leaf(1, {100, 200, 300, 400})});
  const struct {
    double t;
    // Each lane is blended on its own: at 0.5 x is 50, and the width is 100 + 0.5 * (300 - 100) =
    // 200.
    TreemapRect shown;
  } cases[] = {{0, {0, 0, 100, 100}}, {0.5, {50, 100, 200, 250}}, {0.875, {87.5, 175, 275, 362.5}}};
  for (const auto &c : cases) {
    const TreemapFrame frame = frameAt(renderer, timeAt(c.t));
    ASSERT_EQ(frame.cells.size(), 1u);
    for (int lane = 0; lane < 4; ++lane)
      EXPECT_NEAR(frame.cells[0].rect[lane], lanes(c.shown)[lane], 1e-3) << c.t;
    EXPECT_TRUE(frame.animating);
  }
  const TreemapFrame last = frameAt(renderer, start + 0.38);
  // Compared exactly, because at the end the targets themselves are shown and no blend is left.
  EXPECT_EQ(last.cells[0].rect, lanes({100, 200, 300, 400}));
  EXPECT_FALSE(last.animating);
  // Drawing the last frame is what ends the transition and drops the stored starting rectangles.
  EXPECT_FALSE(renderer.isAnimating());
  EXPECT_TRUE(renderer.from().empty());
}

TEST(TreemapRenderer, NewCellsGrowOutOfTheOriginOrStandInPlace) {
  const TreemapRect origin{10, 10, 40, 40};
  const TreemapRect target{0, 0, 200, 100};
  for (const bool withOrigin : {true, false}) {
    // Node 1 is there only so that the second set isn't the first, which would not animate.
    TreemapRenderer renderer = animated({leaf(1, {300, 300, 10, 10})}, {leaf(2, target)},
                                        withOrigin ? std::optional(origin) : std::nullopt);
    const TreemapFrame first = frameAt(renderer, start);
    EXPECT_EQ(first.cells[0].rect, lanes(withOrigin ? origin : target)) << withOrigin;
    const TreemapFrame half = frameAt(renderer, timeAt(0.5));
    // Halfway from (10, 10, 40, 40) to (0, 0, 200, 100) is (5, 5, 120, 70). Without an origin the
    // cell stands at its target throughout.
    expectNear(half.cells[0].rect, withOrigin ? TreemapRect{5, 5, 120, 70} : target, "half");
  }
}

TEST(TreemapRenderer, VanishedLeavesShrinkAndFadeWhileContainersGoAtOnce) {
  TreemapRenderer renderer =
      animated({container(1, {0, 0, 400, 400}), leaf(2, {0, 0, 100, 60}), leaf(3, {0, 0, 5, 5})},
               {leaf(4, {0, 0, 400, 400})});
  // Only the two leaves are kept for leaving; the container is dropped at once.
  ASSERT_EQ(renderer.leaving().size(), 2u);
  EXPECT_EQ(renderer.leaving()[0].node, 2);
  const struct {
    double t;
    std::size_t leaving; // drawn after the one current cell
    // Sizes are scaled by 1 - t about the centre: at 0.5 the 100 by 60 leaf is 50 by 30 at (25,
    // 15). At 0.92 node 3 is only 0.4 points wide and no longer drawn.
    TreemapRect shrunk;  // of node 2
  } cases[] = {{0, 2, {0, 0, 100, 60}},
               {0.5, 2, {25, 15, 50, 30}},
               {0.92, 1, {46, 27.6, 8, 4.8}},
               {0.993, 0, {}}, // 0.42 points tall: not drawn
               {0.996, 0, {}}};
  for (const auto &c : cases) {
    const TreemapFrame frame = frameAt(renderer, timeAt(c.t));
    ASSERT_EQ(frame.cells.size(), 1 + c.leaving) << c.t;
    if (c.leaving == 0)
      continue;
    // Current cells come first in the frame, so index 1 is the first leaving one.
    const GPUCell &gone = frame.cells[1];
    for (int lane = 0; lane < 4; ++lane)
      EXPECT_NEAR(gone.rect[lane], lanes(c.shrunk)[lane], 1e-3) << c.t;
    // Opacity falls in step with the size.
    EXPECT_NEAR(gone.color[3], 1 - c.t, 1e-6);
    EXPECT_EQ(gone.style, (std::array<float, 4>{9, 1.2f, 0, 0}));
  }
}

TEST(TreemapRenderer, AJumpInMidTransitionDropsLeavingCellsButKeepsTheClock) {
  TreemapRenderer renderer =
      animated({leaf(1, {0, 0, 100, 100}), leaf(2, {100, 0, 50, 50})}, {leaf(1, {0, 0, 300, 300})});
  frameAt(renderer, timeAt(0.5));
  // Without animation the new set takes effect at once, but the running clock isn't reset.
  renderer.setCells({leaf(1, {0, 0, 500, 500})}, false, std::nullopt, timeAt(0.5));
  EXPECT_TRUE(renderer.leaving().empty());
  EXPECT_TRUE(renderer.from().empty());
  const TreemapFrame frame = frameAt(renderer, timeAt(0.6));
  ASSERT_EQ(frame.cells.size(), 1u);
  // The new target is shown in full, since no starting rectangle remains to blend from.
  EXPECT_EQ(frame.cells[0].rect, lanes({0, 0, 500, 500}));
  EXPECT_TRUE(frame.animating) << "keeps drawing until the transition's end";
  EXPECT_FALSE(frameAt(renderer, start + 0.38).animating);
}

TEST(TreemapRenderer, AnAnimatedChangeInMidTransitionRestartsFromWhatIsShown) {
  TreemapRenderer renderer = animated({leaf(1, {0, 0, 100, 100})}, {leaf(1, {0, 0, 300, 300})});
  // Halfway from 100 to 300 the cell shows 200, and that becomes the new starting size.
  const double later = timeAt(0.5);
  renderer.setCells({leaf(1, {0, 0, 50, 50})}, true, std::nullopt, later);
  // The clock begins again here, unlike in the change without animation.
  EXPECT_EQ(renderer.animationStart(), later);
  const TreemapRect from = renderer.from().at(1);
  expectNear(lanes(from), {0, 0, 200, 200}, "from");
  expectNear(frameAt(renderer, later).cells[0].rect, {0, 0, 200, 200}, "shown");
}

TEST(TreemapRenderer, TheRingIsDrawnOnlyOnACurrentCell) {
  const struct {
    std::optional<int> selection;
    // Node 2 is still drawn while it leaves, and node 9 never existed; neither gets a ring.
    bool dark;
    bool ring;
  } cases[] = {{1, false, true},
               {1, true, true},
               {2, false, false},
               {9, false, false},
               {std::nullopt, false, false}};
  for (const auto &c : cases) {
    TreemapRenderer renderer = animated({leaf(1, {10, 10, 100, 100}), leaf(2, {100, 0, 100, 100})},
                                        {leaf(1, {10, 10, 100, 100}, 2)});
    renderer.selection = c.selection;
    renderer.dark = c.dark;
    // Node 2 is still shrinking away.
    const TreemapFrame frame = frameAt(renderer, timeAt(0.5));
    ASSERT_EQ(frame.cells.size(), 2u);
    ASSERT_EQ(frame.ring.has_value(), c.ring) << c.selection.value_or(-1);
    if (!c.ring)
      continue;
    EXPECT_EQ(frame.ring->rect, lanes({10, 10, 100, 100}));
    // The ring takes the corner radius of its cell: a leaf at depth 2 has 9 - 2 * 1.5 = 6. Its
    // stroke is 2.5 wide.
    EXPECT_EQ(frame.ring->style, (std::array<float, 4>{6, 2.5f, 0, 0}));
    const std::array<float, 4> color = c.dark ? std::array<float, 4>{0.96f, 0.96f, 0.98f, 1}
                                              : std::array<float, 4>{0.11f, 0.11f, 0.12f, 1};
    EXPECT_EQ(frame.ring->color, color);
  }
}

TEST(TreemapRenderer, ShadingFollowsDepthSchemeAndHover) {
  const Rgb c{0.5f, 0.25f, 1.0f};
  // In the dark scheme colours are mixed toward this near-black, not toward white.
  const Rgb ground{0.12f, 0.12f, 0.135f};
  const auto towardWhite = [&](float t) { return mixTowardWhite(c, t); };
  const auto towardGround = [&](float t) { return mixColor(c, ground, t); };
  const struct {
    bool isContainer, dark, hovered;
    int depth;
    // The mix grows with depth up to a cap. A light leaf adds 0.05 a level, so depth 6 would be
    // 0.34 and is held at 0.3; a dark leaf adds 0.03 and stops at 0.16. Containers start much
    // higher, and hover gives them a fixed lower mix at whatever depth.
    Rgb expected;
  } cases[] = {
      {false, false, false, 0, towardWhite(0.04f)}, {false, false, false, 2, towardWhite(0.14f)},
      {false, false, false, 6, towardWhite(0.3f)},  {false, false, true, 0, towardWhite(0.04f)},
      {false, true, false, 0, towardGround(0.04f)}, {false, true, false, 3, towardGround(0.13f)},
      {false, true, false, 9, towardGround(0.16f)}, {true, false, false, 0, towardWhite(0.82f)},
      {true, false, false, 2, towardWhite(0.88f)},  {true, false, false, 5, towardWhite(0.92f)},
      {true, false, true, 3, towardWhite(0.74f)},   {true, true, false, 0, towardGround(0.6f)},
      {true, true, false, 2, towardGround(0.66f)},  {true, true, false, 4, towardGround(0.7f)},
      {true, true, true, 1, towardGround(0.5f)},
  };
  for (const auto &k : cases) {
    TreemapRenderer renderer;
    renderer.setCells({{7, {0, 0, 50, 50}, {c.r, c.g, c.b}, k.isContainer, k.depth}}, false,
                      std::nullopt, start);
    renderer.dark = k.dark;
    if (k.hovered)
      renderer.hover = 7;
    const GPUCell cell = frameAt(renderer, start).cells.at(0);
    const std::string where = std::to_string(k.isContainer) + std::to_string(k.dark) +
                              std::to_string(k.hovered) + std::to_string(k.depth);
    EXPECT_FLOAT_EQ(cell.color[0], k.expected.r) << where;
    EXPECT_FLOAT_EQ(cell.color[1], k.expected.g) << where;
    EXPECT_FLOAT_EQ(cell.color[2], k.expected.b) << where;
    EXPECT_EQ(cell.color[3], 1.0f);
    EXPECT_EQ(cell.style[1], k.isContainer ? 1.0f : 1.2f);
    // Hover on a leaf is passed on as a flag and leaves its colour unchanged; a container shows
    // hover by its colour alone.
    EXPECT_EQ(cell.style[2], !k.isContainer && k.hovered ? 1.0f : 0.0f) << where;
    EXPECT_EQ(cell.style[3], k.isContainer ? 1.0f : 0.0f);
  }
}

TEST(TreemapRenderer, CornerRadiiShrinkWithDepthToAFloor) {
  const struct {
    int depth;
    float container, leaf;
  } cases[] = {{0, 12, 9}, {1, 10, 7.5f}, {2, 8, 6}, {3, 6, 4.5f}, {4, 6, 4}, {10, 6, 4}};
  for (const auto &c : cases) {
    EXPECT_EQ(containerRadius(c.depth), c.container) << c.depth;
    EXPECT_EQ(leafRadius(c.depth), c.leaf) << c.depth;
  }
}

TEST(TreemapRenderer, InstanceDataUpTo4096BytesGoesInline) {
  // A cell is three groups of four floats, 48 bytes. 85 cells take 4080 bytes and fit; 86 take
  // 4128 and don't.
  for (const auto &[count, inlined] : {std::pair{0, true}, {85, true}, {86, false}}) {
    TreemapRenderer renderer;
    std::vector<RenderCell> cells;
    for (int i = 0; i < count; ++i)
      cells.push_back(leaf(i, {double(i), 0, 1, 1}));
    renderer.setCells(cells, false, std::nullopt, start);
    const TreemapFrame frame = frameAt(renderer, start);
    EXPECT_EQ(int(frame.cells.size()), count);
    EXPECT_EQ(frame.fitsInline(), inlined) << count;
  }
}

TEST(TreemapRenderer, UniformsCarryBoundsAndPixelsPerPoint) {
  const struct {
    double width, height, drawable;
    // The third value is drawable width over width, 1600 / 800 = 2. A width under 1 counts as 1 in
    // that division, so 2 over 0.5 gives 2, and an empty view gives 0 and not NaN.
    FrameUniforms expected;
  } cases[] = {{800, 600, 1600, {800, 600, 2, 1}},
               {0.5, 10, 2, {0.5f, 10, 2, 1}},
               {0, 0, 0, {0, 0, 0, 1}},
               {1, 1, 1, {1, 1, 1, 1}}};
  for (const auto &c : cases) {
    TreemapRenderer renderer;
    EXPECT_EQ(renderer.renderFrame(start, c.width, c.height, c.drawable).uniforms, c.expected)
        << c.width;
  }
}

TEST(TreemapRenderer, BadCellsAreLeftOutAndNothingIsNaN) {
  const double nan = std::nan("");
  TreemapRenderer renderer;
  // A side that is zero, negative or NaN drops the cell, leaf or container alike; only node 4 is
  // left.
  renderer.setCells({leaf(1, {0, 0, 0, 10}), leaf(2, {0, 0, -5, 10}), leaf(3, {nan, 0, 5, 5}),
                     leaf(4, {0, 0, 10, 10}), container(5, {0, 0, 10, 0})},
                    false, std::nullopt, start);
  // The selected node was left out, so there is no ring to draw.
  renderer.selection = 2;
  TreemapFrame frame = frameAt(renderer, start);
  ASSERT_EQ(frame.cells.size(), 1u);
  EXPECT_FALSE(frame.ring);
  // Animated from and to bad rectangles, including a NaN origin.
  renderer.setCells({leaf(4, {0, 0, -1, -1}), leaf(6, {0, 0, 20, 20})}, true,
                    TreemapRect{nan, nan, nan, nan}, start);
  for (const double t : {0.0, 0.5, 1.0}) {
    // The bounds and drawable are NaN too, and the uniforms must still come out finite.
    frame = renderer.renderFrame(timeAt(t), nan, nan, nan);
    for (const GPUCell &cell : frame.cells)
      for (const auto &lanes : {cell.rect, cell.color, cell.style})
        for (const float value : lanes)
          EXPECT_TRUE(std::isfinite(value)) << t;
    EXPECT_TRUE(std::isfinite(frame.uniforms.scale));
  }
}

TEST(TreemapRenderer, ManyCellsAndNoCells) {
  TreemapRenderer renderer;
  // A renderer that was never given cells still returns a frame.
  EXPECT_TRUE(frameAt(renderer, start).cells.empty());
  std::vector<RenderCell> cells;
  for (int i = 0; i < 25000; ++i)
    cells.push_back(leaf(i, {double(i % 250) * 8, double(i / 250) * 6, 7, 5}, i % 4));
  renderer.setCells(cells, false, std::nullopt, start);
  std::vector<RenderCell> moved(cells.begin(), cells.begin() + 12500);
  renderer.setCells(moved, true, std::nullopt, start);
  EXPECT_EQ(renderer.leaving().size(), 12500u);
  // The 12,500 kept cells and the 12,500 leaving ones are all drawn: at half size a leaving cell
  // is still 3.5 by 2.5 points.
  EXPECT_EQ(frameAt(renderer, timeAt(0.5)).cells.size(), 25000u);
  renderer.setCells({}, true, std::nullopt, start + 1);
  // One second is past the end of the earlier transition, so only the 12,500 cells removed just
  // now can still be leaving.
  EXPECT_TRUE(frameAt(renderer, start + 1).cells.size() <= 12500u);
}

} // namespace
