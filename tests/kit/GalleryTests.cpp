/*
 * Renders the QML gallery off its source file in light and dark and reads colours back from the
 * pixels. render() sets the shared theme first, then loads the view, grabs its image and hands
 * both back as a Render. The tests find items by object name, turn their place in the scene into
 * pixel positions and compare the colours there, mostly by order or margin rather than by exact
 * value.
 */
#include <QGuiApplication>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>
#include <memory>

#include "Kit/QuickFeedback.h"
#include "Kit/QuickTheme.h"
#include "support/FixedPreferences.h"
#include "support/GuiApplication.h"

// Refers to the statically linked QML module by symbol, so that the linker keeps it and the
// gallery can import it.
Q_IMPORT_QML_PLUGIN(Baylark_KitPlugin)

using namespace baylark;

namespace {

// Holds the view beside the image because rectOf() walks the live item tree. Scene coordinates
// serve directly as pixel coordinates, which fits a device pixel ratio of 1.
struct Render {
  QImage image;
  std::unique_ptr<QQuickView> view;

  QRectF rectOf(const char *name) const {
    const QQuickItem *item = find(view->rootObject(), QString::fromLatin1(name));
    // An unknown name gives an empty rectangle, which the callers check for before they trust a
    // colour.
    if (!item)
      return {};
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
  }
  // Repeater delegates are visual children only, so the search follows childItems().
  static const QQuickItem *find(const QQuickItem *item, const QString &name) {
    // Depth first, with the item itself before its children; the first match wins, so names should
    // be unique in the gallery.
    if (item->objectName() == name)
      return item;
    for (const QQuickItem *child : item->childItems())
      if (const QQuickItem *found = find(child, name))
        return found;
    return nullptr;
  }
  QColor at(QPointF point) const { return image.pixelColor(point.toPoint()); }
  // How far the most different pixel of an item stands out from a colour.
  double strongest(const char *name, const QColor &from) const;
};

// Weighs the components as stored, without making them linear first. That is enough to order
// lighter and darker, but it is not the luminance of a WCAG contrast ratio.
double luminance(const QColor &c) {
  return 0.2126 * c.redF() + 0.7152 * c.greenF() + 0.0722 * c.blueF();
}

// The sum of three absolute differences, from 0 for equal colours to 3 between black and white;
// alpha is left out.
double distance(const QColor &a, const QColor &b) {
  return std::abs(a.redF() - b.redF()) + std::abs(a.greenF() - b.greenF()) +
         std::abs(a.blueF() - b.blueF());
}

double Render::strongest(const char *name, const QColor &from) const {
  // Clipped to the image so that no pixel outside it is read. The bottom and right of a QRect are
  // inclusive, hence the <= in both loops.
  const QRect rect = rectOf(name).toRect() & image.rect();
  EXPECT_FALSE(rect.isEmpty()) << name;
  double most = 0;
  for (int y = rect.top(); y <= rect.bottom(); ++y)
    for (int x = rect.left(); x <= rect.right(); ++x)
      most = std::max(most, distance(image.pixelColor(x, y), from));
  return most;
}

class Gallery : public testing::Test {
protected:
  static void SetUpTestSuite() { app = bltest::guiApplication(); }

  static Render render(const std::string &appearance) {
    // The theme is one shared instance, so both its sources are replaced before the QML loads.
    // Default desktop settings keep the machine's own desktop from deciding the colours.
    QuickTheme::instance()->setDesktopSource([] { return DesktopSettings{}; });
    QuickTheme::instance()->setPreferences(
        std::make_shared<bltest::FixedPreferences>(appearance, true));
    Render result;
    result.view = std::make_unique<QQuickView>();
    result.view->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    result.view->setSource(QUrl::fromLocalFile(BL_TEST_SOURCE_DIR "/Gallery.qml"));
    EXPECT_EQ(result.view->status(), QQuickView::Ready);
    for (const QQmlError &error : result.view->errors())
      ADD_FAILURE() << error.toString().toStdString();
    result.view->show();
    // Grabbed at once: a later render changes the theme for this view too, but no longer this
    // image.
    result.image = result.view->grabWindow();
    const QString path =
        BL_TEST_BINARY_DIR "/gallery-" + QString::fromStdString(appearance) + ".png";
    EXPECT_TRUE(result.image.save(path)) << path.toStdString();
    return result;
  }

