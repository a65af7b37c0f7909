#include <gtest/gtest.h>

#include <QScreen>
#include <QTest>
#include <algorithm>
#include <map>

#include "support/ShellWindow.h"
#include "support/ShownTree.h"
#include "support/TreeBuilder.h"
#include "support/WaitForWindow.h"
#include "support/WaitUntil.h"
#include "tray/XWindows.h"

using namespace baylark;
using bltest::sceneRect;

// The windows on a laptop's screen: the program runs once on a 1280 x 800 and once on a
// 1366 x 768 screen (BL_SCREEN, the size of the X server of its own), whose desktop keeps a
// 32-point panel along the top. The main window and the settings window open inside the free
// area, the toast shows whole and the settings window follows its tab's height. Screenshots go
// under the build folder.
namespace {

constexpr int panelHeight = 32;

// The bottom edge, in the window, of the lowest item shown under `item` (what a clipping item
// holds counts as far as its own frame).
double lowestShown(QQuickItem *item) {
  double lowest = sceneRect(item).top();
  for (QQuickItem *child : item->childItems())
    if (child->isVisible() && child->width() > 0 && child->height() > 0)
      lowest =
          std::max({lowest, sceneRect(child).bottom(), child->clip() ? 0.0 : lowestShown(child)});
  return lowest;
}

class ScreenFit : public ::testing::Test, protected bltest::ShellWindow {
protected:
  ScreenFit() : ShellWindow("xcb") {}
  ~ScreenFit() override { close(); }

  // The screen's free area once the desktop's panel is published.
  QRect publishPanel() {
    QScreen *screen = QGuiApplication::primaryScreen();
    const QRect whole = screen->geometry();
    const QRect free(whole.x(), whole.y() + panelHeight, whole.width(),
                     whole.height() - panelHeight);
    EXPECT_TRUE(bltest::setWorkArea(free.x(), free.y(), free.width(), free.height()));
    EXPECT_TRUE(bltest::waitUntil([&] {
      QCoreApplication::processEvents();
      return screen->availableGeometry() == free;
    })) << "the free area never reached Qt";
    return free;
  }
  void shotOf(QQuickWindow *shown, const std::string &name) {
    QQuickWindow *kept = shown;
    bltest::WindowDriver driver{[kept] { return kept; }, fakes.executor.get()};
    const QSize size = QGuiApplication::primaryScreen()->size();
    driver.screenshot(QStringLiteral(BL_TEST_BINARY_DIR "/screen-fit-%1x%2-%3.png")
                          .arg(size.width())
                          .arg(size.height())
                          .arg(QString::fromStdString(name)));
  }
};

} // namespace

TEST_F(ScreenFit, TheWindowsOpenInsideTheFreeAreaWithTheToastWhole) {
  const QRect free = publishPanel();
  // The main window's first place on each screen: its own size where it fits, else the area.
  const std::map<int, QRect> expected{{1280, QRect(0, 32, 1280, 768)},
                                      {1366, QRect(23, 32, 1320, 736)}};
  ASSERT_TRUE(expected.count(free.width())) << "run with BL_SCREEN=1280x800 or 1366x768";

  fakes.prefs->setHasSeenWelcome(true);
  makeShell();
  ASSERT_NO_FATAL_FAILURE(openWindow());
  bltest::showTree(
      *model, bltest::buildTree(fakes.user->home, {bltest::file("Videos/trip.mp4", 2'000'000'000),
                                                   bltest::file("Music/song.mp3", 5'000'000)}));
  ASSERT_TRUE(ui.show());
  EXPECT_EQ(window->geometry(), expected.at(free.width()));
  EXPECT_TRUE(free.contains(window->frameGeometry())) << "main window outside the free area";

  // The toast at the window's bottom shows whole.
  model->showToast("Moved 1 item to the Trash", ToastSeverity::success);
  ui.atRest();
  QQuickItem *toast = item("toastPanel", bltest::Seen::shown);
  ASSERT_NE(toast, nullptr);
  EXPECT_TRUE(QRectF(0, 0, window->width(), window->height()).contains(sceneRect(toast)))
      << "the toast is cut";
  shotOf(window, "main");

  // The settings window: centred on the main window, inside the area, as tall as each tab.
  std::vector<int> heights;
  for (const int tab : {0, 1, 2}) {
    SCOPED_TRACE(tab);
    QQuickWindow *settings = shell->openSettingsWindow(tab);
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(bltest::windowExposed(settings));
    ui.atRest();
    EXPECT_TRUE(free.contains(settings->frameGeometry())) << "settings outside the free area";
    if (tab == 0) {
      EXPECT_LE(
          std::abs(settings->frameGeometry().center().x() - window->frameGeometry().center().x()),
          1);
      EXPECT_LE(
          std::abs(settings->frameGeometry().center().y() - window->frameGeometry().center().y()),
          1);
    }
    // Everything the tab shows lies inside the window: its foot is not cut.
    QQuickItem *page =
        bltest::findItem(settings->contentItem(), QStringLiteral("settingsPage%1").arg(tab));
    ASSERT_NE(page, nullptr);
    EXPECT_LE(lowestShown(page), settings->height()) << "the tab's foot is cut";
    heights.push_back(settings->height());
    shotOf(settings, "settings-" + std::to_string(tab));
  }
  EXPECT_NE(heights[0], heights[1]);
  EXPECT_NE(heights[1], heights[2]);
}
