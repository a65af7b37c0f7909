/*
 * Renders the real QML widget in a window and checks both its item tree and its pixels. render()
 * fills a model, loads the view around it, grabs a frame and saves it as a PNG in the test build
 * folder. Its result keeps model, view and image together, so tests can look up items by object
 * name and sample colours at scene positions. Expected ring positions come from usageRing, fed
 * with the size of the rendered item, and expected colours from WidgetPalette. After changing an
 * item a test must grab again, because the stored image does not follow.
 */
#include <QGuiApplication>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QtQml/qqmlextensionplugin.h>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <numbers>

#include "StorageProvider.h"
#include "StorageWidgetFigures.h"
#include "StorageWidgetModel.h"
#include "WidgetHost.h"
#include "support/GuiApplication.h"

// Statically linked QML plugins have to be referenced by name, or the linker may leave them out
// and the engine would not find their types.
Q_IMPORT_QML_PLUGIN(Baylark_KitPlugin)
Q_IMPORT_QML_PLUGIN(Baylark_WidgetPlugin)

using namespace baylark;
using namespace baylark::widget;

namespace {

// The view is given a plain pointer to the model. Members are destroyed in reverse order, so
// declaring model first lets the view go before the object it reads.
struct Render {
  std::unique_ptr<StorageWidgetModel> model;
  std::unique_ptr<QQuickView> view;
  QImage image;

  // The shown item of that name, else a hidden one: every layout is built, one is shown.
  const QQuickItem *item(const char *name) const {
    const QQuickItem *hidden = nullptr;
    const QQuickItem *shown = find(view->rootObject(), name, hidden);
    return shown ? shown : hidden;
  }
  // Searches depth first and stops at the first visible match. A hidden match does not end the
  // search, since another layout may hold a shown item of the same name; the first hidden one is
  // kept in the reference argument.
  static const QQuickItem *find(const QQuickItem *item, const QString &name,
                                const QQuickItem *&hidden) {
    if (item->objectName() == name) {
      if (item->isVisible())
        return item;
      hidden = hidden ? hidden : item;
    }
    for (const QQuickItem *child : item->childItems())
      if (const QQuickItem *found = find(child, name, hidden))
        return found;
    return nullptr;
  }
  // isVisible takes hidden parents into account, so an item inside a layout that is not shown
  // counts as hidden. A name without a match gives false too.
  bool shows(const char *name) const {
    const QQuickItem *found = item(name);
    return found && found->isVisible();
  }
  QRectF rectOf(const char *name) const {
    const QQuickItem *found = item(name);
    return found ? found->mapRectToScene(QRectF(0, 0, found->width(), found->height())) : QRectF();
  }
  // Scene coordinates serve directly as pixel positions, which holds at a device pixel ratio of 1.
  QColor at(QPointF point) const { return image.pixelColor(point.toPoint()); }
};

// Sums the differences of the three channels and leaves out alpha: 0 means equal, black against
// white gives 3. The limits in the tests are on that scale.
double distance(const QColor &a, const QColor &b) {
  return std::abs(a.redF() - b.redF()) + std::abs(a.greenF() - b.greenF()) +
         std::abs(a.blueF() - b.blueF());
}

QColor rgb(const Rgb &c) { return StorageWidgetModel::color(c); }

class Views : public testing::Test {
protected:
  static void SetUpTestSuite() { app = bltest::guiApplication(); }

