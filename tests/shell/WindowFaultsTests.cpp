#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QColor>
#include <QFontMetricsF>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

#include "CollectorFigures.h"
#include "Kit/ViewModifiers.h"
#include "Kit/Wording.h"
#include "Prefs.h"
#include "TreemapView.h"
#include "support/ArrangeModel.h"
#include "support/ShellWindow.h"
#include "support/ShownTree.h"
#include "support/TempDir.h"
#include "support/TreeBuilder.h"
#include "support/WaitForWindow.h"
#include "support/WaitUntil.h"

using namespace baylark;
using namespace baylark::shell;
using bltest::buildTree;
using bltest::file;
using bltest::findItem;
using bltest::sceneRect;

// The window as a new user meets it, under an X server of its own (tests/support/with-xvfb):
// the Shell's real window over a fixture scan, reached by the sidebar, the menus and the keys,
// in light and dark. Pictures go into the build folder for a person to look at.
namespace {

const std::string home = "/home/tester";
const std::filesystem::path shots = std::filesystem::path(BL_TEST_BINARY_DIR);

// WCAG's contrast ratio of two opaque colours.
double contrast(const QColor &a, const QColor &b) {
  const auto luminance = [](const QColor &c) {
    const auto channel = [](double v) {
      return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The Shell's window over a model of fakes: scans are scripted, nothing leaves the test.
class WindowFaults : public ::testing::Test, protected bltest::ShellWindow {
protected:
  WindowFaults() : ShellWindow("xcb") { makeShell(); }

  void open(const std::string &appearance = "light") {
    bltest::useAppearance(appearance);
    openWindow();
    ASSERT_TRUE(ui.show());
  }
  QQuickItem *item(const char *name) const { return ShellWindow::item(name, bltest::Seen::any); }
  void saveShot(const std::string &name) {
    ui.screenshot(QString::fromStdString((shots / name).string()));
  }
  QObject *find(const char *name) const {
    return window->findChild<QObject *>(QString::fromLatin1(name));
  }
  // The Collector bar has come in: its way in advances per drawn frame.
  void collectorAtRest() {
    EXPECT_TRUE(bltest::waitUntil([&] {
      QQuickItem *bar = item("collectorBar");
      return bar && bar->property("progress").toDouble() >= 1;
    }));
  }
  int node(const std::string &relative) const { return *tree->find(home + "/" + relative); }

  std::shared_ptr<ScanTree> tree =
      buildTree(home, {file("Videos/trip.mp4", 2790000000), file("Videos/clip.mp4", 90000000),
                       file("Documents/report.pdf", 2420000), file("Documents/notes.txt", 9000),
                       file("Music/song.mp3", 5200000)});
};

class WindowFaultsInAppearance : public WindowFaults,
                                 public ::testing::WithParamInterface<const char *> {};

} // namespace

// Fault 1: the sheet has its size inside the window, lists every item, Cancel left of Free Up.
TEST_F(WindowFaults, TheReviewSheetListsEveryItemWithCancelLeftOfFreeUp) {
  open();
  bltest::showTree(*model, tree);
  model->collect(node("Videos/clip.mp4"));
  model->collect(node("Documents/report.pdf"));
  collectorAtRest();
  ui.click(item("reviewButton"));
  QQuickItem *sheet = item("reviewSheet");
  ASSERT_NE(sheet, nullptr);
  ASSERT_TRUE(bltest::waitUntil([&] { return sheet->isVisible() && sheet->height() > 0; }));
  ui.atRest();
  const QRectF frame = sceneRect(sheet);
  EXPECT_EQ(sheet->width(), 620);
  EXPECT_GT(sheet->height(), 300);
  EXPECT_TRUE(QRectF(0, 0, window->width(), window->height()).contains(frame)) << frame.x();
  QQuickItem *list = item("reviewList");
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->isVisible());
  EXPECT_GE(list->height(), 260);
  EXPECT_TRUE(frame.contains(sceneRect(list)));
  for (const char *name : {"reviewRow0", "reviewRow1"}) {
    QQuickItem *row = item(name);
    ASSERT_NE(row, nullptr) << name;
    EXPECT_GT(row->height(), 20) << name;
    EXPECT_TRUE(sceneRect(list).contains(sceneRect(row))) << name;
  }
  EXPECT_EQ(item("reviewRow2"), nullptr);
  EXPECT_TRUE(frame.contains(sceneRect(item("reviewTitle"))));
  const QRectF cancel = sceneRect(item("reviewCancel"));
  const QRectF freeUp = sceneRect(item("freeButton"));
  EXPECT_TRUE(frame.contains(cancel));
  EXPECT_TRUE(frame.contains(freeUp));
  EXPECT_LT(cancel.right(), freeUp.left());
}

// The sheet with three items, in both appearances, for a person to look at.
TEST_P(WindowFaultsInAppearance, TheReviewSheetWithThreeItems) {
  open(GetParam());
  bltest::showTree(*model, tree);
  for (const char *path : {"Videos/clip.mp4", "Documents/report.pdf", "Music/song.mp3"})
    model->collect(node(path));
  collectorAtRest();
  ui.click(item("reviewButton"));
  ui.atRest();
  ASSERT_NE(item("reviewRow2"), nullptr);
  saveShot(std::string("windowfaults-review-") + GetParam() + ".png");
}

INSTANTIATE_TEST_SUITE_P(Appearances, WindowFaultsInAppearance, ::testing::Values("light", "dark"));

// Fault 8: the application icon's glow keeps to its rounded tile. The icon's square around the
// tile shows the canvas at its edges and corners; only under the tile does the glow darken it.
TEST_P(WindowFaultsInAppearance, TheIconsGlowKeepsToItsTile) {
  open(GetParam()); // the welcome screen, with the application's icon
  QQuickItem *icon = item("appIconImage");
  ASSERT_NE(icon, nullptr);
  ASSERT_TRUE(icon->isVisible());
  // The icon grows in: wait for its full size and opacity.
  EXPECT_TRUE(bltest::waitUntil([&] {
    return std::abs(sceneRect(icon).width() - 128) < 0.5 && icon->parentItem()->opacity() >= 1;
  }));
  ui.atRest();
  const QImage shot = window->grabWindow();
  ASSERT_FALSE(shot.isNull());
  EXPECT_TRUE(shot.save(QString::fromStdString(
      (shots / (std::string("windowfaults-icon-") + GetParam() + ".png")).string())));
  const qreal ratio = shot.devicePixelRatio();
  const QRectF square = sceneRect(icon);
  const auto at = [&](double x, double y) {
    return shot.pixelColor(QPointF(x * ratio, y * ratio).toPoint());
  };
  const auto distance = [](const QColor &a, const QColor &b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
  };
  const double middleX = square.center().x(), middleY = square.center().y();
  const QColor canvasAtTop = at(square.left() - 40, square.top() + 3);
  const QColor canvasAtMiddle = at(square.left() - 40, middleY);
  // Tile inset 8 of 128: 3 points in from the square's top, left and right edges and corners.
  const struct {
    const char *where;
    QPointF point;
    QColor canvas;
  } outside[] = {
      {"top", {middleX, square.top() + 3}, canvasAtTop},
      {"top left", {square.left() + 3, square.top() + 3}, canvasAtTop},
      {"top right", {square.right() - 3, square.top() + 3}, canvasAtTop},
      {"left", {square.left() + 3, middleY}, canvasAtMiddle},
      {"right", {square.right() - 3, middleY}, canvasAtMiddle},
  };
  for (const auto &o : outside)
    EXPECT_LE(distance(at(o.point.x(), o.point.y()), o.canvas), 12) << o.where;
  if (std::string(GetParam()) == "light") { // a dark glow on a dark canvas hardly shows
    const QColor canvasAtBottom = at(square.left() - 40, square.bottom() - 3);
    EXPECT_GT(distance(at(middleX, square.bottom() - 3), canvasAtBottom), 12) << "no glow under";
  }
}

// Fault 3: each screen takes its keys as soon as it shows, reached the way a user reaches it
// (the window opening, the sidebar, a key on the screen before), with no click inside it.
TEST_F(WindowFaults, EachScreenTakesItsKeyWithNoPriorClick) {
  open(); // "hasSeenWelcome" is unset in the fake home: the welcome screen
  const auto pressed = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    QTest::keyClick(window, key, modifiers);
    QCoreApplication::processEvents(); // the scripted scans wait for settle()
  };
  const auto clickRow = [&](const std::string &title) {
    ui.click(item(("sidebarRow:" + title).c_str()));
  };
  struct Case {
    const char *route;
    std::function<void()> arrive;
    Qt::Key key;
    std::function<bool()> acted;
  };
  const std::vector<Case> cases{
      {"welcome", [] {}, Qt::Key_Return, [&] { return model->phase() != Phase::welcome(); }},
      {"home",
       [&] {
         clickRow("Storage Weather");
         clickRow("Overview");
       },
       Qt::Key_Return, [&] { return model->phase().kind() == Phase::Kind::scanning; }},
      {"scanning", [] {}, Qt::Key_Escape,
       [&] { return model->phase().kind() != Phase::Kind::scanning; }},
      {"explore",
       [&] {
         fakes.scanners->push({{}, tree, std::nullopt, true});
         clickRow(model->env().homeTarget().name);
         ui.atRest();
       },
       Qt::Key_Right, [&] { return model->selection().has_value(); }},
      // The move-to-Trash question asked from the menu's key and closed: the map has its keys.
      {"explore",
       [&] {
         pressed(Qt::Key_Backspace, Qt::ControlModifier);
         ui.atRest();
         ASSERT_TRUE(model->pendingTrash().has_value());
         pressed(Qt::Key_Escape);
         ui.atRest();
         ASSERT_FALSE(model->pendingTrash().has_value());
       },
       Qt::Key_Escape, [&] { return !model->selection().has_value(); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.route);
    c.arrive();
    // A scan started by a key stays scanning: the executor does not run.
    ui.atRest(bltest::WindowDriver::Jobs::hold);

    ASSERT_EQ(find("routed")->property("route").toString(), QString::fromLatin1(c.route));
    if (qEnvironmentVariableIsSet("BL_DEBUG_FOCUS"))
      qWarning() << "focus" << window->activeFocusItem() << window->isActive();
    pressed(c.key);
    EXPECT_TRUE(c.acted());
  }
}

// Fault 4: the menus and dialogs follow the kit's appearance; the confirmation reads.
TEST_P(WindowFaultsInAppearance, TheMenuBarAndTheConfirmationFollowTheAppearance) {
  const bool dark = std::string(GetParam()) == "dark";
  open(GetParam());
  bltest::showTree(*model, tree);
  model->select(node("Music/song.mp3"));
  ui.atRest();
  ui.key(Qt::Key_Backspace, Qt::ControlModifier);
  ui.atRest();
  QObject *dialog = find("confirmation");
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(dialog->property("visible").toBool());
  auto *message = item("confirmationMessage");
  auto *background = dialog->property("background").value<QQuickItem *>();
  ASSERT_NE(message, nullptr);
  ASSERT_NE(background, nullptr);
  const QColor text = message->property("color").value<QColor>();
  const QColor behind = background->property("color").value<QColor>();
  EXPECT_GE(contrast(text, behind), 4.5)
      << text.name().toStdString() << " on " << behind.name().toStdString();
  EXPECT_EQ(behind.lightnessF() < 0.5, dark) << behind.name().toStdString();
  auto *menuBar = window->property("menuBar").value<QQuickItem *>();
  ASSERT_NE(menuBar, nullptr);
  auto *menuBackground = menuBar->property("background").value<QQuickItem *>();
  ASSERT_NE(menuBackground, nullptr);
  const QColor bar = menuBackground->property("color").value<QColor>();
  EXPECT_EQ(bar.lightnessF() < 0.5, dark) << bar.name().toStdString();
  EXPECT_EQ(QGuiApplication::palette().color(QPalette::Window).lightnessF() < 0.5, dark);
  saveShot(std::string("windowfaults-confirmation-") + GetParam() + ".png");
}

// Fault 6: the toast stands above the Collector bar, never over it.
TEST_F(WindowFaults, TheToastNeverCoversTheCollectorBar) {
  open();
  bltest::showTree(*model, tree);
  model->collect(node("Videos/clip.mp4"));
  ui.settle();
  OperationJournal::Batch batch;
  batch.id = "B";
  bltest::arrange(*model).setLastBatch(batch);
  model->showToast("Moved 1 item to the Trash", ToastSeverity::success);
  collectorAtRest();
  // Both come in animated: wait until the toast has risen and holds still.
  EXPECT_TRUE(
      bltest::waitUntil([&] { return find("toast")->property("opacity").toDouble() == 1; }));
  QQuickItem *bar = item("collectorBar");
  QQuickItem *toast = item("toastPanel");
  ASSERT_NE(bar, nullptr);
  ASSERT_NE(toast, nullptr);
  // The toast rises with a spring, which a loaded display can take long to run to its end.
  bltest::waitUntil([&] { return !sceneRect(toast).intersects(sceneRect(bar)); });
  QQuickItem *toastItem = item("toast");
  EXPECT_TRUE(toastItem->property("shown").toBool());
  EXPECT_GT(toastItem->property("lift").toDouble(), 0);
  EXPECT_FALSE(sceneRect(toast).intersects(sceneRect(bar)))
      << sceneRect(toast).bottom() << " over " << sceneRect(bar).top() << ", lift "
      << toastItem->property("lift").toDouble() << ", window " << window->height();
  // The Collector gone, the toast goes back down to the window's edge.
  bltest::arrange(*model).setCollector({});
  EXPECT_TRUE(bltest::waitUntil(
      [&] { return std::abs(sceneRect(toast).bottom() - (window->height() - 24)) < 1; }));
}

// Fault 7: counts read in the singular for one.
TEST_F(WindowFaults, TheCollectorCountsInTheSingularForOne) {
  open();
  bltest::showTree(*model, tree);
  struct Case {
    std::vector<std::string> collected;
    const char *text;
  };
  const std::vector<Case> cases{{{"Videos/clip.mp4"}, "1 item"},
                                {{"Videos/clip.mp4", "Music/song.mp3"}, "2 items"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    bltest::arrange(*model).setCollector({});
    for (const std::string &path : c.collected)
      model->collect(node(path));
    ui.atRest();
    ASSERT_NE(item("collectorCount"), nullptr);
    EXPECT_EQ(item("collectorCount")->property("text").toString(), QString::fromLatin1(c.text));
  }
}

namespace {

// The drawn storage bar: each segment's width beside its bytes, and the bar's own width.
struct DrawnBar {
  std::vector<double> widths;
  std::vector<uint64_t> bytes;
  double width = 0;
};

DrawnBar drawnBar(QQuickItem *root, const AppModel &model) {
  DrawnBar bar;
  QQuickItem *capsule = findItem(root, QStringLiteral("storageBar"));
  if (!capsule)
    return bar;
  bar.width = capsule->width();
  for (const auto &[category, bytes] : model.focusTotals())
    if (bytes > 0)
      bar.bytes.push_back(bytes);
  for (int i = 0;; ++i) {
    QQuickItem *segment = findItem(capsule, QStringLiteral("segment%1").arg(i));
    if (!segment)
      break;
    bar.widths.push_back(segment->width());
  }
  return bar;
}

} // namespace

// Fault 2: after a zoom, a rescan and a removal the bar's segments are as wide as their bytes
// and, with their gaps, fill the bar and no more. The real program's model over a fixture
// folder, its removal the real one into the test home's Trash.
TEST(LiveWindowFaults, TheStorageBarFollowsItsSegments) {
  bltest::widgetsApplication("xcb");
  Prefs().setHasSeenWelcome(true);
  bltest::TempDir fixture;
  const std::filesystem::path root = fixture.path();
  const auto write = [&](const std::string &relative, size_t bytes) {
    std::filesystem::create_directories((root / relative).parent_path());
    std::ofstream(root / relative) << std::string(bytes, 'x');
  };
  write("Videos/trip.mp4", 6000000);
  write("Documents/report.pdf", 24000);
  write("Music/song.mp3", 900000);

  ModelEnv env = ModelEnv::system({"baylark"});
  AppModel model(std::move(env));
  bltest::LiveShellWindow live(model);
  Shell &shell = live.shell;
  QQuickWindow *window = live.window;
  ASSERT_NE(window, nullptr);
  bltest::WindowDriver ui{[&] { return window; }};
  window->show();
  ASSERT_TRUE(bltest::windowExposed(window));
  ASSERT_TRUE(bltest::waitUntil([&] { return model.phase() == Phase::home(); }));
  const auto ready = [&] {
    bltest::waitUntil([&] { return bltest::scanEnded(model.phase()); });
    return model.phase() == Phase::ready();
  };
  const auto nodeOf = [&](const std::string &relative) {
    return *model.tree()->find((root / relative).string());
  };
  struct Step {
    const char *name;
    std::function<void()> act;
  };
  const std::vector<Step> steps{
      {"scan",
       [&] {
         model.scan(ScanTarget::folder(root.string()), false);
         ASSERT_TRUE(ready());
       }},
      {"zoom",
       [&] {
         model.select(nodeOf("Documents"));
         shell.windowModel().zoomIn();
       }},
      {"rescan",
       [&] {
         write("Documents/scans.pdf", 3000000);
         const ScanTree *before = model.tree().get();
         shell.windowModel().rescan();
         ASSERT_TRUE(bltest::waitUntil(
             [&] { return model.tree().get() != before && model.phase() == Phase::ready(); }));
         model.zoomOut();
       }},
      {"removal",
       [&] {
         model.collect(nodeOf("Videos/trip.mp4"));
         model.freeCollected();
         ASSERT_TRUE(
             bltest::waitUntil([&] { return !std::filesystem::exists(root / "Videos/trip.mp4"); }));
         ASSERT_TRUE(ready());
       }},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.name);
    step.act();
    // The totals come from a task and the widths then animate: wait until they are drawn.
    DrawnBar bar;
    bltest::waitUntil([&] {
      ui.atRest();
      bar = drawnBar(window->contentItem(), model);
      return !bar.bytes.empty();
    });
    ASSERT_FALSE(bar.bytes.empty());
    ASSERT_GE(bar.widths.size(), bar.bytes.size());
    double drawn = 2.0 * static_cast<double>(bar.widths.size() - 1); // the gaps
    for (double width : bar.widths)
      drawn += width;
    EXPECT_NEAR(drawn, bar.width, 1.0);
    for (size_t i = 0; i < bar.bytes.size(); ++i)
      for (size_t j = 0; j < bar.bytes.size(); ++j)
        if (bar.widths[i] > 3 && bar.widths[j] > 3) {
          EXPECT_NEAR(bar.widths[i] / bar.widths[j],
                      static_cast<double>(bar.bytes[i]) / static_cast<double>(bar.bytes[j]),
                      0.03 * static_cast<double>(bar.bytes[i]) / static_cast<double>(bar.bytes[j]))
              << i << " beside " << j;
        }
    if (std::string(step.name) == "zoom")
      ui.screenshot(QString::fromStdString((shots / "windowfaults-storagebar-zoom.png").string()));
  }
}

// Fault 7: the texts that count say one item in the singular.
TEST(WindowFaultsTexts, CountsReadInTheSingularForOne) {
  struct Case {
    uint64_t count;
    const char *collector;
    const char *restored;
    const char *permanent;
  };
  const std::vector<Case> cases{
      {0, "0 items", "Restored 0 items", ""},
      {1, "1 item", "Restored 1 item",
       "1 item is deleted for good by its tool and can’t be undone."},
      {2, "2 items", "Restored 2 items",
       "2 items are deleted for good by their tool and can’t be undone."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.count);
    EXPECT_EQ(collectorCountText(c.count), c.collector);
    EXPECT_EQ(localizedFormat(countedKey("Restored %lld item", "Restored %lld items", c.count),
                              {std::to_string(c.count)}),
              c.restored);
    EXPECT_EQ(permanentWarning(static_cast<int>(c.count)), c.permanent);
  }
}

// Fault 5: the system's own files are not offered for the Trash anywhere in the window; the
// verdict says why. Another user's file may go, with a warning in the question.
TEST_F(WindowFaults, SystemFilesAreBlockedInTheInspectorTheMenuTheKeysAndTheSheet) {
  bltest::TempDir theirs;
  bltest::writeFile(theirs / "their.txt", std::string(4000, 't'));
  bltest::writeFile(theirs / "mine.txt", std::string(4000, 'm'));
  ASSERT_EQ(::chown((theirs / "their.txt").c_str(), 65534, 65534), 0);
  open();
  struct Case {
    std::string root;
    std::string path; // below the root
    bool offered;
    const char *message; // the blocked verdict's, else a part of the question's
  };
  const std::vector<Case> cases{
      {"/", "usr/lib/x86_64-linux-gnu/libfoo.so.6", false, "The system manages this space itself."},
      {"/", "etc/hosts", false, "The system manages this space itself."},
      {"/", "usr/local/bin/mytool", true, "You can undo"},
      {"/", "home/tester/notes.txt", true, "You can undo"},
      {theirs.path(), "their.txt", true, "belongs to another user"},
      {theirs.path(), "mine.txt", true, "You can undo"},
  };
  WindowModel &windowModel = shell->windowModel();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    const auto shownTree = buildTree(c.root, {file(c.path, 4000)});
    bltest::showTree(*model, shownTree);
    const int item = *shownTree->find((c.root == "/" ? "/" : c.root + "/") + c.path);
    const Removal verdict = model->removalVerdict(item);
    EXPECT_EQ(verdict.blockedMessage() == nullptr, c.offered);
    if (!c.offered) {
      EXPECT_EQ(*verdict.blockedMessage(), c.message);
    }
    // The inspector.
    model->select(item);
    ui.atRest();
    QQuickItem *primary = findItem(window->contentItem(), QStringLiteral("primaryAction"));
    ASSERT_NE(primary, nullptr);
    EXPECT_EQ(primary->property("enabled").toBool(), c.offered);
    // The menu's command and its key.
    windowModel.refreshCommands();
    EXPECT_EQ(windowModel.canMoveToTrash(), c.offered);
    ui.key(Qt::Key_Backspace, Qt::ControlModifier);
    ui.atRest();
    EXPECT_EQ(model->pendingTrash().has_value(), c.offered);
    if (c.offered) {
      EXPECT_TRUE(windowModel.confirmation().message.contains(QString::fromLatin1(c.message)))
          << windowModel.confirmation().message.toStdString();
    }
    windowModel.cancelTrash();
    // The review sheet marks it skipped.
    bltest::arrange(*model).setCollector({item});
    model->openReview();
    ui.atRest();
    QQuickItem *row = findItem(window->contentItem(), QStringLiteral("reviewRow0"));
    ASSERT_NE(row, nullptr);
    QQuickItem *skipped = findItem(row, QStringLiteral("skippedMarker"));
    ASSERT_NE(skipped, nullptr);
    EXPECT_EQ(skipped->isVisible(), !c.offered);
    model->closeReview();
    bltest::arrange(*model).setCollector({});
    ui.atRest();
  }
  EXPECT_EQ(fakes.trash->calls, 0); // nothing was moved
}

// Fault 6: with no blur behind them, the floating panels (inspector, toast, preview) hide what
// lies under them: the material and the fill together let almost nothing through.
TEST(WindowFaultsLooks, FloatingPanelsHideWhatLiesBehindThem) {
  for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
    const FloatingPanelLook look = floatingPanel(appearance);
    EXPECT_GE(1 - (1 - look.material.a) * (1 - look.fill.a), 0.98);
  }
}

