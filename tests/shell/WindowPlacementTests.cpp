#include <gtest/gtest.h>

#include "WindowPlacement.h"

using namespace baylark::shell;

namespace {

// A laptop's screens with a 32-point panel along the top, as the desktop leaves them free.
const QRect laptop(0, 32, 1280, 768);      // 1280 x 800
const QRect smallLaptop(0, 32, 1366, 736); // 1366 x 768
const QSize wanted(1320, 840);
const QSize minimum(1080, 660);
const FrameMargins titleBar{1, 37, 1, 1};

} // namespace

// The main window keeps its size where it fits and shrinks to the free area where it does not,
// never below its minimum, centred with its frame in the area.
TEST(WindowPlacement, TheFirstWindowFitsTheFreeAreaAboveItsMinimum) {
  const struct {
    const char *name;
    QRect area;
    FrameMargins frame;
    QRect geometry;
  } cases[] = {
      {"a large screen keeps the size, centred",
       QRect(0, 0, 1920, 1080),
       {},
       QRect(300, 120, 1320, 840)},
      {"1280 x 800 takes the free width and height", laptop, {}, QRect(0, 32, 1280, 768)},
      {"1366 x 768 keeps the width, takes the height", smallLaptop, {}, QRect(23, 32, 1320, 736)},
      {"the title bar counts", smallLaptop, titleBar, QRect(23, 69, 1320, 698)},
      {"a screen on the right of another",
       QRect(1920, 0, 1280, 1024),
       {},
       QRect(1920, 92, 1280, 840)},
      {"smaller than the minimum: the minimum, at the area's corner",
       QRect(0, 0, 1024, 600),
       {},
       QRect(0, 0, 1080, 660)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(firstWindowGeometry(wanted, minimum, c.area, c.frame), c.geometry);
  }
}

// The settings window comes up centred on the main window and is moved, never resized, into the
// free area; a taller tab keeps it there too.
TEST(WindowPlacement, TheSettingsWindowIsCentredOnItsOwnerInsideTheArea) {
  const QSize settings(520, 420);
  const struct {
    const char *name;
    QRect owner;
    QRect geometry;
  } cases[] = {
      {"centred on the owner", QRect(0, 32, 1280, 768), QRect(380, 206, 520, 420)},
      {"an owner near the bottom moves it up", QRect(200, 600, 400, 300),
       QRect(140, 380, 520, 420)},
      {"an owner off the left edge moves it right", QRect(-500, 100, 600, 500),
       QRect(0, 140, 520, 420)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(centredOn(c.owner, settings, laptop), c.geometry);
  }
  // With a title bar, the frame lies in the area.
  EXPECT_EQ(centredOn(QRect(0, 600, 400, 300), settings, laptop, titleBar),
            QRect(1, 379, 520, 420));
  // A window taller than the area keeps its top inside.
  EXPECT_EQ(keptInArea(QRect(100, 500, 520, 900), laptop), QRect(100, 32, 520, 900));
  EXPECT_EQ(keptInArea(QRect(100, 100, 520, 420), laptop), QRect(100, 100, 520, 420));
}

// The tray's panel opens at the pointer and stands eight points off every edge of the area.
TEST(WindowPlacement, TheTrayPanelStandsOffTheScreensEdges) {
  const QSize panel(280, 330);
  const struct {
    const char *name;
    QPoint pointer;
    QPoint at;
  } cases[] = {
      {"in the middle: at the pointer", QPoint(600, 300), QPoint(600, 300)},
      {"at the top panel's right end", QPoint(1270, 10), QPoint(992, 40)},
      {"at the bottom left corner", QPoint(0, 799), QPoint(8, 462)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(panelAt(c.pointer, panel, laptop), QRect(c.at, panel));
  }
}
