/*
 * Renders cells through the view and compares pixels of the grabbed image with the colours the
 * shading functions give. Cells are published straight to a harness without a tree, so positions
 * and colours are fixed by the tests. Sample points are in map points and are scaled to image
 * pixels before reading.
 */
#include <cmath>
#include <gtest/gtest.h>

#include "ViewHarness.h"

using namespace baylark;
using bltest::MapHarness;

namespace {

// Allows two steps of an 8-bit channel for rounding and blending.
constexpr double tolerance = 2.0 / 255;
const Rgb blue{0.2f, 0.4f, 0.8f};
const Rgb orange{0.9f, 0.5f, 0.1f};

class TreemapPixels : public testing::Test {
protected:
  static void SetUpTestSuite() { bltest::ensureGuiApplication(nullptr); }
};

void expectColour(const QImage &image, QPoint at, Rgb expected, const char *what) {
  const QColor seen = image.pixelColor(at);
  EXPECT_NEAR(seen.redF(), expected.r, tolerance) << what;
  EXPECT_NEAR(seen.greenF(), expected.g, tolerance) << what;
  EXPECT_NEAR(seen.blueF(), expected.b, tolerance) << what;
}

Rgb rgb(const QColor &c) { return {float(c.redF()), float(c.greenF()), float(c.blueF())}; }

RenderCell cell(int node, TreemapRect rect, Rgb color, bool container, int depth) {
  return {node, rect, {color.r, color.g, color.b}, container, depth};
}

// A leaf, a container with a selected leaf inside it.
std::vector<RenderCell> scene() {
  // Node 3 lies inside container 2 and comes after it, so it is drawn on top.
  return {cell(1, {20, 20, 160, 120}, blue, false, 0),
          cell(2, {200, 20, 180, 260}, orange, true, 0),
          cell(3, {210, 50, 100, 100}, blue, false, 1)};
}

TEST_F(TreemapPixels, CellsRingAndCornersInBothSchemes) {
  for (const bool dark : {false, true}) {
    const QColor page = dark ? QColor(Qt::black) : QColor(Qt::white);
    MapHarness map(nullptr, 400, 300, page);
    map.view->setDark(dark);
    map.publish(scene(), false);
    map.model->select(3);
    const QImage image = map.grab();
    ASSERT_FALSE(image.isNull());
    // Without a pipeline no cells are drawn, and every later colour check would mislead.
    ASSERT_TRUE(map.view->drawsCells()) << "no GPU pipeline under this display";
    image.save(QStringLiteral(BL_TEST_BINARY_DIR "/treemap-%1.png")
                   .arg(dark ? QStringLiteral("dark") : QStringLiteral("light")));
    const qreal scale = image.devicePixelRatio();
    // On a display with ratio 2, the point (100, 80) is read at pixel (200, 160).
    const auto at = [&](double x, double y) { return QPoint(int(x * scale), int(y * scale)); };

    expectColour(image, at(100, 80), shadeLeaf(blue, 0, dark), "leaf centre");
    expectColour(image, at(350, 250), shadeContainer(orange, 0, dark, false), "container");
    expectColour(image, at(260, 120), shadeLeaf(blue, 1, dark), "inner leaf centre");
    // The rounded corner lets the page through.
    expectColour(image, at(20.5, 20.5), rgb(page), "corner");
    // The ring strokes the selected cell's edge.
    const Rgba ring = ringColor(dark);
    // The ring is 2.5 points wide and the cell starts at x = 210, so 211.2 is close to the middle
    // of the stroke.
    expectColour(image, at(211.2, 100), {ring.r, ring.g, ring.b}, "ring");
    // Outside every cell: the page.
    expectColour(image, at(190, 150), rgb(page), "gap");
  }
}

TEST_F(TreemapPixels, AHalfFadedLeavingCellBlendsHalfWithThePage) {
  MapHarness map(nullptr, 400, 300, Qt::white);
  const RenderCell gone = cell(4, {20, 160, 160, 120}, orange, false, 0);
  map.publish({cell(1, {20, 20, 160, 120}, blue, false, 0), gone}, false);
  // Shows the first set before the change, so that node 4 has something to leave from.
  map.grab();
  map.publish({cell(1, {20, 20, 160, 120}, blue, false, 0)}, true);
  // The ease-out curve is at one half here.
  map.fakes.executor->advance((1 - std::cbrt(0.5)) * TreemapRenderer::animationDuration);
  const QImage image = map.grab();
  image.save(QStringLiteral(BL_TEST_BINARY_DIR "/treemap-leaving.png"));
  const qreal scale = image.devicePixelRatio();
  const Rgb c = shadeLeaf(orange, 0, false);
  // A leaving cell shrinks about its own centre, (100, 220), so this point stays covered. White is
  // 1 in each channel, hence the added 0.5.
  expectColour(image, QPoint(int(100 * scale), int(220 * scale)),
               {0.5f * c.r + 0.5f, 0.5f * c.g + 0.5f, 0.5f * c.b + 0.5f}, "half faded");
}

} // namespace