// Fault 6: Space on a file that is no picture shows a panel as tall as its facts.
TEST_F(WindowFaults, APreviewWithoutAPictureIsAsTallAsItsFacts) {
  open();
  bltest::showTree(*model, tree);
  model->select(node("Documents/notes.txt"));
  ui.atRest();
  ui.key(Qt::Key_Space);
  ui.atRest();
  QObject *panel = find("preview");
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(panel->property("visible").toBool());
  EXPECT_LT(panel->property("height").toDouble(), 200);
  EXPECT_GT(panel->property("height").toDouble(), 60);
}

// Fault 7: the welcome screen counts the rules of the catalog in use.
TEST_F(WindowFaults, TheWelcomeScreenCountsTheCatalogsRules) {
  open(); // the welcome screen
  auto catalog = std::make_shared<RuleCatalog>();
  catalog->rules = {bltest::makeRule("a", Safety::safe), bltest::makeRule("b", Safety::safe),
                    bltest::makeRule("c", Safety::review)};
  bltest::arrange(*model).setCatalog(catalog);
  ui.atRest();
  ASSERT_EQ(find("routed")->property("route").toString(), QStringLiteral("welcome"));
  QAbstractItemModel *rows = shell->windowModel()
                                 .onboardingPresenter()
                                 ->property("welcomePoints")
                                 .value<QAbstractItemModel *>();
  ASSERT_NE(rows, nullptr);
  bool counted = false;
  for (int row = 0; row < rows->rowCount(); ++row) {
    const QString text = rows->data(rows->index(row, 0), rows->roleNames().key("text")).toString();
    EXPECT_FALSE(text.contains(QStringLiteral("249"))) << text.toStdString();
    counted = counted || text.startsWith(QStringLiteral("3 rules recognise"));
  }
  EXPECT_TRUE(counted);
}

