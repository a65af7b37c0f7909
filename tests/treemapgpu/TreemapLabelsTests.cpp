/*
 * Pins the numbers behind the map's labels: text colour, shadow samples and the boxes for name and
 * size. Colour is chosen from the luminance of the cell after shading, so depth and scheme can
 * flip it. Layout depends on the cell's rectangle, its depth and whether it is a container, and
 * comes back as boxes in the map's coordinates.
 */
#include <cmath>
#include <gtest/gtest.h>

#include "TreemapLabels.h"
#include "TreemapRenderer.h"

using namespace baylark;

namespace {

TEST(TreemapLabels, LabelColourFollowsTheShadedLuminance) {
  const Rgba white = Rgba::white();
  const Rgba grey = Rgba::grey(0.16f);
  const struct {
    std::optional<Color3> base;
    int depth;
    bool dark;
    LeafLabelColor expected;
  } cases[] = {
      {Color3{0.2f, 0.3f, 0.8f}, 0, false, {white, 0.88f, true}},
      {Color3{1.0f, 0.9f, 0.3f}, 0, false, {grey, 0.65f, false}},
      // Grey 0.7 without a model colour: 0.712 in light (dark text), 0.677 in dark (white text).
      {std::nullopt, 0, false, {grey, 0.65f, false}},
      {std::nullopt, 0, true, {white, 0.88f, true}},
      // Light shading lifts deeper cells over the limit.
      {Color3{0.6f, 0.6f, 0.6f}, 0, false, {white, 0.88f, true}},
      {Color3{0.6f, 0.6f, 0.6f}, 4, false, {grey, 0.65f, false}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(leafLabelColor(c.base, c.depth, c.dark), c.expected)
        << c.depth << c.dark << (c.base ? c.base->red : -1);
}

TEST(TreemapLabels, TheShadowSpreadsOverItsBlurAndReachesItsOpacityWhereAllOverlap) {
  const auto samples = labelShadowSamples();
  float clear = 1, sumX = 0, sumY = 0;
  for (const ShadowSample &s : samples) {
    EXPECT_LE(std::hypot(s.dx, s.dy - LabelShadow::offsetY), LabelShadow::blur);
    // Each sample lets 1 - opacity through, so the product is what stays clear where all overlap.
    // Two samples of 0.5 would leave 0.25 clear and so cover 0.75.
    clear *= 1 - s.opacity;
    sumX += s.dx;
    sumY += s.dy;
  }
  EXPECT_NEAR(1 - clear, LabelShadow::opacity, 1e-5);
  EXPECT_NEAR(sumX / samples.size(), 0, 1e-6); // centred below the text
  EXPECT_NEAR(sumY / samples.size(), LabelShadow::offsetY, 1e-6);
  EXPECT_GT(samples[1].dx, -LabelShadow::blur); // spread, but within the radius
  EXPECT_LT(samples[1].dx, 0);
}

// The comparison is strict: exactly 0.68 still takes white text with a shadow.
TEST(TreemapLabels, TheLuminanceLimitItselfReadsAsDark) {
  EXPECT_EQ(labelColorForLuminance(0.68f), (LeafLabelColor{Rgba::white(), 0.88f, true}));
  EXPECT_EQ(labelColorForLuminance(0.6801f), (LeafLabelColor{Rgba::grey(0.16f), 0.65f, false}));
  EXPECT_EQ(labelColorForLuminance(0.0f).shadow, true);
  // The three channel weights add up to 1, so white has luminance 1.
  EXPECT_FLOAT_EQ(luminance({1, 0, 0}), 0.2126f);
  EXPECT_FLOAT_EQ(luminance({0, 1, 0}), 0.7152f);
  EXPECT_FLOAT_EQ(luminance({0, 0, 1}), 0.0722f);
}

// Both sides must be past their limit; 140 by 71 and 141 by 70 each fail on one side.
TEST(TreemapLabels, LeafCellsAreLargeOnlyPast140By70) {
  const struct {
    double width, height;
    bool large;
  } cases[] = {{141, 71, true}, {140, 71, false}, {141, 70, false}, {60, 40, false}};
  for (const auto &c : cases) {
    const LabelLayout layout = labelLayout({5, {10, 20, c.width, c.height}, 1, false, 0});
    EXPECT_EQ(layout.large, c.large) << c.width << "x" << c.height;
    EXPECT_EQ(layout.nameFontSize, c.large ? 13 : 11.5f);
    EXPECT_EQ(layout.sizeFontSize, c.large ? 12 : 11);
    // The cell starts at (10, 20), so the text is inset 8 points from the left. The width loses 14
    // in all: a 141 point cell leaves 127.
    EXPECT_EQ(layout.name, (LabelBox{18, c.large ? 29.0 : 26.0, c.width - 14, 16}));
    EXPECT_EQ(layout.size, (LabelBox{18, c.large ? 46.0 : 41.0, c.width - 14, 15}));
  }
}

// A header shows its size only past 150 points; the name keeps 82 points clear for it, and takes
// the header's width when there is none.
TEST(TreemapLabels, ContainerHeadersShowTheSizeOnlyPast150) {
  const struct {
    double width;
    int depth;
    double nameWidth;
    // With the size shown, 151 - 82 leaves 69 for the name. Without it, 150 - 18 leaves 132, and a
    // width under 18 gives 0, not a negative box.
    bool size;
  } cases[] = {{151, 0, 69, true},
               // Without the size the name takes the header but for 9 points on either side.
               {150, 0, 132, false},
               {105, 1, 87, false},
               {82, 1, 64, false},
               {40, 2, 22, false},
               {18, 2, 0, false},
               {10, 2, 0, false},
               {83, 1, 65, false}};
  for (const auto &c : cases) {
    const LabelLayout layout = labelLayout({5, {10, 20, c.width, 90}, c.depth, true, 20});
    EXPECT_EQ(layout.name, (LabelBox{19, 24, c.nameWidth, 16})) << c.width;
    EXPECT_EQ(layout.nameFontSize, c.depth == 0 ? 12 : 11);
    EXPECT_EQ(layout.nameOpacity, c.depth == 0 ? 0.92f : 0.78f);
    // Stops the test on a mismatch, because the size is dereferenced below.
    ASSERT_EQ(layout.size.has_value(), c.size) << c.width;
    if (c.size) {
      // Measured from the right edge: a header 151 wide puts it at 10 + 151 - 9 = 152.
      EXPECT_EQ(layout.size->x, 10 + c.width - 9);
    }
  }
}

} // namespace
