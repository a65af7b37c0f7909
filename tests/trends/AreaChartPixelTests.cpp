/*
 * Renders an area chart from a QML scene into an image and samples one column of pixels to check
 * the line's colour and the fading fill below it. The sample points come from the chart's own plot
 * area and scale, so they follow its layout.
 */
#include <QColor>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QUrl>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

#include "Kit/QuickAreaChart.h"
#include "support/GuiApplication.h"

// A statically linked QML plugin has to be imported by name, or the engine cannot find its types.
Q_IMPORT_QML_PLUGIN(Baylark_KitPlugin)

using namespace baylark;

namespace {

// Adds up the differences of the three channels, from 0 for equal colours to 3 for black against
// white.
double distance(const QColor &a, const QColor &b) {
  return std::abs(a.redF() - b.redF()) + std::abs(a.greenF() - b.greenF()) +
         std::abs(a.blueF() - b.blueF());
}

} // namespace

TEST(AreaChartPixels, TheLineInTheTintOverAnAreaThatFadesDownwards) {
  bltest::guiApplication();
  QQuickView view;
  view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
  view.setSource(QUrl::fromLocalFile(BL_TEST_SOURCE_DIR "/AreaChartScene.qml"));
  ASSERT_EQ(view.status(), QQuickView::Ready);
  QQuickItem *rootItem = view.rootObject();
  auto *chart = rootItem->findChild<QuickAreaChart *>("chart");
  ASSERT_TRUE(chart);
  // A flat stretch at 50 between a rise and a fall, on a scale of 0…100.
  AreaChartValues values;
  values.points = {{0, 20}, {1, 50}, {2, 50}, {3, 50}, {4, 80}};
  values.scale = {0, 4, 0, 100};
  values.valueTicks = {0, 50, 100};
  values.valueLabels = {"0", "50", "100"};
  values.dateTicks = {0, 2};
  values.dateLabels = {"Mar 1", "Mar 3"};
  chart->setProperty("values", QVariant::fromValue(values));
  view.show();
  const QImage image = view.grabWindow();
  ASSERT_FALSE(image.isNull());
  image.save(BL_TEST_BINARY_DIR "/area-chart-pixels.png");

  const PlotArea area = chart->plotArea();
  const ChartScale scale = chart->scale();
  // The middle of the flat stretch, in window pixels.
  const int x = static_cast<int>(10 + chartX(2, scale, area));
  const double lineY = 10 + chartY(50, scale, area);
  const QColor line = image.pixelColor(x, static_cast<int>(lineY));
  const QColor tint = QColor::fromRgbF(0.2f, 0.71f, 0.86f);
  // The tint is about (51, 181, 219) in whole channel values; a difference of 2 allows for
  // rounding and blending.
  EXPECT_NEAR(line.red(), tint.red(), 2);
  EXPECT_NEAR(line.green(), tint.green(), 2);
  EXPECT_NEAR(line.blue(), tint.blue(), 2);

  const QColor white(Qt::white);
  // Eight pixels down is clear of the line itself, so this reads the fill alone.
  const QColor underLine = image.pixelColor(x, static_cast<int>(lineY + 8));
  const QColor nearBottom = image.pixelColor(x, static_cast<int>(10 + area.bottom() - 3));
  EXPECT_GT(distance(underLine, white), distance(nearBottom, white) + 0.05)
      << "the area is more strongly tinted under the line than at the bottom";
  EXPECT_GT(distance(nearBottom, white), 0) << "and still tinted at the bottom";
}