namespace {

void collectItems(QQuickItem *root, const QString &name, std::vector<QQuickItem *> &found) {
  if (root->objectName() == name)
    found.push_back(root);
  for (QQuickItem *child : root->childItems())
    collectItems(child, name, found);
}

} // namespace

// Fault 7: an open menu draws each command's shortcut beside it.
TEST_F(WindowFaults, MenusDrawTheirShortcuts) {
  open();
  bltest::arrange(*model).setPhase(Phase::home());
  ui.atRest();
  auto *menuBar = window->property("menuBar").value<QQuickItem *>();
  ASSERT_NE(menuBar, nullptr);
  QQuickItem *fileMenu = bltest::findMenuBarItem(menuBar, QStringLiteral("&File"));
  ASSERT_NE(fileMenu, nullptr);
  ui.click(fileMenu);
  ui.atRest();
  std::vector<QQuickItem *> shortcuts;
  collectItems(window->contentItem(), QStringLiteral("menuShortcut"), shortcuts);
  QStringList texts;
  for (QQuickItem *shortcut : shortcuts)
    if (shortcut->isVisible())
      texts << shortcut->property("text").toString();
  EXPECT_TRUE(texts.contains(QStringLiteral("Ctrl+O"))) << texts.join(' ').toStdString();
  EXPECT_TRUE(texts.contains(QStringLiteral("Ctrl+R"))) << texts.join(' ').toStdString();
  EXPECT_TRUE(texts.contains(QStringLiteral("Ctrl+Q"))) << texts.join(' ').toStdString();
  saveShot("windowfaults-menu-light.png");
  QTest::keyClick(window, Qt::Key_Escape);
}