  static inline QGuiApplication *app = nullptr;
};

} // namespace

TEST_F(Gallery, RendersInLightAndDarkAsThePaletteSays) {
  const Render light = render("light");
  const Render dark = render("dark");
  ASSERT_FALSE(light.image.isNull());
  ASSERT_FALSE(dark.image.isNull());
  // A point close to the top left corner, taken as bare canvas near the upper end of its gradient.
  const QColor lightCanvas = light.at({2, 2});
  const QColor darkCanvas = dark.at({2, 2});
  // canvasTop: (0.95, 0.96, 0.99) in light, (0.13, 0.135, 0.16) in dark.
  EXPECT_NEAR(lightCanvas.blueF(), 0.99, 0.02);
  EXPECT_NEAR(darkCanvas.blueF(), 0.16, 0.02);
  EXPECT_GT(luminance(lightCanvas), 0.9);
  EXPECT_LT(luminance(darkCanvas), 0.2);
}

TEST_F(Gallery, ABadgeIsLighterAtItsTopThanAtItsBottom) {
  for (const char *appearance : {"light", "dark"}) {
    const Render r = render(appearance);
    for (const char *name : {"badge0", "badge3", "badge11"}) {
      const QRectF badge = r.rectOf(name);
      ASSERT_FALSE(badge.isEmpty()) << name;
      // Beside the symbol, inside the rounded corners.
      const double x = badge.left() + badge.width() * 0.2;
      // Samples at 30 % and 80 % of the height: in a badge 40 high, 12 and 32 below its top.
      const QColor top = r.at({x, badge.top() + badge.height() * 0.3});
      const QColor bottom = r.at({x, badge.bottom() - badge.height() * 0.2});
      EXPECT_GT(luminance(top), luminance(bottom) + 0.05) << appearance << " " << name;
    }
  }
}

TEST_F(Gallery, DisabledButtonsAreFainter) {
  for (const char *appearance : {"light", "dark"}) {
    const Render r = render(appearance);
    const QColor canvas = r.at({2, 2});
    const auto fill = [&](const char *name) {
      const QRectF button = r.rectOf(name);
      EXPECT_FALSE(button.isEmpty()) << name;
      // Six pixels in from the left edge at half height, to meet the fill and not what stands in
      // the middle.
      return r.at({button.left() + 6, button.center().y()});
    };
    // Fainter means nearer to the canvas: if the enabled button's strongest pixel is 1.5 away from
    // it, the disabled one's must stay below 1.2.
    for (const auto &[enabled, disabled] : {std::pair{"primaryEnabled", "primaryDisabled"},
                                            std::pair{"secondaryEnabled", "secondaryDisabled"}})
      EXPECT_LT(r.strongest(disabled, canvas), r.strongest(enabled, canvas) * 0.8)
          << appearance << " " << disabled;
    // Hover brightens, pressing darkens the primary fill.
    EXPECT_GT(luminance(fill("primaryHovered")), luminance(fill("primaryEnabled")));
    EXPECT_LT(luminance(fill("primaryPressed")), luminance(fill("primaryEnabled")));
  }
}

TEST_F(Gallery, SafetyChipsUseTheirColours) {
  const Render light = render("light");
  const Render dark = render("dark");
  const QRectF chip = light.rectOf("chip-safe");
  ASSERT_FALSE(chip.isEmpty());
  // One point serves both images, so the layout has to be the same in either appearance.
  const QPointF inside{chip.left() + 6, chip.center().y()};
  // An opaque pastel in light: (0.91, 0.97, 0.94).
  EXPECT_NEAR(light.at(inside).greenF(), 0.97, 0.02);
  EXPECT_NEAR(light.at(inside).redF(), 0.91, 0.02);
  // In dark, green at 16 % over the dark canvas: greener than the canvas, still dark.
  const QColor darkChip = dark.at(inside);
  EXPECT_GT(darkChip.greenF(), dark.at({2, 2}).greenF() + 0.05);
  EXPECT_LT(luminance(darkChip), 0.4);
}