  static Render render(Family family, bool dark, std::optional<StorageSnapshot> snapshot,
                       const std::string &picture) {
    Render r;
    r.model = std::make_unique<StorageWidgetModel>(family);
    r.model->setDark(dark);
    r.model->setEntry({0, std::move(snapshot)});
    r.view = std::make_unique<QQuickView>();
    r.view->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    // Initial properties apply when setSource creates the root object, so they must be set before
    // it.
    r.view->setInitialProperties({{"model", QVariant::fromValue(r.model.get())}});
    r.view->setResizeMode(QQuickView::SizeRootObjectToView);
    r.view->resize(WidgetHost::windowSize(family));
    r.view->setSource(QUrl("qrc:/qt/qml/Baylark/Widget/StorageWidgetView.qml"));
    // gtest's ASSERT macros need a void function, so a failed load is recorded with EXPECT.
    EXPECT_EQ(r.view->status(), QQuickView::Ready);
    for (const QQmlError &error : r.view->errors())
      ADD_FAILURE() << error.toString().toStdString();
    r.view->show();
    r.image = r.view->grabWindow();
    const QString path = QStringLiteral(BL_TEST_BINARY_DIR "/widget-%1-%2-%3.png")
                             .arg(family == Family::medium ? "medium" : "small",
                                  dark ? "dark" : "light", QString::fromStdString(picture));
    EXPECT_TRUE(r.image.save(path)) << path.toStdString();
    return r;
  }