// Fault 7: a map label shows a size whole or not at all, and never a lone ellipsis.
TEST(WindowFaultsTexts, MapLabelsNeverCutASizeOrShowALoneEllipsis) {
  bltest::widgetsApplication("xcb");
  QFont font = QGuiApplication::font();
  font.setPixelSize(11);
  const QFontMetricsF metrics(font);
  const QString size = QStringLiteral("60.1 MB");
  const QString name = QStringLiteral("Documents");
  const QString ellipsis = QString(QChar(0x2026));
  struct Case {
    QString text;
    double width;
    bool whole;
    QString shown;
  };
  const std::vector<Case> cases{
      {size, metrics.horizontalAdvance(size), true, size},
      {size, metrics.horizontalAdvance(size) - 2, true, QString()},
      {name, metrics.horizontalAdvance(name), false, name},
      {name, metrics.horizontalAdvance(QStringLiteral("Doc") + ellipsis) + 0.5, false,
       QStringLiteral("Doc") + ellipsis},
      {name, metrics.horizontalAdvance(ellipsis) + 0.5, false, QString()},
      {name, 1, false, QString()},
      // A hidden folder's dot alone beside the ellipsis reads as dots: nothing.
      {QStringLiteral(".cache"), metrics.horizontalAdvance(QStringLiteral(".") + ellipsis) + 0.5,
       false, QString()},
      {QStringLiteral(".cache"), metrics.horizontalAdvance(QStringLiteral(".c") + ellipsis) + 0.5,
       false, QStringLiteral(".c") + ellipsis},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text.toStdString() + " in " + std::to_string(c.width));
    EXPECT_EQ(fittedLabel(c.text, metrics, c.width, c.whole), c.shown);
  }
}

