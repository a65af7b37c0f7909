#include <QColor>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

#include "support/GuiApplication.h"

Q_IMPORT_QML_PLUGIN(Baylark_KitPlugin)

// The kit's shader effects drawn by OpenGL on a real display (Xvfb), read back pixel by pixel:
// a shape's shadow, a layer cut to a rounded rectangle, and a half-grown ring.
namespace {

constexpr const char *scene = R"(
import QtQuick
import Baylark.Kit
Rectangle {
    width: 320; height: 120; color: "white"
    Item {
        x: 20; y: 20; width: 60; height: 40
        ShapeShadow { cornerRadius: 8; color: "#80000000"; blur: 16; offsetY: 4 }
    }
    Item {
        x: 120; y: 20; width: 60; height: 60
        layer.enabled: true
        layer.effect: RoundedMask { radius: 30 }
        Rectangle { anchors.fill: parent; color: "#ff0000" }
    }
    GradientRing {
        x: 210; y: 10; width: 100; height: 100
        progress: 0.5; lineWidth: 10; track: "#00ff00"
        color0: "blue"; color1: "blue"; color2: "blue"; color3: "blue"
    }
}
)";

struct Pixel {
  const char *where;
  int x, y;
  QColor expected;
  int tolerance;
};

} // namespace

TEST(ShaderEffects, TheShadowFadesTheMaskCutsTheCornersAndTheRingGrowsClockwise) {
  bltest::guiApplication(nullptr);
  QQuickView view;
  view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
  QQmlComponent component(view.engine());
  component.setData(scene, QUrl());
  auto *root = qobject_cast<QQuickItem *>(component.create());
  ASSERT_NE(root, nullptr) << component.errorString().toStdString();
  view.setContent(QUrl(), &component, root);
  view.resize(320, 120);
  view.show();
  const QImage image = view.grabWindow();
  ASSERT_FALSE(image.isNull());
  image.save(BL_TEST_BINARY_DIR "/shader-effects.png");

  // Half-transparent black over white is mid grey; it reaches 8 px (half the blur) beyond the
  // shape, which sits 4 px lower than its parent.
  const Pixel pixels[] = {
      {"shadow inside the shape", 50, 44, QColor(127, 127, 127), 3},
      {"shadow beyond its reach, below", 50, 20 + 40 + 4 + 8 + 2, Qt::white, 1},
      {"shadow beyond its reach, left", 20 - 8 - 2, 44, Qt::white, 1},
      {"masked layer's middle", 150, 50, QColor(255, 0, 0), 1},
      {"masked layer's top edge, middle", 150, 21, QColor(255, 0, 0), 40},
      {"masked layer's corner, cut", 121, 21, Qt::white, 1},
      // The ring: centre (260, 60), line 10 wide on radius 45, grown clockwise from the top to
      // half a turn, with round ends over the track.
      {"ring's arc at three o'clock", 305, 60, Qt::blue, 8},
      {"ring's track at nine o'clock", 215, 60, Qt::green, 8},
      {"ring's middle", 260, 60, Qt::white, 1},
      {"ring's start, its round end left of the top", 257, 15, Qt::blue, 40},
      {"ring's end, its round end past the bottom", 257, 105, Qt::blue, 40},
      {"ring's track beyond the end", 245, 103, Qt::green, 40},
  };
  for (const Pixel &pixel : pixels) {
    const QColor seen = image.pixelColor(pixel.x, pixel.y);
    EXPECT_NEAR(seen.red(), pixel.expected.red(), pixel.tolerance) << pixel.where;
    EXPECT_NEAR(seen.green(), pixel.expected.green(), pixel.tolerance) << pixel.where;
    EXPECT_NEAR(seen.blue(), pixel.expected.blue(), pixel.tolerance) << pixel.where;
  }
  // Just below the shape the shadow is still there, fainter than inside.
  const QColor below = image.pixelColor(50, 20 + 40 + 4 + 2);
  EXPECT_GT(below.red(), 127 + 3);
  EXPECT_LT(below.red(), 255 - 3);
}