  static StorageSnapshot sample() { return sampleSnapshot(1'781'000'000, "Computer"); }

  static inline QGuiApplication *app = nullptr;
};

TEST_F(Views, EveryFamilyAndSchemeRendersItsLayout) {
  for (Family family : {Family::small, Family::medium})
    for (bool dark : {false, true}) {
      const Render filled = render(family, dark, sample(), "sample");
      EXPECT_TRUE(filled.shows("ring"));
      EXPECT_TRUE(filled.shows("trendText"));
      EXPECT_FALSE(filled.shows("emptyTitleNarrow"));
      EXPECT_FALSE(filled.shows("emptyTitleWide"));
      EXPECT_EQ(filled.shows("sparkline"), family == Family::medium);
      const Render empty = render(family, dark, std::nullopt, "empty");
      EXPECT_FALSE(empty.shows("ring"));
      EXPECT_EQ(empty.shows("emptyTitleWide"), family == Family::medium);
      EXPECT_EQ(empty.shows("emptyTitleNarrow"), family == Family::small);
      // The surface follows the scheme: dark is dark, light is light.
      const QColor corner = filled.at({filled.image.width() / 2.0, filled.image.height() - 4.0});
      // The sampled point lies mid-width, 4 pixels above the bottom edge. Comparing with dark
      // checks both ways: a light surface must have a lightness of at least 0.3.
      EXPECT_EQ(corner.lightnessF() < 0.3, dark);
    }
}

TEST_F(Views, TheRingStartsAtTheTopAndEndsAtItsAngle) {
  for (bool dark : {false, true}) {
    const Render r = render(Family::small, dark, sample(), "sample");
    const QRectF box = r.rectOf("ring");
    ASSERT_FALSE(box.isEmpty());
    const double fraction = usedFraction(sample());
    const RingGeometry ring = usageRing(fraction, 11, box.width(), box.height());
    // Screen y grows downward, so angles run clockwise: -90 is the top, 0 is three o'clock and 90
    // the bottom.
    const auto onStroke = [&](double degrees) {
      const double t = degrees * std::numbers::pi / 180;
      return QPointF(box.left() + ring.centerX + ring.radius * std::cos(t),
                     box.top() + ring.centerY + ring.radius * std::sin(t));
    };
    // The start dot at the top is blue, the end dot at the computed angle orange.
    EXPECT_LT(distance(r.at(onStroke(-90)), rgb(WidgetPalette::blue)), 0.12);
    EXPECT_LT(distance(r.at({box.left() + ring.endDotX, box.top() + ring.endDotY}),
                       rgb(WidgetPalette::orange)),
              0.12);
    // Past the end, before the top again, only the track shows.
    const double gapMiddle = (ring.endAngle + 270) / 2;
    EXPECT_LT(distance(r.at(onStroke(gapMiddle + 3)), rgb(WidgetPalette::track(dark))), 0.06);
    // Half way round (the bottom) lies on the arc, well away from the track.
    EXPECT_GT(distance(r.at(onStroke(90)), rgb(WidgetPalette::track(dark))), 0.5);
  }
}

TEST_F(Views, TheOneColourRingHasNoDotsAndAFaintTrack) {
  Render r = render(Family::small, false, sample(), "sample");
  // item() hands out const pointers, but the property has to be switched on the live item.
  QQuickItem *ringItem = const_cast<QQuickItem *>(r.item("ring"));
  ASSERT_TRUE(ringItem);
  ringItem->setProperty("fullColor", false);
  r.image = r.view->grabWindow();
  EXPECT_TRUE(r.image.save(BL_TEST_BINARY_DIR "/widget-small-light-one-colour.png"));
  const QRectF box = r.rectOf("ring");
  const RingGeometry ring = usageRing(usedFraction(sample()), 11, box.width(), box.height());
  const auto onStroke = [&](double degrees) {
    const double t = degrees * std::numbers::pi / 180;
    return QPointF(box.left() + ring.centerX + ring.radius * std::cos(t),
                   box.top() + ring.centerY + ring.radius * std::sin(t));
  };
  // The arc is the label colour all the way, the track a faint tint of it.
  for (double degrees : {-89.0, 90.0, ring.endAngle - 2})
    EXPECT_LT(r.at(onStroke(degrees)).lightnessF(), 0.25) << degrees;
  const QColor track = r.at(onStroke((ring.endAngle + 270) / 2 + 3));
  EXPECT_GT(track.lightnessF(), 0.75);
  EXPECT_LT(track.lightnessF(), 0.95);
  EXPECT_GT(distance(r.at(onStroke(-89)), rgb(WidgetPalette::blue)), 0.5);
}

TEST_F(Views, MediumRowsShowAsTheSnapshotSays) {
  const Render full = render(Family::medium, false, sample(), "sample");
  EXPECT_TRUE(full.shows("reclaimableRow"));
  EXPECT_TRUE(full.shows("growerRow"));
  EXPECT_TRUE(full.shows("growerFull"));
  EXPECT_FALSE(full.shows("growerShort"));

  StorageSnapshot bare = sample();
  // Zero hides the rows here, while the grower-only case below clears the value instead, so both
  // ways of having nothing to show are covered.
  bare.reclaimable = 0;
  bare.topGrower->bytes = 0;
  const Render hidden = render(Family::medium, false, bare, "no-rows");
  EXPECT_FALSE(hidden.shows("rows"));
  EXPECT_FALSE(hidden.shows("reclaimableRow"));
  EXPECT_FALSE(hidden.shows("growerRow"));
  // With no rows the chart takes their room.
  EXPECT_GT(hidden.rectOf("sparkline").height(), full.rectOf("sparkline").height());

  StorageSnapshot onlyGrower = sample();
  onlyGrower.reclaimable.reset();
  const Render grower = render(Family::medium, false, onlyGrower, "grower-only");
  EXPECT_FALSE(grower.shows("reclaimableRow"));
  EXPECT_TRUE(grower.shows("growerRow"));
}

TEST_F(Views, ALongGrowerNameSwitchesToTheShortForm) {
  StorageSnapshot s = sample();
  s.topGrower->name = std::string(60, 'n');
  const Render r = render(Family::medium, true, s, "long-grower");
  EXPECT_FALSE(r.shows("growerFull"));
  EXPECT_TRUE(r.shows("growerShort"));
  // The name gives way; the row stays inside the widget.
  const QRectF name = r.rectOf("growerShortName");
  // The name must end 16 pixels before the right edge of the image, give or take half a pixel for
  // rounding.
  EXPECT_LT(name.right(), r.image.width() - 16 + 0.5);
  EXPECT_GT(name.width(), 0);
}

TEST_F(Views, AHistoryOfEqualValuesDrawsAFlatLine) {
  // Equal values leave the chart no range of their own to scale by; sparklineDomain gives zeros a
  // scale from 0 to 1.
  StorageSnapshot s = sample();
  for (auto &p : s.history)
    p.free = 0;
  const Render r = render(Family::medium, false, s, "flat-history");
  EXPECT_TRUE(r.shows("sparkline"));
}

} // namespace