// Faults 7 and 8: long mount paths are cut in the middle with the whole path at hand, and a
// screen not built yet says so in a sentence.
TEST_F(WindowFaults, SidebarRowsReadWholeAndScreensNotBuiltYetSaySo) {
  const std::string path = "/media/tester/a-long-volume-label-that-does-not-fit-the-sidebar-0001";
  VolumeInfo volume;
  volume.path = path;
  volume.name = path;
  volume.total = 64000000000;
  volume.freeStatfs = 32000000000;
  fakes.volumes->volumes.push_back(volume);
  open();
  bltest::arrange(*model).setPhase(Phase::home());
  model->updateVolumes({volume});
  ui.atRest();
  QQuickItem *row = item(("sidebarRow:" + path).c_str());
  ASSERT_NE(row, nullptr);
  QQuickItem *title = findItem(row, QStringLiteral("rowTitle"));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->property("elide").toInt(), int(Qt::ElideMiddle));
  EXPECT_EQ(row->property("row").toMap().value(QStringLiteral("path")).toString(),
            QString::fromStdString(path));

  // Every screen row opens its screen: one not built yet says so in a sentence, the others
  // are real screens.
  std::vector<std::string> rows;
  const std::function<void(QQuickItem *)> collectRows = [&](QQuickItem *at) {
    if (at->objectName().startsWith(QStringLiteral("sidebarRow:")) &&
        at->property("row").toMap().value(QStringLiteral("kind")) == QStringLiteral("navigation"))
      rows.push_back(at->objectName().toStdString());
    for (QQuickItem *child : at->childItems())
      collectRows(child);
  };
  collectRows(window->contentItem());
  ASSERT_FALSE(rows.empty());
  std::vector<std::string> real;
  for (const std::string &name : rows) {
    SCOPED_TRACE(name);
    ui.click(item(name.c_str()));
    ui.atRest();
    auto *screen = qobject_cast<QQuickItem *>(item("routed")->property("item").value<QObject *>());
    ASSERT_NE(screen, nullptr);
    if (!QString::fromLatin1(screen->metaObject()->className())
             .startsWith(QStringLiteral("ScreenPlaceholder"))) {
      real.push_back(name);
      continue;
    }
    QQuickItem *detail = findItem(screen, QStringLiteral("unavailableDetail"));
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->property("text").toString(),
              QStringLiteral("This screen comes in a later version of Baylark."));
  }
  EXPECT_NE(std::find(real.begin(), real.end(), "sidebarRow:Keep in the Cloud"), real.end());
}
